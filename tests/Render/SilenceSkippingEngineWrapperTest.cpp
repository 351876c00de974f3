/*
 * Tests the wrapper that stops feeding long silences to its inner engine and puts zeros in their
 * place. RecordingEngine logs each call it receives as text and sounds a constant 1.0, so the log
 * shows what the inner engine was told and the output shows where the wrapper put zeros. Recorded
 * builds one inside a wrapper and clears the setup calls from the log. Timing tests drain the
 * wrapper with Drain and compare peaks over time ranges, and resumedPhrase cuts the log down to
 * the latest restart. Two tests use the real default tone engine instead, to check pitch timing
 * and finite output.
 */
#include "Render/SilenceSkippingEngineWrapper.h"
#include "EngineTestSupport.h"
#include "Render/DefaultToneSynthesisEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using LRS::SilenceSkippingEngineWrapper;
using namespace enginetest;
using Log = std::vector<std::string>;

namespace
{
// Four decimals and no exponent, so 0.5 logs as "0.5000" and expected logs can be compared as
// plain strings.
std::string number (double v)
{
    return juce::String (v, 4, false).toStdString();
}

// An inner engine that writes down every call and sounds a constant 1.0, so
// the zeros the wrapper puts in its place show.
class RecordingEngine : public LRS::SynthesisEngine
{
public:
    explicit RecordingEngine (Log& logToUse)
        : log (logToUse) {}

    void setSampleRate (int r) override { log.push_back ("rate " + std::to_string (r)); }
    void setStartTime (double t) override
    {
        log.push_back ("start");
        // Kept so a test can see where the restarted inner engine begins on its own time line.
        lastStart = t;
    }
    void addPhoneme (const LRS::PhonemeSegment& s) override
    {
        // Logs the duration and whether the segment carries a note, which is how the tests tell
        // notes from silences.
        log.push_back ("phoneme " + number (s.duration) + (s.note != nullptr ? " note" : " silence"));
    }
    void addControlPoint (double t, float, float, float, float, float, float) override { log.push_back ("point " + number (t)); }
    void finishInput() override { log.push_back ("finish"); }
    void reset() override
    {
        log.push_back ("reset");
        // Dropping the waiting count means samples made before a restart are never read after it.
        waiting = 0;
    }
    // Each render makes 512 more samples available; nothing else raises the count.
    void render() override { waiting += 512; }
    bool isReadyToRender() override { return true; }
    int getNumAvailableSamples() override { return waiting; }
    bool readSamples (juce::AudioBuffer<float>& b) override
    {
        // A read larger than what is waiting fails and consumes nothing; otherwise every channel
        // gets 1.0 and the samples are used up.
        if (b.getNumSamples() > waiting)
            return false;
        for (int c = 0; c < b.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, b.getNumSamples());
        waiting -= b.getNumSamples();
        return true;
    }
    juce::Array<LRS::RenderedPitchPoint> getRenderedPitch (double) override { return {}; }

    Log& log;
    int waiting = 0;
    double lastStart = -1.0;
};

struct Recorded
{
    Recorded()
    {
        // The wrapper takes ownership, so the raw pointer is kept first to inspect the inner
        // engine later.
        auto engine = std::make_unique<RecordingEngine> (log);
        inner = engine.get();
        wrapper = std::make_unique<SilenceSkippingEngineWrapper> (std::move (engine));
        wrapper->setSampleRate (rate);
        wrapper->setStartTime (0.0);
        // Setup calls are cleared so each test's log starts with its own calls.
        log.clear();
    }

    Log log;
    RecordingEngine* inner;
    std::unique_ptr<SilenceSkippingEngineWrapper> wrapper;
};

// The inner engine's calls from its last start up to its next reset.
Log resumedPhrase (const Log& log)
{
    // Walks back to the last "start", then copies forward until a "reset" or the end of the log;
    // empty if no start was ever logged.
    for (auto i = log.size(); i-- > 0;)
        if (log[i] == "start")
        {
            Log phrase;
            for (auto j = i; j < log.size(); ++j)
            {
                if (log[j] == "reset")
                    break;
                phrase.push_back (log[j]);
            }
            return phrase;
        }
    return {};
}
} // namespace

