/*
 * Tests how PlaybackModel drives its PlaybackTransport over a FakePlaybackSource, with audio
 * blocks pulled by hand or by a helper thread acting as the device. TestRoot places the model as
 * its child of kind 3 at index 0, so the model's messages carry a real path, and Recorder, a
 * top-level listener, turns each message from that path into an Ev and anything else into a '?'
 * entry. Rig bundles the source, root, recorder and a prepared transport. A test calls model
 * methods, pulls blocks, calls tick so the model reads the transport's position, and then compares
 * the logged events, status, playhead and the positions set on the source. Status 2 is the
 * not-playing state every stop and pause leads to.
 */
#include "Application/PlaybackModel.h"
#include "FakePlaybackSource.h"
#include "Model/TopLevelMessageListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
// Used for both prepareToPlay and every pulled block, so one block advances a 44.1 kHz source by
// 512 samples, about 11.6 ms.
constexpr int blockSize = 512;
constexpr double deviceRate = 44100.0;

// One event of the model: 'm' for a playhead move (seconds, committed flag),
// 's' for a status change (status in `value`).
struct Ev
{
    char type;
    double seconds;
    int value;

    // Exact double comparison is intended: the expected seconds are the same values the model
    // computes or was given.
    bool operator== (const Ev& other) const
    {
        return type == other.type && seconds == other.seconds && value == other.value;
    }
};

// The committed flag is stored in value as 1 or 0, so moved(2.0, true) equals an event built from
// the model's own fields.
Ev moved (double seconds, bool committed) { return { 'm', seconds, committed ? 1 : 0 }; }
Ev status (int s) { return { 's', 0.0, s }; }

// Lets googletest print Ev values readably when a log comparison fails.
void PrintTo (const Ev& e, std::ostream* os)
{
    if (e.type == 'm')
        *os << "moved(" << e.seconds << ", " << (e.value != 0 ? "true" : "false") << ")";
    else if (e.type == 's')
        *os << "status(" << e.value << ")";
    else
        *os << "foreign event";
}

using Log = std::vector<Ev>;

// Stands in for the application model: the playback model is its child of
// kind 3, index 0, so the events carry a real path.
class TestRoot : public TopLevelObject
{
public:
    TestRoot() { model.setParent (this); }

    juce::int32 getIndexOfChild (const NestedObject* child) const override { return child == &model ? 0 : -1; }
    juce::int32 getChildKind (const NestedObject* child) const override { return child == &model ? 3 : -1; }
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        // getChild is const but must hand out a mutable child, hence the const_cast on the owned
        // model.
        return index == 0 && kind == 3 ? const_cast<PlaybackModel*> (&model) : nullptr;
    }

    PlaybackModel model;
};

class Recorder : public TopLevelMessageListener
{
public:
    Recorder (const TestRoot& r)
        : TopLevelMessageListener (2)
        , root (r) {}

    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        // An event counts only if its path is valid, starts at this root's id, and is two levels
        // deep with index 0 and kind 3 at the first level, the model's place under TestRoot.
        const bool fromModel = path.valid && path.getOutermostIndex() == root.id && path.indices.size() == 2
                               && path.indices[0] == 0 && path.kinds[0] == 3;
        if (auto* m = dynamic_cast<PlaybackModel::EventPlayheadMoved*> (event); m != nullptr && fromModel)
            log.push_back (moved (m->position, m->committed));
        else if (auto* s = dynamic_cast<PlaybackModel::EventStatusChanged*> (event); s != nullptr && fromModel)
            log.push_back (status (s->status));
        else
            log.push_back ({ '?', 0.0, 0 });
    }

    const TestRoot& root;
    Log log;
};

