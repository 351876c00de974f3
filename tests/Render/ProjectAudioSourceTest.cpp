/*
 * Tests the live and blocking project audio sources that a ProjectManager exposes over a rendering
 * scheduler. Each test builds a SourceSetup, which holds a project of tracks with six staggered
 * notes each, a scheduler with a chosen thread count, and a manager over both. renderAll waits
 * until every group's chunks are rendered and no jobs are active. The live source is then prepared
 * and pulled in small callbacks, and the tests check for silence, the size of the read-ahead
 * queue, the read position, and samples against the group output buffers mixed by a reference
 * OutputMixer. A thread count of zero means nothing ever renders, which is used to test waiting
 * and shutdown.
 */
#include "Render/ProjectAudioSource.h"
#include "JobTestSupport.h"
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/BlockingProjectAudioSource.h"
#include "Render/GroupManager.h"
#include "Render/ProjectManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

using jobtest::eventually;
using jobtest::Freezer;

namespace
{
constexpr Blick::Time q = Blick::perQuarter; // 0.5 s at 120 bpm: one block
// 22050 samples is 0.5 s at the 44100 Hz rate every test prepares with, so one block spans exactly
// one q.
constexpr int blockSize = 22050;

struct SourceSetup
{
    explicit SourceSetup (int threads = 2, int tracks = 2)
        : scheduler (std::make_unique<LRS::Scheduler> (threads))
    {
        // The project may start with a different track count, so tracks are added or removed until
        // exactly tracks remain.
        while (project.getNumTracks() < tracks)
            project.addTrack (std::make_unique<Track>(), -1, false);
        while (project.getNumTracks() > tracks)
            project.removeTrack (project.getNumTracks() - 1, false);
        for (int t = 0; t < tracks; ++t)
            for (int i = 0; i < 6; ++i)
            {
                auto n = std::make_unique<Note>();
                // Note i of track t starts at (2i + t) quarters, so the tracks alternate: with two
                // tracks, track 0 sounds in blocks 0, 2, …, 10 and track 1 in blocks 1, 3, …, 11.
                n->onset = (2 * i + t) * q;
                n->duration = q;
                n->pitch = 60 + 2 * i + t;
                n->lyrics = "la";
                project.getTrack (t)->mainGroup.addNote (std::move (n), -1, false);
            }
        manager = std::make_unique<LRS::ProjectManager> (*scheduler, project, LiveRenderConfig {});
    }

    ~SourceSetup()
    {
        // The manager was constructed on the scheduler, so it goes first; this is the same order
        // member destruction would use, made explicit.
        manager.reset();
        scheduler.reset();
    }

    // The reference dynamic_cast throws std::bad_cast if the manager's source is not a
    // ProjectAudioSource.
    LRS::ProjectAudioSource& source() { return dynamic_cast<LRS::ProjectAudioSource&> (manager->getProjectAudioSource()); }

    bool renderAll()
    {
        return eventually ([this] {
            // Group indices are walked until getGroupManager returns null; every chunk below the
            // dirty-chunk count must be rendered before active jobs are even checked.
            for (int t = 0; t < manager->getNumTrackManagers(); ++t)
                for (int g = 0; auto* m = manager->getGroupManager (t, g); ++g)
                    for (int i = 0; i < m->getDirtyChunks().size(); ++i)
                        if (! m->isChunkRendered (i))
                            return false;
            return manager->countActiveJobs() == 0;
        });
    }

    juce::AudioBuffer<float> pull (int n, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, n);
        source().getNextAudioBlock ({ &b, 0, n });
        return b;
    }

    Project project;
    std::unique_ptr<LRS::Scheduler> scheduler;
    std::unique_ptr<LRS::ProjectManager> manager;
};

// Takes the largest magnitude over all channels in [from, to), where a negative to means the
// buffer end; for example, peak (crossing, 50) covers samples 50 to 440.
float peak (const juce::AudioBuffer<float>& b, int from = 0, int to = -1)
{
    float m = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        m = std::max (m, b.getMagnitude (c, from, (to < 0 ? b.getNumSamples() : to) - from));
    return m;
}
} // namespace

