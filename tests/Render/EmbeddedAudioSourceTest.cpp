/*
 * Checks that each track's instrumental main-reference audio file is played back in step with the
 * project position. `Fixture` writes sine WAVs into its own temporary folder and attaches them to
 * tracks. It starts the source in a fixed order: `syncMixer`, then `prepareToPlay`, then a seek to
 * 0. It then pulls blocks and compares samples with the sine formula at the file position
 * expected. The cases cover onset offsets, seeking, the end of a file, replacing a file by event,
 * an unreadable file, resynchronising a reader, track add and remove, and a second thread pulling
 * audio while the model changes.
 */
#include "Render/EmbeddedAudioSource.h"
#include "Model/NoteGroupReference.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using LRS::EmbeddedAudioSource;

namespace
{
// One rate is used both for the written files and for the source, so file sample i sits i/44100 s
// into the file.
constexpr int rate = 44100;
constexpr Blick::Time q = Blick::perQuarter; // 0.5 s at 120 bpm

// Writes a stereo WAV of a sine (amplitude 0.5) of `hz` for `seconds`.
juce::File writeSine (const juce::File& folder, const juce::String& name, double hz, double seconds)
{
    auto file = folder.getChildFile (name);
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 2, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    out.release();
    // The sample count is truncated: 0.5 s gives 22050 samples.
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const auto v = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    writer->writeFromAudioSampleBuffer (b, 0, n);
    return file;
}

// Uses the same formula as `writeSine`, taking a file sample index rather than a project position.
// Tests work out which file sample each output sample should be.
float expectedSine (double hz, juce::int64 fileSample)
{
    return (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) fileSample / rate));
}

// Each fixture gets its own folder, project and format manager, so cases share no files or tracks.
struct Fixture
{
    Fixture()
        : folder (makeUniqueTemporaryFolder ("atelier-instrumental"))
    {
        formats.registerBasicFormats();
    }
    ~Fixture()
    {
        // The source is destroyed first so that no transport still reads a file when the folder is
        // deleted.
        source.reset();
        folder.deleteRecursively();
    }

    // Adds empty tracks until `track` exists, then marks that track's main reference as
    // instrumental with `file` at `offset` Blick.
    void setAudio (int track, const juce::File& file, Blick::Time offset = 0)
    {
        while (project.getNumTracks() <= track)
            project.addTrack (std::make_unique<Track>(), -1, false);
        auto& ref = project.getTrack (track)->mainReference;
        ref.isInstrumental = true;
        ref.setAudio (file, false);
        ref.timeOffset = offset;
    }

    // The source reads the project as it stands at this call, so `setAudio` must come first.
    EmbeddedAudioSource& start (bool readAhead = false, int block = 441)
    {
        source = std::make_unique<EmbeddedAudioSource> ((double) rate, project, readAhead, formats);
        source->syncMixer (true);
        source->prepareToPlay (block, rate);
        source->setNextReadPosition (0);
        return *source;
    }

    // The buffer is cleared first, so a silent track reads back as exactly 0.
    juce::AudioBuffer<float> pull (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        b.clear();
        source->getNextAudioBlock ({ &b, 0, n });
        return b;
    }

    static float peak (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, 0, b.getNumSamples()); }

    // Counts rising zero crossings on channel 0. Over 44100 samples the count is the sine's
    // frequency in Hz, give or take a crossing or two.
    static int upwardCrossings (const juce::AudioBuffer<float>& b)
    {
        int n = 0;
        for (int i = 1; i < b.getNumSamples(); ++i)
            n += b.getSample (0, i - 1) <= 0.0f && b.getSample (0, i) > 0.0f;
        return n;
    }

    juce::File folder;
    juce::AudioFormatManager formats;
    Project project;
    std::unique_ptr<EmbeddedAudioSource> source;
};
} // namespace

