#pragma once

#include "Model/Blick.h"
#include "Model/NoteGroupReferenceSelectable.h"
#include "Model/NoteSelectable.h"
#include "Model/ParameterDefinition.h"

#include <array>
#include <functional>
#include <optional>

class NoteGroup;
struct DatabaseInfo;

/** The note editor's selection: notes, group references and the control
    points of the seven curves of the group the editor shows (the target of
    `currentReference`, called the current group).

    During a point drag the dragged types' lists are empty and the curves'
    in-edit points stand for the selection; finishing the drag restores them.
*/
class TrackInnerSelectionState : public SelectionStateBase, public NoteSelectable, public NoteGroupReferenceSelectable
{
public:
    class EventParameterSelection : public juce::Message
    {
    public:
        EventParameterSelection (juce::int32 t, bool s)
            : type (t)
            , selected (s)
        {
        }

        const juce::int32 type;
        const bool selected; ///< always true
    };

    class EventClearParameters : public juce::Message
    {
    };

    TrackInnerSelectionState() = default;
    ~TrackInnerSelectionState() override;

    void sendSelectionEvent (juce::Message* event) override { sendOrDrop (event); }

    using NoteGroupReferenceSelectable::extendSelectionTo;
    using NoteSelectable::extendSelectionTo;

    /** The target of the current reference, or null. */
    NoteGroup* getCurrentGroup() const noexcept;

    /** Inserts each blick at its sorted place (after equal values). */
    void selectPoints (juce::int32 type, const std::vector<Blick::Time>& blicks);

    /** Appends every committed point of the current group's curve of that type. */
    void selectAllPointsOfParameter (juce::int32 type);

    /** Empties the seven lists, first committing the curves' point drags
        when asked. Answers whether a drag was committed. */
    bool clearParameters (bool finishEdits);

    void beginEditingPoints();
    void finishEditingPoints();

    /** Points, then notes, then references. */
    void beginEditingSelection();
    void finishEditingSelection();

    bool hasSelectedContent() const override;
    bool hasUnfinishedEdits() const override;

    /** Without a current reference: false, and nothing changes. */
    bool clearAll (bool finishEdits) override;

    //==============================================================================
    /** Builds a group name from the lyrics for a voice's language; none when
        the language has no converter. */
    using NameBuilder = std::function<std::optional<juce::String> (const DatabaseInfo& voice, const juce::StringArray& lyrics)>;

    /** Drags references, notes and points together (gesture): notes snap on
        the track's timeline, points follow the first note's actual move. */
    void moveSelection (Blick::Time blickDelta, juce::int32 pitchDelta, std::optional<BlickGrid> grid);

    /** Points at the selected notes' edges (one separation inside) or
        middles, holding the curve's values; they become the selection. */
    void createAnchorPoints (juce::int32 type, Blick::Time separation);

    /** Thins each curve over its selected span; true when every simplified
        span lost points. */
    bool simplifySelectedParameters();

    /** Deletes the selected notes, references and points as one step. */
    void deleteSelectedContent();

    /** Turns the selected references into notes and points of the track's
        main group, then removes them. */
    void disbandSelectedGroups();

    /** Moves the selected notes and points of a main group into a new
        library group, placed back by a new reference. */
    void mergeSelectionIntoGroup (const NameBuilder& nameBuilder);

    NoteGroupReference* currentReference = nullptr;
    std::array<std::vector<Blick::Time>, ParameterType::count> selectedPoints;

protected:
    SelectionStateBase& getSelectionState() override { return *this; }
};