TEST (SilenceSkippingEngineWrapperTest, ALongSilenceIsSkippedAndTheInnerEngineRestartsOneThresholdBeforeTheNextNote)
{
    Recorded r;
    auto& w = *r.wrapper;
    w.addPhoneme (noteSegment (0.5));
    w.addControlPoint (0.25, 300.0f, 0, 0, 0, 0, 0);
    w.addPhoneme (silence (5.0));
    // The 5 s silence reaches the inner engine only as a 1 s threshold followed by finish, which
    // closes it.
    EXPECT_EQ (r.log, (Log { "phoneme 0.5000 note", "point 0.2500", "phoneme 1.0000 silence", "finish" }));

    // Inside the silence: before the resume time it goes to the closed inner
    // engine, after it it waits for the resumed phrase.
    w.addControlPoint (2.0, 300.0f, 0, 0, 0, 0, 0);
    // The next note starts at 5.5 s, so the resume time is 4.5 s. The point at 4.8 and everything
    // after it are held, and the log's last entry is still the point at 2.0.
    w.addControlPoint (4.8, 300.0f, 0, 0, 0, 0, 0);
    w.addPhoneme (noteSegment (0.5));
    w.addControlPoint (5.7, 300.0f, 0, 0, 0, 0, 0);
    w.finishInput();
    EXPECT_EQ (r.log.back(), "point 2.0000");
    r.log.clear();

    Drain out;
    out.run (w, 6.5);

    // The inner engine restarts at 4.5 s (within one zero step of 4096), with
    // the threshold of silence first, then the note and the pending end of
    // input, then the held points on its own time line.
    EXPECT_EQ (resumedPhrase (r.log), (Log { "start", "phoneme 1.0000 silence", "phoneme 0.5000 note", "finish", "point 0.3000", "point 1.2000" }));
    // The held points 4.8 and 5.7 arrived as 0.3 and 1.2, their times less 4.5. The inner start
    // may fall anywhere in the first 4096-sample step, and resumedAt adds it to 4.5.
    EXPECT_GE (r.inner->lastStart, 0.0);
    EXPECT_LT (r.inner->lastStart, 4096.0 / rate);

    // The first note sounds, the skipped stretch is zeros, and the 1.0 returns only after
    // resumedAt.
    EXPECT_EQ (out.peak (0.0, 0.5), 1.0f);
    EXPECT_EQ (out.peak (0.52, 4.5), 0.0f);
    const auto resumedAt = 4.5 + r.inner->lastStart;
    EXPECT_EQ (out.peak (resumedAt + 0.001, 6.0), 1.0f);
    EXPECT_EQ (out.peak (resumedAt - 0.001, resumedAt - 0.0001), 0.0f);
    // After the end of input only zeros.
    EXPECT_EQ (out.peak (6.02, 6.5), 0.0f);
}

