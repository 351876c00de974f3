#pragma once

#include "Model/Automation.h"
#include "Model/Blick.h"
#include "Model/Note.h"
#include "Model/ParameterDefinition.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

class ArrangementSelectionState;
class NoteGroup;
class NoteGroupReference;
class NoteGroupReferenceSelectable;
class Project;
class Track;
class TrackInnerSelectionState;

/** What the user copied in the note editor or the arrangement view, in
    track time, and the pastes of it back into a group, a track or a
    project. Each paste is one undo step.

    The content outlives the project it was copied from: copied references
    name their target group by UUID only, and pastes find it again there.
*/
class Clipboard : public NestedObject
{
public:
    class EventContentChanged : public juce::Message
    {
    };

    /** Paste modes: where the pasted content lands. */
    enum PasteMode : juce::int32
    {
        whereCopied = 0,  ///< where it was copied; also any unknown mode
        relativeToAnchor, ///< shifted by paste position - anchor (no anchor: where copied)
        startAtPosition   ///< the content's start lands on the paste position
    };

    Clipboard();
    ~Clipboard() override;

    void copyFromArrangement (const ArrangementSelectionState& selection, std::optional<Blick::Time> anchorPosition = {});
    void copyFromNoteEditor (const TrackInnerSelectionState& selection, std::optional<Blick::Time> anchorPosition = {});

    /** Notes and points into the reference's target group. Answers false when
        the clipboard holds references (they don't go into a group) or the
        reference has no target (then nothing is pasted). */
    bool pasteIntoGroupReference (NoteGroupReference& reference, juce::int32 mode, Blick::Time position,
                                  TrackInnerSelectionState* selection = nullptr);

    /** Notes and points into the track's main group, references onto the
        track. Answers false when a reference could not be placed. */
    bool pasteIntoTrack (Track& track, juce::int32 mode, Blick::Time position,
                         TrackInnerSelectionState* selection = nullptr);

    /** References onto the tracks they were copied from, by track index.
        Answers false when a reference could not be placed. */
    bool pasteIntoProject (Project& project, ArrangementSelectionState* selection, juce::int32 mode, Blick::Time position);

    bool hasAutomationContent() const;

    const std::vector<std::unique_ptr<Note>>& getNotes() const noexcept { return notes; }
    const std::vector<std::unique_ptr<NoteGroupReference>>& getGroupReferences() const noexcept { return groupReferences; }
    const std::vector<juce::int32>& getTrackIndices() const noexcept { return trackIndices; }
    const Automation& getAutomation (juce::int32 type) const { return *automations[(size_t) type]; }

    Blick::Time anchor = 0;
    bool hasAnchor = false;

private:
    std::vector<std::unique_ptr<Note>> notes;
    std::vector<std::unique_ptr<NoteGroupReference>> groupReferences;
    std::vector<juce::int32> trackIndices; ///< parallel to groupReferences; -1: the track had no parent
    std::array<std::unique_ptr<Automation>, ParameterType::count> automations;

    class PasteStep;

    void clearContent();
    void copyReferences (const std::vector<NoteGroupReference*>& selected);
    void storeAnchor (std::optional<Blick::Time> anchorPosition);
    Blick::Time getOffset (juce::int32 mode, Blick::Time position, std::optional<Blick::Time> suppliedStart) const;
    void pasteNotesAndAutomation (NoteGroup& group, Blick::Time offset, TrackInnerSelectionState* selection, PasteStep& step) const;

    /** Places a copy of a copied reference on the track, aimed at the target
        and moved by the offset, and selects it. */
    static void placeReference (const NoteGroupReference& copied, Track& track, NoteGroup& target, Blick::Time offset,
                                NoteGroupReferenceSelectable* selection, PasteStep& step);
};