TEST (ProjectAudioSourceTest, Playback)
{
    struct Case
    {
        const char* name;
        int threads, tracks;
        std::function<void (SourceSetup&)> run;
    };
    const std::vector<Case> cases {
        { "playing from a position not rendered yet: silence, an empty ready queue and a position that does not move", 0, 2,
          [] (SourceSetup& s) {
              auto& src = s.source();
              // 441-sample callbacks are 10 ms at 44100 Hz.
              src.prepareToPlay (441, 44100);
              for (int call = 0; call < 20; ++call)
              {
                  EXPECT_EQ (peak (s.pull (441)), 0.0f);
                  // Running the message loop between pulls lets queued work proceed; with zero
                  // threads nothing renders, so the position must stay at 0.
                  juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
              }
              EXPECT_EQ (src.getNextReadPosition(), 0);
              EXPECT_EQ (src.getNumReadyBlocks(), 0);
          } },
        { "a callback crossing into a block not ready yet is silent after the boundary, and the position stops there", 2, 2,
          [] (SourceSetup& s) {
              ASSERT_TRUE (s.renderAll());
              Freezer frozen (*s.scheduler);
              // This invalidation leaves block 0 readable but not block 1, so exactly one block
              // becomes ready while the scheduler is frozen.
              s.manager->getGroupManager (0, 0)->invalidate (0.5, 1.0);
              auto& src = s.source();
              src.prepareToPlay (441, 44100);
              ASSERT_TRUE (eventually ([&] { return src.getNumReadyBlocks() == 1; }));
              // 50 samples of block 0 remain, so the next 441-sample pull plays those 50 and must
              // be silent for its last 391, stopping at blockSize.
              s.pull (blockSize - 50);
              const auto crossing = s.pull (441);
              EXPECT_EQ (src.getNextReadPosition(), blockSize);
              EXPECT_EQ (peak (crossing, 50), 0.0f);
              EXPECT_EQ (peak (s.pull (441)), 0.0f);
              EXPECT_EQ (src.getNextReadPosition(), blockSize);
              frozen.release();
              EXPECT_TRUE (eventually ([&] { return src.getNumReadyBlocks() >= 1; }));
              s.pull (441);
              // Once block 1 is ready, one pull advances the position from 22050 to 22491.
              EXPECT_EQ (src.getNextReadPosition(), blockSize + 441);
          } },
        { "at most three blocks are read ahead; seeking to the current position keeps them", 2, 2,
          [] (SourceSetup& s) {
              ASSERT_TRUE (s.renderAll());
              auto& src = s.source();
              src.prepareToPlay (441, 44100);
              ASSERT_TRUE (eventually ([&] { return src.getNumReadyBlocks() == 3; }));
              for (int i = 0; i < 30; ++i)
              {
                  juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
                  EXPECT_LE (src.getNumReadyBlocks(), 3);
              }
              // A seek to the current position must keep the queue, while a seek into block 5
              // drops it, leaving at most one block that may already be reloaded.
              src.setNextReadPosition (src.getNextReadPosition());
              EXPECT_EQ (src.getNumReadyBlocks(), 3);
              src.setNextReadPosition (5 * blockSize + 7);
              EXPECT_LE (src.getNumReadyBlocks(), 1);
          } },
        { "a project with no tracks: length 0 and silence", 2, 0,
          [] (SourceSetup& s) {
              auto& src = s.source();
              src.prepareToPlay (441, 44100);
              EXPECT_EQ (src.getTotalLength(), 0);
              for (int call = 0; call < 10; ++call)
                  EXPECT_EQ (peak (s.pull (441)), 0.0f);
          } },
        { "readBlock past a group's chunk count does not wait for that group", 0, 2,
          [] (SourceSetup& s) {
              auto& src = s.source();
              int waits = 0;
              // Three blocks past the total length are beyond every group's chunks, so readBlock
              // must return a block without invoking the wait callback.
              const int beyond = src.getTotalLengthInBlocks() + 3;
              EXPECT_NE (src.readBlock (beyond, [&waits] { ++waits; return true; }), nullptr);
              EXPECT_EQ (waits, 0);
              // Block 0 is unrendered, so the callback runs once and the read still yields null.
              EXPECT_EQ (src.readBlock (0, [&waits] { ++waits; return true; }), nullptr) << "nothing is rendered";
              EXPECT_EQ (waits, 1);
          } },
        { "releasing an unprepared source does nothing", 0, 1,
          [] (SourceSetup& s) {
              auto& src = s.source();
              // No prepareToPlay comes first, so release must leave the position set here
              // untouched.
              src.setNextReadPosition (1000);
              src.releaseResources();
              EXPECT_EQ (src.getNextReadPosition(), 1000);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh setup with its own thread and track count.
        SourceSetup s (c.threads, c.tracks);
        c.run (s);
    }
}

TEST (ProjectAudioSourceTest, PulledSamplesEqualTheGroupBuffersMixedWithTheTrackSettings)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 1 ? "mono: pan is ignored" : "stereo");
        SourceSetup s (2, 2);
        // Track 0 is attenuated and panned half left, and track 1 is panned hard right, so the mix
        // differs from a plain sum.
        s.project.getTrack (0)->mixer.gain = -6.0;
        s.project.getTrack (0)->mixer.pan = -0.5;
        s.project.getTrack (1)->mixer.pan = 1.0;
        ASSERT_TRUE (s.renderAll());
        auto& src = s.source();
        // The source's mixer is synced after the settings change, so it mixes with them.
        src.getMixer().syncFromProject (s.project, true);
        src.prepareToPlay (441, 44100);

        // The expected mix: every group's block summed per track, mixed by
        // a mixer of the same settings.
        LRS::OutputMixer reference (LRS::ChannelLayout::monoTwoPartsPerTrack);
        reference.syncFromProject (s.project, true);
        const auto expectedBlock = [&] (int b) {
            // Channel 2t + j holds part j of track t, the input layout the reference mixer is
            // built for.
            juce::AudioBuffer<float> tracks (4, blockSize);
            tracks.clear();
            for (int t = 0; t < 2; ++t)
            {
                const auto block = s.manager->getGroupManager (t, 0)->getOutputBuffer()->readBlockLocked (b);
                // The bound on the block's own channel count copies nothing from a block with no
                // channels.
                for (int j = 0; j < 2 && j < block->audio.getNumChannels(); ++j)
                    tracks.addFrom (2 * t + j, 0, block->audio, j, 0, blockSize);
            }
            juce::AudioBuffer<float> out (channels, blockSize);
            out.clear();
            reference.mix (out, tracks, 0, 0, blockSize, channels == 1 ? LRS::ChannelLayout::monoMix : LRS::ChannelLayout::stereoMix);
            return out;
        };

        // 2 * 22050 + 1000 = 45100, so comparison begins at offset 1000 of block 2.
        src.setNextReadPosition (2 * blockSize + 1000); // a seek: the first block is the new one
        for (int b = 2; b < 5; ++b)
        {
            const auto expected = expectedBlock (b);
            int at = b == 2 ? 1000 : 0;
            while (at < blockSize)
            {
                ASSERT_TRUE (eventually ([&] { return src.getNumReadyBlocks() > 0; }));
                // Block 2 is read as 21 pulls of 1000 samples then one of 50; blocks 3 and 4 as 22
                // pulls of 1000 then 50.
                const int n = std::min (1000, blockSize - at);
                const auto got = s.pull (n, channels);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; i += 97)
                        ASSERT_NEAR (got.getSample (c, i), expected.getSample (c, at + i), 1.0e-6f) << "block " << b << " sample " << at + i;
                at += n;
            }
        }
        // Block 3 holds track 1's note, so this guards against the comparison passing on silence
        // alone.
        EXPECT_GT (peak (expectedBlock (3)), 0.01f);
    }
}

