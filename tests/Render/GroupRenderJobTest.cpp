/*
 * Tests the group render job at three depths: its pure loudness and pitch conversions, the engine
 * calls and output blocks it produces when an engine that only records takes the real one's place,
 * and whole groups rendered on scheduler threads. In the last of these, an edit must re-render
 * only the edited phrase, and a failing engine must leave silent blocks and one logged warning.
 * Each table case builds its own GroupSetup and started manager, so no state passes between cases.
 */
#include "GroupTestSupport.h"
#include "Model/TimeAxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace grouptest;
using Job = GroupManager::GroupRenderJob;
using jobtest::eventually;

namespace
{
// Records what a job feeds it; hands out samples, pitch points and marks
// the test prepares.
class RecordingEngine : public LRS::SynthesisEngine
{
public:
    // One control point as the job sent it; only time, f0 and loudness are kept, and the other
    // addControlPoint arguments are dropped.
    struct Point
    {
        double time;
        float f0, loudness;
    };

    void setSampleRate (int) override {}
    // Replaces the -1.0e9 default, so a case can tell whether the job set an engine start time at
    // all.
    void setStartTime (double s) override { startTime = s; }
    // Keeps each phoneme's duration and whether it carries a note, which is how the cases tell a
    // rest from a sung phoneme.
    void addPhoneme (const LRS::PhonemeSegment& s) override { phonemes.push_back ({ s.duration, s.note != nullptr }); }
    void addControlPoint (double time, float f0, float, float loudness, float, float, float) override { points.push_back ({ time, f0, loudness }); }
    void finishInput() override { finished = true; }
    void render() override {}
    bool isReadyToRender() override { return true; }
    int getNumAvailableSamples() override { return samples; }
    // Hands out a buffer only when the test has granted at least that many samples through
    // `samples`; with 22050 granted and 22050-sample blocks, one read succeeds and the next fails.
    bool readSamples (juce::AudioBuffer<float>& buffer) override
    {
        if (samples < buffer.getNumSamples())
            return false;
        samples -= buffer.getNumSamples();
        buffer.clear();
        return true;
    }
    juce::Array<LRS::RenderedPitchPoint> getRenderedPitch (double limit) override
    {
        return take (pitch, limit, [] (auto& p) { return p.time; });
    }
    juce::Array<LRS::PhonemeMark> getRenderedPhonemes (double limit) override
    {
        return take (marks, limit, [] (auto& m) { return m.start; });
    }

    // Moves items off the front of `from` while their time is below limit and stops at the first
    // that is not, so prepared arrays must be in time order; whatever is taken is gone for later
    // calls.
    template <typename T, typename Time>
    static juce::Array<T> take (juce::Array<T>& from, double limit, Time time)
    {
        juce::Array<T> out;
        while (! from.isEmpty() && time (from.getReference (0)) < limit)
            out.add (from.removeAndReturn (0));
        return out;
    }

    // Far below any real start time, so an unset value stands out.
    double startTime = -1.0e9;
    std::vector<std::pair<double, bool>> phonemes;
    std::vector<Point> points;
    bool finished = false;
    // Samples the engine claims to hold; a case sets it and readSamples spends it.
    int samples = 0;
    juce::Array<LRS::RenderedPitchPoint> pitch;
    juce::Array<LRS::PhonemeMark> marks;
};

// A job whose engine is the recording one, set up as createEngine would.
struct JobUnderTest
{
    // The job covers chunks [firstChunk, firstChunk + 4). createEngine runs first so the job is
    // set up as for real rendering, and only then is its engine swapped for a RecordingEngine; the
    // job owns it and the raw pointer is kept for checks.
    JobUnderTest (GroupSetup& s, int firstChunk)
        : job (*s.manager, JobPriority (0), firstChunk, firstChunk + 4)
    {
        // The cases below read these as 22050 samples per block at 44100 Hz, that is 0.5 s, one
        // chunk.
        job.createEngine (22050, 44100);
        auto e = std::make_unique<RecordingEngine>();
        engine = e.get();
        job.engine = std::move (e);
    }