TEST (SilenceSkippingEngineWrapperTest, OnlySilencesLongerThanTwiceTheThresholdAreSkipped)
{
    struct Case
    {
        const char* name;
        LRS::PhonemeSegment segment;
        Log expected;
    };
    // Up to 2 s a silence passes whole. Beyond that only a 1 s threshold and finish go in, and a 5
    // s note is not cut. Infinite, NaN and negative durations reach the inner engine not at all.
    const Case cases[] = {
        { "exactly 2 s", silence (2.0), { "phoneme 2.0000 silence" } },
        { "just over 2 s", silence (2.0001), { "phoneme 1.0000 silence", "finish" } },
        { "a long note", noteSegment (5.0), { "phoneme 5.0000 note" } },
        { "zero length", silence (0.0), { "phoneme 0.0000 silence" } },
        { "infinite", silence (std::numeric_limits<double>::infinity()), {} },
        { "not a number", silence (std::numeric_limits<double>::quiet_NaN()), {} },
        { "negative", silence (-1.0), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recorded r;
        r.wrapper->addPhoneme (c.segment);
        EXPECT_EQ (r.log, c.expected);
    }
}

TEST (SilenceSkippingEngineWrapperTest, AfterTheEndOfInputEachStepYields4096Zeros)
{
    Recorded r;
    auto& w = *r.wrapper;
    w.addPhoneme (noteSegment (0.1));
    w.finishInput();
    Drain out;
    out.run (w, 0.3);
    EXPECT_EQ (out.peak (0.12, 0.3), 0.0f);

    // Once input is finished and drained, each render adds exactly 4096 available samples, and
    // reading them gives only zeros.
    for (int i = 0; i < 3; ++i)
    {
        const int before = w.getNumAvailableSamples();
        w.render();
        EXPECT_EQ (w.getNumAvailableSamples() - before, 4096);
    }
    juce::AudioBuffer<float> b (2, 4096);
    ASSERT_TRUE (w.readSamples (b));
    EXPECT_EQ (b.getMagnitude (0, 4096), 0.0f);
}

TEST (SilenceSkippingEngineWrapperTest, PitchAndAudioStayOnTheWrappersTimeLineAcrossASkip)
{
    auto wrapper = std::make_unique<SilenceSkippingEngineWrapper> (std::make_unique<LRS::DefaultToneSynthesisEngine>());
    auto& w = *wrapper;
    w.setSampleRate (rate);
    w.setStartTime (0.0);
    w.addPhoneme (noteSegment (0.5));
    w.addPhoneme (silence (5.0));
    w.addPhoneme (noteSegment (0.5));
    // 5.4 and 5.9 fall inside the second note, which comes after the skipped silence.
    for (const double t : { 0.0, 5.4, 5.9 })
        w.addControlPoint (t, 300.0f, 0, 0, 0, 0, 0);
    w.finishInput();

    Drain out;
    out.run (w, 6.3);

    ASSERT_FALSE (out.pitch.empty());
    bool sawSecondNote = false;
    for (size_t i = 0; i < out.pitch.size(); ++i)
    {
        const auto t = out.pitch[i].time;
        // No pitch point may land in the skipped silence, and times must rise strictly, so the
        // resume never steps time backwards.
        EXPECT_TRUE ((t > 0.0 && t <= 0.5) || (t >= 5.5 && t <= 6.0)) << t;
        if (i > 0)
        {
            EXPECT_GT (t, out.pitch[i - 1].time);
        }
        if (t >= 5.5)
        {
            sawSecondNote = true;
            // Where the point says the tone is, the output has it.
            EXPECT_GT (out.peak (t - 0.003, t + 0.003), 0.0f) << t;
        }
    }
    EXPECT_TRUE (sawSecondNote);

    // The second note's first sound lies at 5.5 s on the output, to a sample.
    size_t firstSound = (size_t) (0.6 * rate);
    // The search starts at 0.6 s, past the first note, for the first nonzero sample; it must fall
    // within two samples of 5.5 s.
    while (firstSound < out.samples.size() && out.samples[firstSound] == 0.0f)
        ++firstSound;
    EXPECT_NEAR ((double) firstSound, 5.5 * rate, 2.0);
}

TEST (SilenceSkippingEngineWrapperTest, NonFiniteInputLeavesTheOutputFinite)
{
    auto w = std::make_unique<SilenceSkippingEngineWrapper> (std::make_unique<LRS::DefaultToneSynthesisEngine>());
    w->setSampleRate (rate);
    w->setStartTime (0.0);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    w->addPhoneme (noteSegment (0.5));
    // A NaN pitch, then NaN and infinite times, then infinite silence and note durations.
    w->addControlPoint (0.1, nan, 0, 0, 0, 0, 0);
    w->addControlPoint (std::numeric_limits<double>::quiet_NaN(), 300.0f, 0, 0, 0, 0, 0);
    w->addControlPoint (std::numeric_limits<double>::infinity(), 300.0f, 0, 0, 0, 0, 0);
    w->addPhoneme (silence (std::numeric_limits<double>::infinity()));
    w->addPhoneme (noteSegment (std::numeric_limits<double>::infinity()));
    w->addPhoneme (noteSegment (0.5));
    w->finishInput();

    Drain out;
    out.run (*w, 1.2);
    for (const auto s : out.samples)
        ASSERT_TRUE (std::isfinite (s));
    for (const auto& p : out.pitch)
        ASSERT_TRUE (std::isfinite (p.value) && std::isfinite (p.time));
    // The infinite segments moved nothing: the second note follows the first.
    EXPECT_GT (out.peak (0.6, 0.9), 0.0f);
}

// The copy the wrapper holds owns its own note; run under AddressSanitizer.
TEST (SilenceSkippingEngineWrapperTest, HeldSegmentsOutliveTheirOriginalNotes)
{
    Recorded r;
    auto& w = *r.wrapper;
    w.addPhoneme (noteSegment (0.2));
    // A 3 s silence exceeds the 2 s limit, so the note after it is held in the wrapper until the
    // resume.
    w.addPhoneme (silence (3.0));
    {
        auto note = std::make_unique<Note>();
        note->lyrics = "-";
        LRS::PhonemeSegment segment (0.4, "a", note.get());
        w.addPhoneme (segment);
        // The original note is destroyed before the held segment is replayed; a copy of the
        // segment must still have a separate note that reads "-".
        note.reset();
        LRS::PhonemeSegment copy (segment);
        ASSERT_NE (copy.note, nullptr);
        EXPECT_NE (copy.note.get(), segment.note.get());
        EXPECT_EQ (copy.note->lyrics, "-");
    }
    w.finishInput();
    Drain out;
    out.run (w, 3.8);
    EXPECT_EQ (resumedPhrase (r.log), (Log { "start", "phoneme 1.0000 silence", "phoneme 0.4000 note", "finish" }));
}

// The second long silence arrives while the first is skipped, so it starts
// its skip during the resume.
TEST (SilenceSkippingEngineWrapperTest, ASecondLongSilenceIsSkippedFromTheResumedPhrase)
{
    Recorded r;
    auto& w = *r.wrapper;
    w.addPhoneme (noteSegment (0.5));
    w.addPhoneme (silence (5.0));
    w.addPhoneme (noteSegment (0.5));
    w.addPhoneme (silence (5.0));
    w.addPhoneme (noteSegment (0.5));
    w.finishInput();
    r.log.clear();

    Drain out;
    // Run to 5 s: the resume at 4.5 s replays the second 5 s silence, which again sends only a 1 s
    // threshold and finish.
    out.run (w, 5.0);
    EXPECT_EQ (resumedPhrase (r.log), (Log { "start", "phoneme 1.0000 silence", "phoneme 0.5000 note", "phoneme 1.0000 silence", "finish" }));
    const auto firstResume = 4.5 + r.inner->lastStart;

    out.run (w, 11.5);
    EXPECT_EQ (resumedPhrase (r.log), (Log { "start", "phoneme 1.0000 silence", "phoneme 0.5000 note", "finish" }));
    // The second silence runs from 6.0 to 11.0 s, so the next note starts at 11.0 and the resume
    // at 10.0 s.
    const auto secondResume = 10.0 + r.inner->lastStart;
    EXPECT_LT (r.inner->lastStart, 4096.0 / rate);

    EXPECT_EQ (out.peak (0.52, 4.5), 0.0f);
    EXPECT_EQ (out.peak (firstResume + 0.001, 6.0), 1.0f);
    EXPECT_EQ (out.peak (6.02, 10.0), 0.0f);
    EXPECT_EQ (out.peak (secondResume + 0.001, 11.5), 1.0f);
}
