/*
 * Shared setup for group render tests. GroupSetup owns a project with one track, a lyrics entry, a
 * scheduler and the managers; it adds notes and starts a TestGroupManager over the track's main
 * group. TestGroupManager reads back which chunks are rendered and lets a case replace the jobs it
 * creates. start must run before request, because request asks the manager for input.
 */
#pragma once

#include "JobTestSupport.h"
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/DefaultToneSynthesisEngine.h"
#include "Render/GroupRenderJob.h"
#include "Render/ProjectManager.h"

#include <functional>
#include <memory>

namespace grouptest
{
using LRS::GroupManager;
using LRS::JobPriority;
using LRS::RenderJob;
using Chunk = GroupManager::GroupRenderJob::InputDataChunk;
constexpr Blick::Time q = Blick::perQuarter; // 0.5 s at 120 bpm: one chunk

// A group manager whose chunk bits can all be set, so that an event shows
// what it invalidates.
class TestGroupManager : public GroupManager
{
public:
    using GroupManager::GroupManager;

    // Sets every chunk bit under the write lock, so a later event's invalidation shows up as
    // cleared bits.
    void markAllRendered()
    {
        const ReadWriteSpinLock::ScopedWriteLock writing (lock);
        for (int i = 0; i < renderedChunks.size(); ++i)
            renderedChunks.set (i, true);
    }

    // The chunks that are not rendered, as [first, end) runs.
    std::vector<std::pair<int, int>> dirtyRuns()
    {
        // Here a set bit means rendered, so runs collect the clear bits, and a clear bit right
        // after a run extends it: bits 1,0,0,1,0 give [1, 3) and [4, 5).
        const auto bits = getDirtyChunks();
        std::vector<std::pair<int, int>> runs;
        for (int i = 0; i < bits.size(); ++i)
        {
            if (bits[i])
                continue;
            if (! runs.empty() && runs.back().second == i)
                ++runs.back().second;
            else
                runs.emplace_back (i, i + 1);
        }
        return runs;
    }

    bool allChunksRendered()
    {
        const auto bits = getDirtyChunks();
        for (int i = 0; i < bits.size(); ++i)
            if (! bits[i])
                return false;
        return true;
    }

    // When set, createJob calls it in place of the base class.
    std::function<std::unique_ptr<RenderJob> (JobPriority, int, int)> makeJob;

    std::unique_ptr<RenderJob> createJob (JobPriority p, int first, int end) override
    {
        return makeJob ? makeJob (p, first, end) : GroupManager::createJob (p, first, end);
    }
};

struct GroupSetup
{
    // threads is passed straight to the scheduler.
    explicit GroupSetup (int threads = 0)
        : scheduler (std::make_unique<LRS::Scheduler> (threads))
    {
        track = project.getTrack (0);
    }

    ~GroupSetup()
    {
        // The manager, given the project manager and scheduler when it was made, is destroyed
        // first; the scheduler goes before the project manager.
        manager.reset();
        scheduler.reset();
        projectManager.reset();
    }

    Note& add (Blick::Time onset, Blick::Time duration, int pitch = 69, const char* lyrics = "la", NoteGroup* group = nullptr)
    {
        auto n = std::make_unique<Note>();
        n->onset = onset;
        n->duration = duration;
        n->pitch = pitch;
        n->lyrics = lyrics;
        auto* g = group != nullptr ? group : &track->mainGroup;
        // addNote's result is the index used to fetch the note, so the caller gets the stored note
        // to edit later.
        return *g->getNote (g->addNote (std::move (n), -1, false));
    }

    // Lyrics results for every note: the lyrics as phonemes, not pending.
    void fillEntry (NoteGroup& group)
    {
        // Rebuilt from scratch, one entry per note in the group's order, with dirty cleared so
        // nothing waits on lyrics processing.
        entry.notes.clear();
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            auto* e = entry.notes.add (new LyricsProcessor::NoteEntry());
            e->phonemeText = group.getNote (i)->lyrics;
            e->dirty = false;
        }
    }

    TestGroupManager& start (NoteGroupReference* reference = nullptr)
    {
        // A fresh project manager on each call; the entry is filled from the reference's group
        // before the manager is made and then given to it.
        projectManager = std::make_unique<LRS::ProjectManager> (*scheduler, project, config);
        auto& r = reference != nullptr ? *reference : track->mainReference;
        fillEntry (*r.getTarget());
        manager = std::make_unique<TestGroupManager> (*projectManager, *scheduler, r);
        manager->setLyricsEntry (&entry);
        return *manager;
    }

    // Asks for input at chunk p as a job would.
    std::unique_ptr<Chunk> request (int p, bool first)
    {
        // The job covers [p, p + 10), and the request asks for 1 chunk at p.
        auto job = std::make_shared<RenderJob> (*manager, JobPriority (0), p, p + 10);
        manager->provideInput (RenderJob::InputDataRequest (job, p, 1, first));
        auto* chunk = dynamic_cast<Chunk*> (job->pendingInput.get());
        EXPECT_NE (chunk, nullptr);
        if (chunk == nullptr)
            return nullptr;
        // release moves the chunk from the job to the returned pointer, so it is deleted once, not
        // also with the job; if the cast fails, the input stays with the job and null is returned.
        job->pendingInput.release();
        return std::unique_ptr<Chunk> (chunk);
    }

    Project project;
    Track* track = nullptr;
    LiveRenderConfig config;
    LyricsProcessor::GroupEntry entry;
    std::unique_ptr<LRS::Scheduler> scheduler;
    std::unique_ptr<LRS::ProjectManager> projectManager;
    std::unique_ptr<TestGroupManager> manager;
};

inline double endOf (const Chunk::TimedSegment& s)
{
    // The time in seconds at which the segment ends.
    return s.start + s.segment.duration;
}
} // namespace grouptest