TEST (ProjectAudioSourceTest, ASeekStormWhileAThreadPullsIsRaceFree)
{
    SourceSetup s (2, 2);
    ASSERT_TRUE (s.renderAll());
    auto& src = s.source();
    src.prepareToPlay (441, 44100);
    std::atomic<bool> stop { false };
    // This thread pulls a callback roughly every 200 µs while the main thread seeks 200 times to a
    // random block 0 to 7 plus an offset below 1000.
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 441);
        while (! stop)
        {
            src.getNextAudioBlock ({ &b, 0, 441 });
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    // The fixed seed makes the seek sequence repeat across runs.
    std::mt19937 random (7);
    for (int i = 0; i < 200; ++i)
    {
        src.setNextReadPosition ((juce::int64) (random() % 8) * blockSize + (juce::int64) (random() % 1000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        EXPECT_LE (src.getNumReadyBlocks(), 3);
    }
    stop = true;
    audio.join();
}

TEST (ProjectAudioSourceTest, DeletingTheManagerWhileTheLoaderWaitsReturnsPromptly)
{
    // The loader can only wait here, and destroying the manager must not hang on that wait.
    SourceSetup s (0, 1); // nothing ever renders
    s.source().prepareToPlay (441, 44100);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    s.manager.reset();
    // Reaching this line is the check.
    SUCCEED();
}

TEST (ProjectAudioSourceTest, TheBlockingSourceReadsTheWholeProjectIntoFourChannelsPerTrack)
{
    SourceSetup s (2, 2);
    ASSERT_TRUE (s.renderAll());
    auto& blocking = s.manager->getBlockingSource();
    blocking.getMixer().syncFromProject (s.project, true);
    blocking.prepareToPlay (4096, 44100);
    const auto total = blocking.getTotalLength();
    // The total is a whole number of blocks, so the per-block comparison below covers it exactly.
    ASSERT_EQ (total % blockSize, 0);
    EXPECT_GT (total, 0);

    // Eight channels means four per track: two parts on the left, then the same two on the right.
    juce::AudioBuffer<float> all (8, (int) total);
    all.clear();
    for (juce::int64 at = 0; at < total;)
    {
        // Reads in 4096-sample steps, and the last step is shorter when the total is not a
        // multiple of 4096.
        const int n = (int) std::min<juce::int64> (4096, total - at);
        juce::AudioBuffer<float> b (8, n);
        blocking.getNextAudioBlock ({ &b, 0, n });
        for (int c = 0; c < 8; ++c)
            all.copyFrom (c, (int) at, b, c, 0, n);
        at += n;
    }
    EXPECT_EQ (blocking.getNextReadPosition(), total);

    for (int t = 0; t < 2; ++t)
        for (int b = 0; b < (int) (total / blockSize); ++b)
        {
            const auto block = s.manager->getGroupManager (t, 0)->getOutputBuffer()->readBlockLocked (b);
            // Blocks with no samples have nothing to compare and are skipped.
            if (block->audio.getNumSamples() == 0)
                continue;
            for (int i = 0; i < blockSize; i += 331)
                for (int part = 0; part < 2; ++part)
                {
                    const float v = block->audio.getSample (part, i);
                    // Each part must appear unchanged in both its left and its right channel.
                    ASSERT_NEAR (all.getSample (4 * t + part, b * blockSize + i), v, 1.0e-6f) << t << " " << b;     // left
                    ASSERT_NEAR (all.getSample (4 * t + 2 + part, b * blockSize + i), v, 1.0e-6f) << t << " " << b; // right
                }
        }
}

TEST (ProjectAudioSourceTest, ReleasingTheBlockingSourceEndsAWait)
{
    SourceSetup s (0, 1); // nothing ever renders
    auto& blocking = s.manager->getBlockingSource();
    blocking.prepareToPlay (4096, 44100);
    std::atomic<bool> returned { false };
    // Nothing renders, so this call blocks; it must still be blocking after 20 ms and return only
    // once requestStop is called.
    std::thread bouncer ([&] {
        juce::AudioBuffer<float> b (4, 4096);
        blocking.getNextAudioBlock ({ &b, 0, 4096 });
        returned = true;
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (returned);
    blocking.requestStop();
    bouncer.join();
    EXPECT_TRUE (returned);
}