TEST (EmbeddedAudioSourceTest, Playback)
{
    struct Case
    {
        const char* name;
        std::function<void (Fixture&)> run;
    };
    const std::vector<Case> cases {
        { "a track 1 s after the position starts at the first callback boundary at or after 1 s",
          [] (Fixture& f) {
              // The 2q offset puts the onset at 44100 samples. With 1000-sample blocks, calls 0 to
              // 44 (up to 45000) stay silent. The file then starts at that boundary, so output
              // sample i of call 45 is file sample i.
              f.setAudio (0, writeSine (f.folder, "a.wav", 440.0, 2.0), 2 * q);
              f.start (false, 1000);
              for (int call = 0; call < 45; ++call)
                  ASSERT_EQ (Fixture::peak (f.pull (1000)), 0.0f) << call;
              const auto first = f.pull (1000); // samples 45,000 to 46,000
              for (int i : { 10, 100, 999 })
                  EXPECT_NEAR (first.getSample (0, i), expectedSine (440.0, i), 1.0e-4f) << i;
          } },
        { "seeking into the middle of a file resumes at position minus the file's onset",
          [] (Fixture& f) {
              // The onset is at 22050. Seeking to 66150 means output sample i is file sample 66150
              // − 22050 + i = 44100 + i, checked on channel 1.
              f.setAudio (0, writeSine (f.folder, "a.wav", 440.0, 3.0), q); // onset 0.5 s
              auto& s = f.start();
              s.setNextReadPosition (66150); // 1.5 s
              const auto b = f.pull (441);
              for (int i : { 0, 17, 440 })
                  EXPECT_NEAR (b.getSample (1, i), expectedSine (440.0, 66150 - 22050 + i), 1.0e-4f) << i;
          } },
        { "after the end of a file the track is silent",
          [] (Fixture& f) {
              // The whole 0.5 s file fits in the first 22050-sample pull, whose peak nears the 0.5
              // amplitude. After one more block, every later block must be exactly silent.
              f.setAudio (0, writeSine (f.folder, "a.wav", 440.0, 0.5));
              f.start();
              EXPECT_GT (Fixture::peak (f.pull (22050)), 0.4f);
              f.pull (441);
              for (int call = 0; call < 20; ++call)
                  EXPECT_EQ (Fixture::peak (f.pull (441)), 0.0f) << call;
          } },
        { "a new file replaces the transport and is heard after the next seek",
          [] (Fixture& f) {
              f.setAudio (0, writeSine (f.folder, "a.wav", 220.0, 3.0));
              auto& s = f.start();
              // 220 crossings in one second confirm that the first file plays.
              EXPECT_NEAR (Fixture::upwardCrossings (f.pull (44100)), 220, 2);
              auto* before = s.getTransport (0);
              f.project.getTrack (0)->mainReference.setAudio (writeSine (f.folder, "b.wav", 880.0, 3.0), false);
              NoteGroupReference::EventAudioChange changed;
              ObjectPath path;
              path.kinds = { Track::ChildKind::mainReference, Project::ChildKind::track };
              path.indices = { 0, 0 };
              // The path names track 0's main reference. The event must swap in a new transport,
              // which stays silent until the next seek and then plays the 880 Hz file.
              s.handleEvent (path, &changed);
              EXPECT_NE (s.getTransport (0), before);
              EXPECT_EQ (Fixture::peak (f.pull (441)), 0.0f) << "not started before the seek";
              s.setNextReadPosition (0);
              EXPECT_NEAR (Fixture::upwardCrossings (f.pull (44100)), 880, 3);
          } },
        { "an unreadable file keeps the previous audio",
          [] (Fixture& f) {
              f.setAudio (0, writeSine (f.folder, "a.wav", 220.0, 3.0));
              auto& s = f.start();
              auto* before = s.getTransport (0);
              auto bad = f.folder.getChildFile ("bad.wav");
              // The file begins with the RIFF tag but holds no wave data. The event must keep the
              // old transport, and the 220 Hz audio keeps playing.
              bad.replaceWithText ("RIFF, but nothing of a wave file");
              f.project.getTrack (0)->mainReference.setAudio (bad, false);
              NoteGroupReference::EventAudioChange changed;
              ObjectPath path;
              path.kinds = { Track::ChildKind::mainReference, Project::ChildKind::track };
              path.indices = { 0, 0 };
              s.handleEvent (path, &changed);
              EXPECT_EQ (s.getTransport (0), before);
              EXPECT_NEAR (Fixture::upwardCrossings (f.pull (44100)), 220, 2);
          } },
        { "a reader more than two blocks behind is re-positioned by the next synchronisation check",
          [] (Fixture& f) {
              f.setAudio (0, writeSine (f.folder, "a.wav", 440.0, 3.0));
              auto& s = f.start();
              f.pull (441 * 20);
              // After 20 blocks the source is at 8820 samples, but this reader is moved back to
              // 441. `checkSync` must put it back, so sample 5 of the next block is file sample
              // 8825.
              s.getTransport (0)->setNextReadPosition (441); // as after an underrun
              s.checkSync();
              const auto b = f.pull (441);
              EXPECT_NEAR (b.getSample (0, 5), expectedSine (440.0, 441 * 20 + 5), 1.0e-4f);
          } },
        { "a removed track's entry is taken out; an added one gets its audio",
          [] (Fixture& f) {
              f.setAudio (0, writeSine (f.folder, "a.wav", 220.0, 1.0));
              f.setAudio (1, writeSine (f.folder, "b.wav", 440.0, 1.0));
              auto& s = f.start();
              ASSERT_EQ (s.getNumEntries(), 2);
              // Removing track 0 leaves one entry, for the former track 1, whose transport is now
              // at index 0. Adding an empty track at 0 shifts that transport to index 1 and leaves
              // index 0 with none.
              f.project.removeTrack (0, false);
              Project::EventAddRemoveTrack removed (0, 0, true, nullptr);
              s.handleEvent ({}, &removed);
              EXPECT_EQ (s.getNumEntries(), 1);
              EXPECT_TRUE (s.hasTransport (0));
              f.project.addTrack (std::make_unique<Track>(), 0, false);
              Project::EventAddRemoveTrack added (0, -1, false, f.project.getTrack (0));
              s.handleEvent ({}, &added);
              EXPECT_EQ (s.getNumEntries(), 2);
              EXPECT_FALSE (s.hasTransport (0));
              EXPECT_TRUE (s.hasTransport (1));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh fixture per case writes new files and builds a new project and source.
        Fixture f;
        c.run (f);
    }
}

TEST (EmbeddedAudioSourceTest, TheTotalLengthOfAnEmptyProjectIs0)
{
    Fixture f;
    // With no tracks there is nothing to play, so the length is 0.
    EXPECT_EQ (f.start().getTotalLength(), 0);
}

TEST (EmbeddedAudioSourceTest, ChangingTracksAndFilesWhileAThreadPullsBlocksIsRaceFree)
{
    Fixture f;
    f.setAudio (0, writeSine (f.folder, "a.wav", 220.0, 2.0));
    const auto other = writeSine (f.folder, "b.wav", 440.0, 2.0);
    // Read-ahead is on. The audio thread pulls 441-sample blocks until `stop` while this thread
    // repeats ten rounds of model changes and sync calls.
    auto& s = f.start (true);
    std::atomic<bool> stop { false };
    std::atomic<int> pulls { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 441);
        while (! stop)
        {
            b.clear();
            s.getNextAudioBlock ({ &b, 0, 441 });
            ++pulls;
        }
    });

    ObjectPath reference;
    reference.kinds = { Track::ChildKind::mainReference, Project::ChildKind::track };
    reference.indices = { 0, 0 };
    for (int round = 0; round < 10; ++round)
    {
        // Even rounds switch to the 440 Hz file and odd rounds switch back to the 220 Hz one, each
        // followed by its change event and a seek.
        f.project.getTrack (0)->mainReference.setAudio (round % 2 == 0 ? other : f.folder.getChildFile ("a.wav"), false);
        NoteGroupReference::EventAudioChange changed;
        s.handleEvent (reference, &changed);
        s.setNextReadPosition (0);

        // A track is added and removed again within each round, so the entry count should end
        // where it started.
        f.project.addTrack (std::make_unique<Track>(), -1, false);
        const int last = f.project.getNumTracks() - 1;
        Project::EventAddRemoveTrack added (last, -1, false, f.project.getTrack (last));
        s.handleEvent ({}, &added);
        f.project.removeTrack (last, false);
        Project::EventAddRemoveTrack removed (last, last, true, nullptr);
        s.handleEvent ({}, &removed);
        s.checkSync();
        s.syncMixer (false);
    }
    // Waits for 50 pulls so the audio thread is known to have run alongside the changes. The count
    // is read only after the rounds.
    while (pulls.load() < 50)
        std::this_thread::yield();
    stop = true;
    audio.join();
    // After the ten rounds only the original track's entry may be left.
    EXPECT_EQ (s.getNumEntries(), 1);
}
