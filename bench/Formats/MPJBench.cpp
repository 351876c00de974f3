// Loading and saving native project files against the framework's own JSON
// parse and write of the same bytes. Loading should be faster than the bare
// parse, the writer within a factor of two of the framework's, and their
// MB/s should not drop as the document grows from 10 to 100 tracks.
#include "Formats/GuardedJson.h"
#include "Formats/MPJProjectFormat.h"
#include "Model/Project.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <map>
#include <memory>
#include <random>

namespace
{
// The length used as one quarter note; notes last one, two or three halves of it.
constexpr juce::int64 quarter = 705600000;
constexpr int notesPerTrack = 2000;

std::unique_ptr<Project> makeProject (int numTracks)
{
    // A fixed seed makes every run build the same project, so file sizes and timings compare
    // across runs.
    std::mt19937 rng (20261215);
    auto project = std::make_unique<Project>();

    // Removes the tracks a new Project starts with, so the track count equals numTracks.
    while (project->getNumTracks() > 0)
        project->removeTrack (0, false);

    const char* syllables[] = { "la", "li", "lu", "ka", "sa", "to", "mi", "ne" };

    for (int t = 0; t < numTracks; ++t)
    {
        auto track = Track::createInProject (*project);
        track->name = "Track " + juce::String (t);
        track->mixer.gain = -(double) (rng() % 12);
        track->mixer.pan = ((double) (rng() % 200) - 100.0) / 100.0;
        track->mainReference.voice.paramTension = (float) (rng() % 100) / 100.0f;
        track->mainReference.voice.tF0Left = 0.05f + (float) (rng() % 10) / 100.0f;
        track->mainReference.database = { "Ayame", "japanese", "ja-kana" };

        auto& group = track->mainGroup;
        std::vector<Automation::Point> pitch, loudness, tension;
        juce::int64 onset = 0;

        for (int n = 0; n < notesPerTrack; ++n)
        {
            // Notes follow one another with no gaps, since onset advances by each duration.
            const auto duration = quarter / 2 * (1 + (juce::int64) (rng() % 3));
            auto* note = new Note (&group);
            note->onset = onset;
            note->duration = duration;
            note->pitch = 48 + (int) (rng() % 24);
            note->lyrics = syllables[rng() % 8];
            note->phonemes = note->lyrics;
            note->attributes.tF0Offset = (float) (rng() % 100) / 1000.0f;
            note->attributes.dF0Vbr = (float) (rng() % 100) / 100.0f;
            note->attributes.tNoteOffset = -(float) (rng() % 50) / 1000.0f;
            note->attributes.dur = { 1.0f, 0.5f + (float) (rng() % 100) / 100.0f };
            group.getNoteList().insertNote (note);

            // Eight pitch points and two each of loudness and tension per note: 2000 notes give
            // 16,000 pitch points per track.
            for (int p = 0; p < 8; ++p)
                pitch.emplace_back (onset + duration * p / 8, (float) ((int) (rng() % 400) - 200) / 100.0f);

            for (int p = 0; p < 2; ++p)
            {
                loudness.emplace_back (onset + duration * p / 2, -(float) (rng() % 200) / 10.0f);
                tension.emplace_back (onset + duration * p / 2, (float) ((int) (rng() % 200) - 100) / 100.0f);
            }

            onset += duration;
        }

        // The points of a whole track go to each parameter in one call.
        group.getParameter (ParameterType::pitchDelta)->addPoints (pitch, false);
        group.getParameter (ParameterType::loudness)->addPoints (loudness, false);
        group.getParameter (ParameterType::tension)->addPoints (tension, false);
        project->addTrack (std::move (track), -1, false);
    }

    return project;
}

struct Fixture
{
    explicit Fixture (int numTracks)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("atelier-mpj-bench", "", false))
    {
        // A fresh temporary child folder keeps runs apart; the destructor deletes it along with
        // the file.
        folder.createDirectory();
        file = folder.getChildFile ("bench.mpj");
        project = makeProject (numTracks);
        project->setFileName (file.getFullPathName());
        MPJProjectFormat format;
        format.saveProject (*project);
        file.loadFileAsData (bytes);
        text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()));
    }

    ~Fixture() { folder.deleteRecursively(); }

    juce::File folder, file;
    std::unique_ptr<Project> project;
    juce::MemoryBlock bytes;
    juce::String text;
};

Fixture& fixture (int numTracks)
{
    // One fixture per track count is built on first use and kept for the process, so building and
    // saving the project stay outside every timed loop.
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[numTracks];

    if (f == nullptr)
        f = std::make_unique<Fixture> (numTracks);

    return *f;
}

void finish (benchmark::State& state, const Fixture& f)
{
    // Every benchmark counts the saved file's size per iteration, so their MB/s figures compare
    // directly.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) f.bytes.getSize());

    struct rusage usage
    {};
    getrusage (RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024 for MB.
    state.counters["peakRSS_MB"] = (double) usage.ru_maxrss / 1024.0;
}

/** Resident memory now, in MB. */
double residentMB()
{
    long pages = 0, resident = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        // statm gives sizes in pages, the second being resident pages; if it cannot be read, the
        // result is 0.
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (statm);
    }

    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void MpjLoad (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));
    bool fast = true;

    // Run alone (--benchmark_filter=MpjLoad/100), peak minus this is what
    // loading needs on top of the fixture.
    state.counters["fixtureRSS_MB"] = residentMB();
    state.counters["fileMB"] = (double) f.bytes.getSize() / (1024.0 * 1024.0);

    for (auto _ : state)
    {
        MPJProjectFormat format;
        auto project = format.load (f.file);
        benchmark::DoNotOptimize (project.get());
        // fastPath is reported as 1 only if every iteration took the fast read.
        fast = fast && format.lastReadWasFast;

        // Closing a project is not loading it.
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }

    state.counters["fastPath"] = fast ? 1 : 0;
    finish (state, f);
}

void MpjSave (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));

    for (auto _ : state)
    {
        MPJProjectFormat format;
        // Each iteration writes the project to its file again, over the fixture's saved copy.
        benchmark::DoNotOptimize (format.saveProject (*f.project));
    }

    finish (state, f);
}

void JsonParseReference (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));

    for (auto _ : state)
    {
        auto parsed = juce::JSON::parse (f.text);
        benchmark::DoNotOptimize (parsed.isObject());
    }

    finish (state, f);
}

void JsonWriteReference (benchmark::State& state)
{
    auto& f = fixture ((int) state.range (0));
    // Parsed once outside the loop, so only the writing is timed.
    const auto parsed = juce::JSON::parse (f.text);
    const auto target = f.folder.getChildFile ("reference.json");

    for (auto _ : state)
    {
        // juce::FileOutputStream appends to an existing file, so the old one is deleted to write a
        // fresh file each time.
        target.deleteFile();
        juce::FileOutputStream stream (target, 16384);
        juce::JSON::writeToStream (stream, parsed, true);
        stream.flush();
    }

    finish (state, f);
}

// 10 and 100 tracks are the two sizes whose MB/s should stay level.
BENCHMARK (MpjLoad)->Arg (10)->Arg (100)->Unit (benchmark::kMillisecond);
BENCHMARK (MpjSave)->Arg (10)->Arg (100)->Unit (benchmark::kMillisecond);
BENCHMARK (JsonParseReference)->Arg (10)->Arg (100)->Unit (benchmark::kMillisecond);
BENCHMARK (JsonWriteReference)->Arg (10)->Arg (100)->Unit (benchmark::kMillisecond);
} // namespace