// The transport's stop waits until the audio side has played one more
// (faded) block. Calls that may stop it run while a stand-in device pulls
// blocks, but only once the transport no longer plays, so the positions the
// test reads while playing stay its own.
void whileDeviceRuns (PlaybackTransport& transport, const std::function<void()>& call)
{
    std::atomic<bool> done { false };
    // The lambda captures by reference; joining before returning keeps done and transport in scope
    // for the thread's whole life.
    std::thread device ([&transport, &done] {
        juce::AudioBuffer<float> deviceBuffer (2, blockSize);
        while (! done)
        {
            if (! transport.isPlaying())
                transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&deviceBuffer, 0, blockSize));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    // The call runs on the calling thread while the device polls every 200 microseconds; done is
    // set only after the call returns, so a stop waiting for its faded block can be served.
    call();
    done = true;
    device.join();
}

// A model under a stand-in root, a recorder of its events, a prepared
// transport and a one-minute source at 44.1 kHz. The audio side is driven
// by hand.
struct Rig
{
    // The source length is in samples: 44100 * 60 is one minute at the default rate.
    explicit Rig (juce::int64 sourceLength = 44100 * 60, int sourceRate = 44100)
        : source (sourceLength, sourceRate)
    {
        transport().prepareToPlay (blockSize, deviceRate);
    }

    ~Rig() { transport().releaseResources(); }

    PlaybackModel& model() { return root.model; }
    PlaybackTransport& transport() { return root.model.getTransport(); }

    // Swapping with an empty log hands back every event so far and clears the recorder.
    Log takeLog()
    {
        Log l;
        std::swap (l, recorder.log);
        return l;
    }

    void pull (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
            transport().getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
    }

    // The target is in source samples, for example 5.0 s at 44100 Hz gives 220500. The cap of a
    // million pulls ends the loop even if the source stops advancing.
    void pullUntilSourceAt (double seconds)
    {
        const auto target = (juce::int64) (seconds * source.getSourceSampleRate());
        for (int i = 0; i < 1000000 && source.getNextReadPosition() < target; ++i)
            pull();
    }

    void withDevice (const std::function<void()>& call) { whileDeviceRuns (transport(), call); }

    // Declared first so it outlives the model: the transport still holds it
    // when a test ends while playing.
    FakePlaybackSource source;
    TestRoot root;
    Recorder recorder { root };
    juce::AudioBuffer<float> buffer { 2, blockSize };
};
} // namespace

// Without a source every call is a no-op: the status stays 2, the playhead 0, and no event is
// sent, not even for the invalid range.
TEST (PlaybackModelTest, WithoutASourceNothingPlaysAndNothingIsSent)
{
    Rig rig;
    auto& m = rig.model();
    m.setPlayRange (1.0, 0.0);
    m.play (0);
    m.play (1);
    m.pause();
    m.stop();
    m.seekToEnd();
    m.tick();

    EXPECT_EQ (m.getStatus(), 2);
    EXPECT_FALSE (rig.transport().isPlaying());
    EXPECT_EQ (m.getPlayhead(), 0.0);
    EXPECT_EQ (rig.takeLog(), Log {});
}