    Job job;
    RecordingEngine* engine = nullptr;
};

// A timed segment starting at `start` seconds: a sung phoneme "a" with a note when isNote is set,
// otherwise a rest with an empty label and no note.
Chunk::TimedSegment segment (double start, double duration, bool isNote)
{
    Note note;
    return { LRS::PhonemeSegment (duration, isNote ? "a" : "", isNote ? &note : nullptr), start };
}

// Counts the warning lines written while it is installed.
struct WarningCounter : juce::Logger
{
    // Installing in the constructor and clearing in the destructor limits counting to this
    // object's lifetime.
    WarningCounter() { juce::Logger::setCurrentLogger (this); }
    ~WarningCounter() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        // Warnings may come from scheduler threads while the test reads the count, so both sides
        // take the lock.
        const juce::ScopedLock hold (lock);
        if (message.startsWith ("WARNING: "))
            lines.add (message);
    }
    int count()
    {
        const juce::ScopedLock hold (lock);
        return lines.size();
    }
    juce::CriticalSection lock;
    juce::StringArray lines;
};

bool isSilent (const LRS::OutputBlock& block)
{
    // A block counts as silent if it is flagged cleared or its peak over all samples is zero.
    return block.audio.hasBeenCleared() || block.audio.getMagnitude (0, block.audio.getNumSamples()) == 0.0f;
}

// Zero crossings upward per second of channel 0 over [from, to) seconds.
double frequencyOf (LRS::OutputBuffer& buffer, double from, double to)
{
    // A time's block index is its sample index divided by the block size; every block from the one
    // holding `from` to the one holding `to` is read in order, and a block with no audio adds a
    // block of zeros.
    const int rate = buffer.getSampleRate(), size = buffer.getBlockSize();
    std::vector<float> samples;
    for (int b = (int) (from * rate) / size; b <= (int) (to * rate) / size; ++b)
    {
        auto block = buffer.readBlockLocked (b);
        for (int i = 0; i < size; ++i)
            samples.push_back (block->audio.getNumSamples() > 0 ? block->audio.getSample (0, i) : 0.0f);
    }
    // first is the offset of `from` inside the first block read, and n is the span in samples.
    // With 44100 Hz and 22050-sample blocks, 0.1 s to 0.4 s reads block 0 only, first is 4410 and
    // n is 13230; upward crossings divided by 0.3 s give about 440 for a 440 Hz tone.
    const int first = (int) (from * rate) % size;
    const int n = (int) ((to - from) * rate);
    int crossings = 0;
    // Stops at the end of what was read, so a span past the last block counts fewer crossings
    // instead of reading out of range.
    for (int i = first + 1; i < first + n && i < (int) samples.size(); ++i)
        crossings += samples[(size_t) i - 1] <= 0.0f && samples[(size_t) i] > 0.0f;
    return crossings / (to - from);
}

float medianPitch (const LRS::OutputBlock& block)
{
    std::vector<float> v;
    for (auto& p : block.pitchPoints)
        v.push_back (p.value);
    if (v.empty())
        return 0.0f;
    std::sort (v.begin(), v.end());
    // The upper median on an even count: four values give the third smallest.
    return v[v.size() / 2];
}
} // namespace

TEST (GroupRenderJobTest, Loudness)
{
    struct Case
    {
        float in, out, tolerance;
    };
    // bendLoudness leaves 0 and -36 dB as they are and pushes quieter values down, -48 dB to about
    // -188; the -42 case pins one point in between.
    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f }, Case { -36.0f, -36.0f, 0.0f }, Case { -48.0f, -188.0f, 0.01f }, Case { -42.0f, -48.0206f, 0.001f } })
        EXPECT_NEAR (Job::bendLoudness (c.in), c.out, c.tolerance) << c.in;
    // Equal temperament with A 440 at pitch 69: 72 is three semitones up, 440 * 2^(3/12) ≈
    // 523.2511.
    EXPECT_DOUBLE_EQ (Job::pitchToHertz (69.0), 440.0);
    EXPECT_NEAR (Job::pitchToHertz (72.0), 523.2511, 1.0e-3);
}

