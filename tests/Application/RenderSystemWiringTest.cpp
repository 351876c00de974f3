/*
 * Tests how the application model connects its render system to the project. Setting a project
 * creates one track manager per track and renders every chunk in the background. A note edit marks
 * only the chunks around its phrase for re-rendering. Replacing the project or restarting the
 * render system still lets rendering finish, and a rendered project plays audibly on the audio
 * device. All waiting goes through eventually, which pumps the JUCE message loop so that work
 * posted to the message thread can run. TappedSource sits between playback and the project audio
 * source to see what the device pulled.
 */
#include "Application/ApplicationModel.h"
#include "Application/Base/PlaybackSource.h"
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/GroupManager.h"
#include "Render/ProjectManager.h"
#include "TemporaryRoots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace
{
// One quarter note in Blick time; every onset and duration below is a multiple of it.
constexpr Blick::Time q = Blick::perQuarter;

// Polls the predicate for up to 30 seconds and returns false on timeout. Between polls it runs the
// message loop for 2 ms, because render results that reach the main thread only arrive while that
// loop runs.
bool eventually (const std::function<bool()>& predicate)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

class RenderSystemWiringTest : public TemporaryRoots
{
protected:
    void TearDown() override
    {
        // The model goes first, so it is destroyed while the temporary roots it may use still
        // exist.
        model.reset();
        TemporaryRoots::TearDown();
    }

    // Two tracks of notes in separate phrases, and a library group.
    static std::unique_ptr<Project> makeProject()
    {
        auto p = std::make_unique<Project>();
        // A new project already has track 0 (the playback test uses it directly), so this makes
        // two tracks.
        p->addTrack (Track::createInProject (*p), -1, false);
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < 4; ++i)
            {
                auto note = std::make_unique<Note>();
                // Track 1 is shifted one quarter later than track 0; for example, note 2 of track
                // 0 starts at (4*2+0)*q = 8q and note 2 of track 1 at 9q.
                note->onset = (4 * i + t) * q;
                note->duration = q;
                note->pitch = 60 + i;
                note->lyrics = "la";
                p->getTrack (t)->mainGroup.addNote (std::move (note), -1, false);
            }
        return p;
    }

    bool everythingRendered()
    {
        // A null render manager counts as not rendered, so polling keeps waiting instead of
        // failing.
        auto* m = model->getRenderManager();
        if (m == nullptr)
            return false;
        for (int t = 0; t < m->getNumTrackManagers(); ++t)
            for (int g = 0; auto* gm = m->getGroupManager (t, g); ++g)
                for (int i = 0; i < gm->getDirtyChunks().size(); ++i)
                    if (! gm->isChunkRendered (i))
                        return false;
        // Every chunk being rendered is not enough; jobs still running could change a chunk again.
        return m->countActiveJobs() == 0;
    }

    std::unique_ptr<ApplicationModel> model;
};
} // namespace

TEST_F (RenderSystemWiringTest, ASetProjectRendersInTheBackgroundAndANoteEditReRendersItsPhrase)
{
    model = std::make_unique<ApplicationModel>();
    model->setProject (makeProject());
    ASSERT_NE (model->getRenderManager(), nullptr);
    EXPECT_EQ (model->getRenderManager()->getNumTrackManagers(), 2);
    ASSERT_TRUE (eventually ([this] { return everythingRendered(); }));

    auto* gm = model->getRenderManager()->getGroupManager (0, 0);
    const auto pitchOfBlock8 = [gm] {
        // Takes the median of the block's pitch-point values. With an even count it takes the
        // upper middle one, and an empty block gives 0.
        const auto block = gm->getOutputBuffer()->readBlockLocked (8);
        std::vector<float> v;
        for (auto& p : block->pitchPoints)
            v.push_back (p.value);
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0f : v[v.size() / 2];
    };
    // Block 8 lies inside note 2 of track 0 (pitch 62), so this checks the rendered pitch before
    // the edit.
    EXPECT_NEAR (pitchOfBlock8(), 293.66f, 5.0f);

    auto& group = model->getProject()->getTrack (0)->mainGroup;
    // The pitch change is made between beginNoteEdit and finishNoteEdit on the same note index, so
    // the edit reaches the render system.
    group.beginNoteEdit (2);
    group.getNote (2)->pitch = 70;
    group.finishNoteEdit (2, -1, true);

    // Note 2 sings from 4 s to 4.5 s: its phrase with 1 s margins is [3 s, 5.5 s).
    const auto bits = gm->getDirtyChunks();
    // Chunks 6 to 10 match [3 s, 5.5 s) in half-second steps. Every bit outside that range must
    // stay set, and chunk 8, which holds the note itself, must be cleared. Chunks 6, 7, 9 and 10
    // are not checked.
    for (int i = 0; i < bits.size(); ++i)
    {
        if (i < 6 || i >= 11)
        {
            EXPECT_TRUE (bits[i]) << i;
        }
    }
    EXPECT_FALSE (bits[8]);
    EXPECT_TRUE (eventually ([this] { return everythingRendered(); }));
    // After re-rendering, the same block must follow the new pitch 70.
    EXPECT_NEAR (pitchOfBlock8(), 466.16f, 7.0f);
}