TEST (PlaybackModelTest, SeeksClampTheTargetAndCommitOnlyWhenAsked)
{
    struct Case
    {
        double target;
        bool commit;
        double expected;
    };
    // Negative, NaN and infinite targets all clamp to 0. Each seek sends exactly one move,
    // carrying the commit flag it was given.
    const Case cases[] = {
        { -3.0, true, 0.0 },
        { 1.5, true, 1.5 },
        { std::numeric_limits<double>::quiet_NaN(), true, 0.0 },
        { std::numeric_limits<double>::infinity(), true, 0.0 },
        { -2.0, false, 0.0 },
        { 2.5, false, 2.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        Rig rig;
        rig.model().setSource (&rig.source);
        rig.model().seek (c.target, c.commit);
        EXPECT_EQ (rig.takeLog(), (Log { moved (c.expected, c.commit) }));
        EXPECT_EQ (rig.model().getPlayhead(), c.expected);
    }
}

TEST (PlaybackModelTest, APendingSeekLeavesTheTransportUntilACommittedSeek)
{
    Rig rig;
    auto& m = rig.model();
    m.setSource (&rig.source);
    m.play (0);
    rig.pull (20);
    const auto setBefore = rig.source.lastSetPosition.load();
    const auto positionBefore = rig.source.getNextReadPosition();
    rig.takeLog();

    // An uncommitted seek moves the stored playhead and announces it, but does not reposition the
    // source: its last set position stays put, it keeps reading forward, and the pulled blocks do
    // not overwrite the pending playhead.
    m.seek (3.0, false);
    EXPECT_EQ (m.getPlayhead(), 3.0);
    EXPECT_EQ (rig.takeLog(), (Log { moved (3.0, false) }));
    rig.pull (5);
    EXPECT_EQ (rig.source.lastSetPosition.load(), setBefore);
    EXPECT_GT (rig.source.getNextReadPosition(), positionBefore);
    EXPECT_EQ (m.getPlayhead(), 3.0);

    // Committing repositions the source to 3 * 44100 = 132300 samples, and from then on pulled
    // blocks advance the playhead again.
    m.seek (3.0, true);
    EXPECT_EQ (rig.source.lastSetPosition.load(), 3 * 44100);
    EXPECT_EQ (rig.takeLog(), (Log { moved (3.0, true) }));
    rig.pull();
    EXPECT_GT (m.getPlayhead(), 3.0);
}

TEST (PlaybackModelTest, PauseAndStopLeaveAPendingSeekInPlace)
{
    for (const bool useStop : { false, true })
    {
        SCOPED_TRACE (useStop ? "stop" : "pause");
        Rig rig;
        auto& m = rig.model();
        m.setSource (&rig.source);
        m.play (0);
        m.seek (4.0, false);
        // Even stop, which otherwise returns to the range start, leaves the pending 4.0 in place.
        rig.withDevice ([&] { useStop ? m.stop() : m.pause(); });

        EXPECT_EQ (m.getStatus(), 2);
        EXPECT_EQ (m.getPlayhead(), 4.0);
        m.seek (1.0, true);
        EXPECT_EQ (m.getPlayhead(), 1.0);
    }
}

TEST (PlaybackModelTest, TheRangeEndStopsPlayingAndLoopsLooping)
{
    struct Case
    {
        int status;
        Log atRangeEnd;
        int statusAfter;
    };
    // Play once (0) at the range end sends a move to 2.0, status 2, then a second move to 2.0.
    // Loop (1) only jumps back and keeps playing. Both reset the source to 2 * 44100 = 88200.
    const Case cases[] = {
        { 0, { moved (2.0, true), status (2), moved (2.0, true) }, 2 },
        { 1, { moved (2.0, true) }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        Rig rig;
        auto& m = rig.model();
        m.setSource (&rig.source);
        m.setPlayRange (2.0, 5.0);
        m.seek (4.9, true);
        m.play (c.status);
        // 4.9 s is 216090 samples, 0.1 s before the end at 5.0.
        EXPECT_EQ (rig.source.lastSetPosition.load(), (juce::int64) (4.9 * 44100.0));

        rig.pull();
        rig.takeLog();
        // One block plays from 4.9 s to about 4.9116 s, so tick reports a committed position still
        // below the end.
        m.tick();
        const auto before = m.getPlayhead();
        EXPECT_LT (before, 5.0);
        EXPECT_EQ (rig.takeLog(), (Log { moved (before, true) }));

        rig.pullUntilSourceAt (5.0);
        rig.withDevice ([&] { m.tick(); });

        EXPECT_EQ (rig.takeLog(), c.atRangeEnd);
        EXPECT_EQ (rig.source.lastSetPosition.load(), 2 * 44100);
        EXPECT_EQ (m.getStatus(), c.statusAfter);

        if (c.statusAfter == 1)
        {
            rig.pull();
            // After one looped block the playhead is about 2.0 + 512 / 44100, roughly 2.0116,
            // which is inside (2.0, 2.1).
            EXPECT_GT (m.getPlayhead(), 2.0);
            EXPECT_LT (m.getPlayhead(), 2.1);
            EXPECT_TRUE (rig.transport().isPlaying());
        }
        else
        {
            EXPECT_EQ (m.getPlayhead(), 2.0);
            EXPECT_FALSE (rig.transport().isPlaying());
        }
    }
}

// Stop returns to the range start (0 without a range) and says so after the
// status; pause stays where the source was and only changes the status.
TEST (PlaybackModelTest, StopReturnsToTheRangeStartPauseStaysWherePlaybackWas)
{
    for (const bool useStop : { true, false })
    {
        SCOPED_TRACE (useStop ? "stop" : "pause");
        Rig rig;
        auto& m = rig.model();
        m.setSource (&rig.source);
        m.seek (12.0, true);
        m.play (0);
        EXPECT_EQ (rig.source.lastSetPosition.load(), 12 * 44100);
        rig.pull (10);
        // Taken before stopping; pause must keep exactly this position, which is about 12 s plus
        // ten blocks.
        const double where = (double) rig.source.getNextReadPosition() / 44100.0;
        rig.takeLog();

        rig.withDevice ([&] { useStop ? m.stop() : m.pause(); });

        const double expected = useStop ? 0.0 : where;
        EXPECT_EQ (m.getPlayhead(), expected);
        EXPECT_EQ (rig.takeLog(), useStop ? (Log { status (2), moved (0.0, true) }) : (Log { status (2) }));
        EXPECT_FALSE (rig.transport().isPlaying());

        // Playing again starts from there.
        m.play (0);
        // Replay sets the source to 0 after a stop and to the paused position after a pause.
        EXPECT_EQ (rig.source.lastSetPosition.load(), (juce::int64) (expected * 44100.0));
        rig.withDevice ([&] { m.stop(); });
    }
}

TEST (PlaybackModelTest, PlayWhilePlayingJumpsBackAndChangesOnlyTheMode)
{
    struct Case
    {
        int second;
        Log expected;
        int statusAfter;
    };
    // A second play always jumps back to the range start at 1.5 (66150 samples). Only a different
    // mode adds a status event, after the move.
    const Case cases[] = {
        { 0, { moved (1.5, true) }, 0 },
        { 1, { moved (1.5, true), status (1) }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.second);
        Rig rig;
        auto& m = rig.model();
        m.setSource (&rig.source);
        m.setPlayRange (1.5, 0.0);
        m.play (0);
        rig.pull (40);
        rig.takeLog();

        m.play (c.second);
        EXPECT_EQ (rig.takeLog(), c.expected);
        EXPECT_EQ (m.getStatus(), c.statusAfter);
        EXPECT_EQ (rig.source.lastSetPosition.load(), (juce::int64) (1.5 * 44100.0));
        EXPECT_TRUE (rig.transport().isPlaying());
        rig.withDevice ([&] { m.stop(); });
    }
}

TEST (PlaybackModelTest, SeekToEndGoesToTheRangeEndOrTheSourceEnd)
{
    struct Case
    {
        const char* name;
        bool withSource;
        int sourceRate;
        double rangeStart, rangeEnd;
        Log expected;
    };
    // A range counts when its end is above its start and non-zero, and then it is used even
    // without a source. Otherwise the source's end is used: 441000 / 44100 = 10 s and 441000 /
    // 22050 = 20 s. A rate of 0, or no source and no range, sends nothing.
    const Case cases[] = {
        { "no range", true, 44100, 0.0, 0.0, { moved (10.0, true) } },
        { "range", true, 44100, 2.0, 5.0, { moved (5.0, true) } },
        { "range without source", false, 44100, 2.0, 5.0, { moved (5.0, true) } },
        { "end before start", true, 44100, 5.0, 2.0, { moved (10.0, true) } },
        { "open range", true, 44100, 2.0, 0.0, { moved (10.0, true) } },
        { "source at 22.05 kHz", true, 22050, 0.0, 0.0, { moved (20.0, true) } },
        { "source rate 0", true, 0, 0.0, 0.0, {} },
        { "no source, no range", false, 44100, 0.0, 0.0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (441000, c.sourceRate);
        auto& m = rig.model();
        if (c.withSource)
            m.setSource (&rig.source);
        m.setPlayRange (c.rangeStart, c.rangeEnd);
        m.seekToEnd();
        EXPECT_EQ (rig.takeLog(), c.expected);
        if (c.withSource && ! c.expected.empty())
        {
            // The playhead is checked only with a source attached; the range-only case is checked
            // only by its event.
            EXPECT_EQ (m.getPlayhead(), c.expected.back().seconds);
        }
    }
}

TEST (PlaybackModelTest, ASourceThatRunsOutPausesAtItsEnd)
{
    Rig rig (44100, 44100);
    auto& m = rig.model();
    m.setSource (&rig.source);
    m.play (0);
    // The one-second source runs dry and the transport stops on its own; the cap bounds the loop.
    for (int i = 0; i < 1000 && rig.transport().isPlaying(); ++i)
        rig.pull();
    ASSERT_FALSE (rig.transport().isPlaying());
    const double end = (double) rig.source.getNextReadPosition() / 44100.0;
    rig.takeLog();

    rig.withDevice ([&] { m.tick(); });

    // Here the move comes before the status change, the reverse of an explicit stop.
    EXPECT_EQ (rig.takeLog(), (Log { moved (end, true), status (2) }));
    EXPECT_EQ (m.getStatus(), 2);
    EXPECT_EQ (m.getPlayhead(), end);
    EXPECT_GE (end, 1.0);
    // The end lies within two blocks past 1 s: below 1.0 + 1024 / 44100, about 1.0232 s.
    EXPECT_LT (end, 1.0 + 2.0 * blockSize / 44100.0);
}

TEST (PlaybackModelTest, ASourceRateOfZeroGivesAFinitePlayhead)
{
    Rig rig (441000, 0);
    auto& m = rig.model();
    m.setSource (&rig.source);
    m.seek (1.0, true);
    m.play (0);
    rig.pull (10);
    EXPECT_TRUE (std::isfinite (m.getPlayhead()));
    m.tick();
    EXPECT_TRUE (std::isfinite (m.getPlayhead()));
    rig.withDevice ([&] { m.pause(); });
    EXPECT_TRUE (std::isfinite (m.getPlayhead()));
    for (const auto& e : rig.takeLog())
        EXPECT_TRUE (std::isfinite (e.seconds));
}

TEST (PlaybackModelTest, ANegativeRangeStartNeverMovesTheTransportBeforeSampleZero)
{
    Rig rig;
    auto& m = rig.model();
    m.setSource (&rig.source);
    // The start of -1 is a valid open range, so stop returns the playhead to -1 while the
    // transport is only ever set to sample 0 or later.
    m.setPlayRange (-1.0, 0.0);
    m.seek (3.0, true);
    m.play (0);
    rig.pull (10);
    rig.withDevice ([&] { m.stop(); });

    // The stored playhead keeps the range start as it was set.
    EXPECT_EQ (m.getPlayhead(), -1.0);
    m.play (0);
    EXPECT_EQ (rig.source.lastSetPosition.load(), 0);
    EXPECT_GE (rig.source.lowestSetPosition.load(), 0);
    rig.pull();
    EXPECT_GE (m.getPlayhead(), 0.0);
    rig.withDevice ([&] { m.stop(); });
    EXPECT_GE (rig.source.lowestSetPosition.load(), 0);

    m.seekToBeginning();
    // seekToBeginning goes to 0, not to the negative range start.
    EXPECT_EQ (m.getPlayhead(), 0.0);
}

TEST (PlaybackModelTest, ARangeThatIsNotANumberIsIgnored)
{
    Rig rig;
    auto& m = rig.model();
    m.setPlayRange (2.0, 5.0);
    // A non-finite value in either half rejects the whole call, so the finite other half is not
    // applied either and 2 to 5 stays.
    m.setPlayRange (std::numeric_limits<double>::quiet_NaN(), 4.0);
    m.setPlayRange (1.0, std::numeric_limits<double>::infinity());
    EXPECT_EQ (m.getPlayRangeStart(), 2.0);
    EXPECT_EQ (m.getPlayRangeEnd(), 5.0);
}

TEST (PlaybackModelTest, TheSpaceBarPlaysPausesAndWithControlStops)
{
    struct Step
    {
        juce::KeyPress key;
        bool answer;
        int statusAfter;
    };
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    const juce::KeyPress controlSpace (juce::KeyPress::spaceKey, juce::ModifierKeys::commandModifier, 0);
    // Each step gives a key and the expected handled flag and status. Space toggles between
    // playing (0) and status 2, command-modified space stops, and another key is not handled and
    // leaves the status as it was.
    const Step steps[] = {
        { juce::KeyPress ('a'), false, 2 },
        { space, true, 0 },
        { juce::KeyPress ('a'), false, 0 },
        { space, true, 2 },
        { space, true, 0 },
        { controlSpace, true, 2 },
    };

    Rig rig;
    auto& m = rig.model();
    m.setSource (&rig.source);
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.key.getTextDescription());
        bool answer = false;
        // Run with the device thread because a space that stops playback waits for one more block.
        rig.withDevice ([&] { answer = m.handleKeyPress (s.key); });
        EXPECT_EQ (answer, s.answer);
        EXPECT_EQ (m.getStatus(), s.statusAfter);
        rig.pull (3);
    }
}

// Run under ThreadSanitizer: the message thread follows the playhead while
// the audio thread pulls blocks.
TEST (PlaybackModelTest, ThePlayheadCanBeFollowedWhileTheAudioThreadPulls)
{
    Rig rig;
    auto& m = rig.model();
    m.setSource (&rig.source);
    m.play (0);

    std::atomic<bool> done { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, blockSize);
        // 2000 blocks of 512 samples are about 23.2 s of audio, well inside the one-minute source,
        // so the end is never reached.
        for (int i = 0; i < 2000; ++i)
            rig.transport().getNextAudioBlock (juce::AudioSourceChannelInfo (&b, 0, blockSize));
        done = true;
    });

    double previous = 0.0;
    bool forward = true;
    while (! done)
    {
        const auto p = m.getPlayhead();
        // Once any read is non-finite or goes backwards, forward stays false for the rest of the
        // loop.
        forward = forward && std::isfinite (p) && p >= previous;
        previous = p;
        m.tick();
    }
    audio.join();
    EXPECT_TRUE (forward);
    rig.withDevice ([&] { m.stop(); });
}
