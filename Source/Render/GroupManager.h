#pragma once

#include "Lyrics/LyricsProcessor.h"
#include "Model/Blick.h"
#include "Model/NoteGroup.h"
#include "Model/ObjectPath.h"
#include "Render/BasePitchCurve.h"
#include "Render/JobManager.h"
#include "Render/MemoryOutputBuffer.h"

#include <memory>

class Automation;
class NoteGroupReference;

namespace LRS
{
class ProjectManager;

/** Renders one note group reference: turns the group's document events into
    invalidated time ranges, answers its jobs' input requests with phoneme
    segments and control points read from the document, and owns the
    group's output buffer. One chunk is one output block.

    Everything here runs on the message thread; the jobs run on scheduler
    threads and share only the input chunks (handed over under their input
    lock) and the project manager's time-axis copy (under its read lock).
*/
class GroupManager : public JobManager
{
public:
    class GroupRenderJob;

    /** Blicks between two control points. */
    static constexpr Blick::Time controlStep = 8820000;

    GroupManager (ProjectManager& projectManager, Scheduler& scheduler, NoteGroupReference& groupReference);
    ~GroupManager() override;

    std::unique_ptr<RenderJob> createJob (JobPriority priority, int firstChunk, int endChunk) override;
    void provideInput (const RenderJob::InputDataRequest& request) override;

    /** An event of the reference itself. */
    void handleGroupReferenceEvent (const ObjectPath& path, juce::Message* event);

    /** An event of the group or below it, with the path below the group. */
    void handleNoteGroupEvent (const ObjectPath& path, juce::Message* event);

    /** Re-renders what an edit of the automation's points over `edited`
        (group time) changes. */
    void invalidateAutomation (const Automation& automation, BlickRange edited, Blick::Time offset);

    /** Follows the reference's end; with `invalidateAll` re-renders all. */
    void updateLength (bool invalidateAll);

    /** Re-renders the whole group with its margins. */
    void invalidateAll();

    /** The group-relative blick at the start of `chunk`. */
    Blick::Time chunkToBlick (int chunk);

    /** The chunk holding the group-relative blick. */
    int blickToChunk (Blick::Time blick);

    /** The group range of the phrase holding note `noteIndex`; empty for an
        empty group. */
    BlickRange phraseExtent (int noteIndex) const;

    /** Fills the chunk with the segments [from, to) and the control points
        over them; false when a note's phonemes are not there yet. */
    bool buildInputChunk (RenderJob::InputDataChunk& chunk, const NoteSegmentIterator& from, const NoteSegmentIterator& to);

    /** The lyrics processor's entry for this reference (message thread). */
    void setLyricsEntry (const LyricsProcessor::GroupEntry* entry) noexcept { lyricsEntry = entry; }
    const LyricsProcessor::GroupEntry* getLyricsEntry() const noexcept { return lyricsEntry; }

    NoteGroupReference& getGroupReference() const noexcept { return groupReference; }
    ProjectManager& getProjectManager() const noexcept { return projectManager; }
    std::shared_ptr<MemoryOutputBuffer> getOutputBuffer() const noexcept { return outputBuffer; }
    BlickRange getLastInputRange() const noexcept { return lastInputRange; }
    Blick::Time getGroupEnd() const noexcept { return groupEnd; }

    /** Seconds of a track blick through the private time-axis copy. */
    double secondsOf (Blick::Time trackBlick) const;

private:
    void invalidateGroupRange (BlickRange groupRange);
    bool checkLength();

    ProjectManager& projectManager;
    NoteGroupReference& groupReference;
    const LyricsProcessor::GroupEntry* lyricsEntry = nullptr;
    std::unique_ptr<BasePitchCurve> pitchCurve;
    BlickRange lastInputRange;
    Blick::Time groupEnd = 0;
    const double tailSeconds = 1.0;
    std::shared_ptr<MemoryOutputBuffer> outputBuffer;

    JUCE_DECLARE_NON_COPYABLE (GroupManager)
};

} // namespace LRS