TEST_F (RenderSystemWiringTest, ReplacingTheProjectAndRestartingLeaveNoJobOnADeletedProject)
{
    model = std::make_unique<ApplicationModel>();
    model->setProject (makeProject());
    // A second project replaces the first while its rendering may still be queued.
    model->setProject (makeProject());
    // Lets messages posted by both replacements run before the restart, so the restart meets work
    // that is already in flight.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    model->restartRenderSystem();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    model->setProject (makeProject());
    EXPECT_TRUE (eventually ([this] { return everythingRendered(); }));
}

namespace
{
// Passes the project's source through and records, per callback, whether
// any sample it delivered was audible.
class TappedSource : public PlaybackSource
{
public:
    explicit TappedSource (PlaybackSource& s)
        : inner (s) {}

    void prepareToPlay (int samples, double rate) override { inner.prepareToPlay (samples, rate); }
    void releaseResources() override { inner.releaseResources(); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        inner.getNextAudioBlock (info);
        // fetch_add returns the previous count, so the index is 1-based and a lastAudible of 0
        // means no callback was audible yet.
        const int index = callbacks.fetch_add (1) + 1;
        float peak = 0.0f;
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
            peak = std::max (peak, info.buffer->getMagnitude (c, info.startSample, info.numSamples));
        // The threshold keeps near-silent output from counting as sound.
        if (peak > 1.0e-6f)
            lastAudible = index;
    }
    void setNextReadPosition (juce::int64 p) override { inner.setNextReadPosition (p); }
    juce::int64 getNextReadPosition() const override { return inner.getNextReadPosition(); }
    juce::int64 getTotalLength() const override { return inner.getTotalLength(); }
    bool isLooping() const override { return inner.isLooping(); }
    void setLooping (bool l) override { inner.setLooping (l); }
    int getSourceSampleRate() const override { return inner.getSourceSampleRate(); }

    PlaybackSource& inner;
    // Both counters are atomics because the audio callback writes them while the test thread reads
    // them.
    std::atomic<int> callbacks { 0 };
    std::atomic<int> lastAudible { 0 };
};
} // namespace

TEST_F (RenderSystemWiringTest, PlayingARenderedProjectOnTheDeviceMovesThePlayheadPastOneSecond)
{
    model = std::make_unique<ApplicationModel>();
    ASSERT_NE (model->getAudioDeviceManager().getCurrentAudioDevice(), nullptr);
    // One track singing through the first seconds without a gap long enough
    // to fall silent by itself.
    auto p = std::make_unique<Project>();
    // Sixteen back-to-back quarter notes with pitches cycling 60 to 64 leave no gap inside the
    // looped range.
    for (int i = 0; i < 16; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = i * q;
        note->duration = q;
        note->pitch = 60 + (i % 5);
        note->lyrics = "la";
        p->getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    }
    model->setProject (std::move (p));
    ASSERT_TRUE (eventually ([this] { return everythingRendered(); }));

    TappedSource tap (model->getRenderManager()->getProjectAudioSource());
    auto& playback = model->getPlayback();
    playback.setSource (&tap);
    // The null device runs faster than real time: loop within the sung part.
    playback.setPlayRange (0.0, 3.0);
    playback.play (PlaybackModel::statusLooping);
    // Both the playhead moving and at least one audible callback are required, so silent playback
    // fails.
    EXPECT_TRUE (eventually ([&] { return playback.getPlayhead() > 1.0 && tap.lastAudible.load() > 0; }));

    // Playback is stopped and pointed back at the project source before tap, a local, is
    // destroyed, so no callback can reach a dead object.
    playback.stop();
    playback.getTransport().setSource (nullptr);
    playback.setSource (&model->getRenderManager()->getProjectAudioSource());
}