TEST (GroupRenderJobTest, InputAndOutput)
{
    struct Case
    {
        const char* name;
        std::function<void (GroupSetup&)> run;
    };
    const std::vector<Case> cases {
        { "a control point whose base pitch is 0 is not sent; loudness below -36 dB is bent",
          [] (GroupSetup& s) {
              JobUnderTest t (s, 2);
              Chunk chunk;
              // With q as one 0.5 s chunk, control data starts at 1.0 s, inside the job's chunks
              // [2, 6).
              chunk.controlStart = 2 * q;
              chunk.segments.push_back (segment (1.0, 1.0, true));
              // Four steps of base pitch; the two zero steps are skipped, which leaves pitches 60
              // and 62, or 261.6256 Hz and 293.6648 Hz.
              chunk.parameters[0] = { 0.0f, 60.0f, 0.0f, 62.0f };
              // Loudness for the same steps: -48 dB lies below -36 and bends to about -188, while
              // -10 passes unchanged.
              chunk.parameters[2] = { 0.0f, -48.0f, 0.0f, -10.0f };
              for (int k = 3; k < 7; ++k)
                  chunk.parameters[(size_t) k] = { 0.0f, 0.0f, 0.0f, 0.0f };
              // The second point sent comes from the fourth step, three steps after controlStart.
              t.job.consumeInput (chunk);
              ASSERT_EQ (t.engine->points.size(), 2u);
              EXPECT_NEAR (t.engine->points[0].f0, 261.6256f, 1.0e-3f);
              EXPECT_NEAR (t.engine->points[1].f0, 293.6648f, 1.0e-3f);
              EXPECT_NEAR (t.engine->points[0].loudness, -188.0f, 0.01f);
              EXPECT_FLOAT_EQ (t.engine->points[1].loudness, -10.0f);
              // 2q + 3 steps is 1.0 s + 0.01875 s; the job's zero is 0.5 s earlier.
              EXPECT_NEAR (t.engine->points[1].time, 1.0 + 3 * 8820000.0 / 1411200000.0 - t.job.timeOffset, 1.0e-9);
          } },
        { "a job starting at chunk 0 starts its engine output one block before time 0",
          [] (GroupSetup& s) {
              JobUnderTest t (s, 0);
              Chunk chunk;
              chunk.segments.push_back (segment (1.0, 0.5, true));
              t.job.consumeInput (chunk);
              // Chunk 0 starts at 0 s, and one block of 22050 samples (0.5 s) earlier gives -22050
              // samples and -0.5 s.
              EXPECT_EQ (t.job.samplePosition, -22050);
              EXPECT_DOUBLE_EQ (t.job.startTime, -0.5);
              EXPECT_DOUBLE_EQ (t.job.timeOffset, -1.0); // 1.0 s minus a lead of 0.5 + 1.5 s
              // The engine starts at the job's start in engine time: -0.5 minus the -1.0 offset.
              EXPECT_DOUBLE_EQ (t.engine->startTime, 0.5);
              ASSERT_EQ (t.engine->phonemes.size(), 2u);
              // The lead-in rest runs from engine time 0 to the note at 1.0 s, which is 2.0 s in
              // engine time.
              EXPECT_DOUBLE_EQ (t.engine->phonemes[0].first, 2.0);
              EXPECT_FALSE (t.engine->phonemes[0].second);
              EXPECT_TRUE (t.engine->phonemes[1].second);
          } },
        { "a first rest ending at 3.0 s with output from 1.5 s: a lead-in of 2.0 s and a time offset of 1.0 s; the rest itself is not sent",
          [] (GroupSetup& s) {
              JobUnderTest t (s, 4);
              Chunk chunk;
              chunk.segments.push_back (segment (2.0, 1.0, false));
              chunk.segments.push_back (segment (3.0, 0.5, true));
              chunk.isFinal = true;
              t.job.consumeInput (chunk);
              // Chunk 4 begins at 2.0 s, and output starts one block earlier, at 1.5 s.
              EXPECT_DOUBLE_EQ (t.job.startTime, 1.5);
              EXPECT_DOUBLE_EQ (t.job.timeOffset, 1.0);
              // Engine start is 1.5 - 1.0 = 0.5 s; the note at 3.0 s sits at 2.0 s of engine time,
              // hence a 2.0 s lead-in in place of the 1.0 s rest.
              EXPECT_DOUBLE_EQ (t.engine->startTime, 0.5);
              ASSERT_EQ (t.engine->phonemes.size(), 2u);
              EXPECT_DOUBLE_EQ (t.engine->phonemes[0].first, 2.0);
              EXPECT_TRUE (t.engine->phonemes[1].second);
              // A final chunk tells the engine that input is finished.
              EXPECT_TRUE (t.engine->finished);
          } },
        { "phoneme marks labelled \"sil sil\" never reach the output blocks; the rest are shifted to the project's time",
          [] (GroupSetup& s) {
              JobUnderTest t (s, 4);
              Chunk chunk;
              chunk.segments.push_back (segment (2.0, 1.0, false));
              t.job.consumeInput (chunk); // time offset 1.0 s, output from 1.5 s
              // Exactly one block of samples, so readNextBlock can return one block and no more.
              t.engine->samples = 22050;
              // The block starts at engine time 0.5 s (the 1.5 s output start minus the 1.0 s
              // offset), which is why 0.1 s lies before it.
              t.engine->marks.add ({ 0.1, "x y" }); // stale: before the block
              t.engine->marks.add ({ 0.6, "sil sil" });
              t.engine->marks.add ({ 0.7, "sil a" });
              t.engine->pitch.add ({ 0.8, 440.0f });
              auto block = t.job.readNextBlock();
              ASSERT_NE (block, nullptr);
              ASSERT_EQ (block->phonemeMarks.size(), 1);
              EXPECT_EQ (block->phonemeMarks[0].label, "sil a");
              // 0.7 s of engine time plus the 1.0 s offset.
              EXPECT_DOUBLE_EQ (block->phonemeMarks[0].start, 1.7);
              ASSERT_EQ (block->pitchPoints.size(), 1);
              EXPECT_DOUBLE_EQ (block->pitchPoints[0].time, 1.8);
              EXPECT_EQ (t.job.readNextBlock(), nullptr) << "not enough samples for another block";
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh project, scheduler and manager.
        GroupSetup s;
        s.start();
        c.run (s);
    }
}

TEST (GroupRenderJobTest, AGroupRendersHeadlessWithTheToneEngineAndAnEditReRendersOnlyItsPhrase)
{
    // Two pool threads render in the background while the test polls with eventually.
    GroupSetup s (2);
    s.add (0, q, 69, "la");
    auto& second = s.add (4 * q, q, 72, "la"); // 2.0 s to 2.5 s, its own phrase
    auto& m = s.start();
    const auto buffer = m.getOutputBuffer();
    const int blocks = buffer->getNumBlocks();
    ASSERT_EQ (blocks, 7); // ceiling ((2.5 + 1) / 0.5)

    // Done only when every block's chunk is rendered and no job is still active, so no job can be
    // writing while the buffer is read.
    const auto allRendered = [&] {
        for (int i = 0; i < blocks; ++i)
            if (! m.isChunkRendered (i))
                return false;
        return m.countActiveJobs() == 0;
    };
    ASSERT_TRUE (eventually (allRendered));

    // Counts upward zero crossings inside the first note, which spans 0 to 0.5 s, and expects
    // pitch 69 within 2%.
    EXPECT_NEAR (frequencyOf (*buffer, 0.1, 0.4), 440.0, 440.0 * 0.02);
    EXPECT_NEAR (medianPitch (*buffer->readBlockLocked (0)), 440.0f, 5.0f);
    // Block 4 covers 2.0 to 2.5 s, the second note at pitch 72.
    EXPECT_NEAR (medianPitch (*buffer->readBlockLocked (4)), 523.25f, 6.0f);

    // Kept so it can be compared byte for byte once the edit has been rendered.
    const auto before = buffer->readBlockLocked (0);
    second.pitch = 74;
    // A finalize event for note index 1, the edited second note.
    NoteGroup::EventNoteAttributeFinalize edited (1);
    m.handleNoteGroupEvent ({}, &edited);
    // Only chunks 0 and 1, which hold the first phrase, stay rendered; chunks 2 through 6 are
    // queued again.
    for (int i = 0; i < blocks; ++i)
        EXPECT_EQ (m.isChunkRendered (i), i < 2) << i;

    ASSERT_TRUE (eventually (allRendered));
    // Pitch 74 is 440 * 2^(5/12) ≈ 587.33 Hz.
    EXPECT_NEAR (medianPitch (*buffer->readBlockLocked (4)), 587.33f, 7.0f);
    const auto after = buffer->readBlockLocked (0);
    ASSERT_EQ (after->audio.getNumSamples(), before->audio.getNumSamples());
    // Identical samples in block 0 show that the first phrase was not rendered again.
    for (int c = 0; c < before->audio.getNumChannels(); ++c)
        EXPECT_EQ (std::memcmp (after->audio.getReadPointer (c), before->audio.getReadPointer (c), sizeof (float) * (size_t) before->audio.getNumSamples()), 0);
}

TEST (GroupRenderJobTest, AnEngineThatThrowsLeavesTheJobCompletedWithSilentBlocksAndOneWarning)
{
    struct ThrowingEngine : LRS::DefaultToneSynthesisEngine
    {
        void render() override
        {
            // The third render call throws; the first two render normally.
            if (++renders == 3)
                throw std::runtime_error ("voice data damaged");
            DefaultToneSynthesisEngine::render();
        }
        int renders = 0;
    };
    struct ThrowingJob : Job
    {
        using GroupManager::GroupRenderJob::GroupRenderJob;
        // Each job made through makeJob gets a ThrowingEngine as its voice engine.
        std::unique_ptr<LRS::SynthesisEngine> createVoiceEngine() override { return std::make_unique<ThrowingEngine>(); }
    };

    // Installed before any job exists, so a warning from the first render is counted.
    WarningCounter warnings;
    GroupSetup s (1);
    // One note of 8 q, or 4.0 s; the ten blocks checked below are ceiling((4.0 + 1) / 0.5).
    s.add (0, 8 * q, 69, "la");
    // Built by hand instead of through start(), so the manager can be made before its note exists.
    s.projectManager = std::make_unique<LRS::ProjectManager> (*s.scheduler, s.project, s.config);
    s.fillEntry (s.track->mainGroup);
    std::atomic<bool> madeOne { false };
    // The manager's first jobs are made in its constructor, so the job maker
    // is set on a manager made with no notes, which then gets them.
    auto* note = s.track->mainGroup.getNote (0);
    // The clone is added back once the job maker is in place.
    auto copy = note->clone();
    s.track->mainGroup.removeNote (0, false);
    s.manager = std::make_unique<TestGroupManager> (*s.projectManager, *s.scheduler, s.track->mainReference);
    auto& m = *s.manager;
    m.setLyricsEntry (&s.entry);
    // madeOne shows that this maker was used, so the jobs that ran were ThrowingJobs.
    m.makeJob = [&m, &madeOne] (JobPriority p, int first, int end) -> std::unique_ptr<RenderJob> {
        madeOne = true;
        return std::make_unique<ThrowingJob> (m, p, first, end);
    };
    s.track->mainGroup.addNote (std::move (copy), -1, false);
    s.fillEntry (s.track->mainGroup);
    // Gives the manager the note's length, after which its chunks get rendered.
    m.updateLength (true);

    const int blocks = m.getOutputBuffer()->getNumBlocks();
    ASSERT_EQ (blocks, 10);
    // The job that threw must still count as finished: every chunk ends up rendered and no job
    // stays active.
    ASSERT_TRUE (eventually ([&] { return m.allChunksRendered() && m.countActiveJobs() == 0; }));
    EXPECT_TRUE (madeOne);
    // Exactly one warning for the failure, carrying the exception's message.
    EXPECT_EQ (warnings.count(), 1);
    EXPECT_TRUE (warnings.lines[0].contains ("voice data damaged"));
    // Only blocks from index 3 on are checked for silence.
    for (int i = 3; i < blocks; ++i)
        EXPECT_TRUE (isSilent (*m.getOutputBuffer()->readBlockLocked (i))) << i;
}
