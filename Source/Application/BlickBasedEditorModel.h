#pragma once

#include "Application/PianoRollModel.h"
#include "Model/ObjectPath.h"
#include "Model/Track.h"
#include "Model/TrackInnerSelectionState.h"
#include "UI/CoordinateSystem.h"
#include "UI/ResizableContainerModel.h"

#include <memory>

namespace juce
{
class ApplicationCommandManager;
}

/** The model of the note editor frame: the piano roll's view and switches,
    the editor's selection, the parameter panels stacked below, and which
    track and group reference the editor shows.

    Child kinds: 0 and 1 the panel lists, 2 the coordinate system, 3 the
    selection, 4 the piano-roll model, 5 the detached panels.
*/
class BlickBasedEditorModel : public ResizableContainerModel
{
public:
    class EventTrackSwitched : public juce::Message
    {
    };

    class EventGroupSwitched : public juce::Message
    {
    };

    /** Command ids of the group menu's first items. */
    enum GroupCommand
    {
        previousGroupCommand = 0x4008,
        nextGroupCommand = 0x4009,
        mainGroupCommand = 0x400A
    };

    /** The id of "Add Parameter Panel" in the title menu. */
    static constexpr int addParameterPanelItem = 1;

    /** At most this many attached panels. */
    static constexpr int maxAttachedPanels = 3;

    BlickBasedEditorModel();

    /** The selection first, then the piano-roll model, the coordinate
        system and the panels. */
    ~BlickBasedEditorModel() override;

    juce::String getTitle() const override;
    int getTitleHeight() const override { return 26; }
    int getMinimumContentLength() const override { return 300; }
    bool showsTitleButton() const override { return false; }
    juce::PopupMenu getTitleMenu() override;
    void titleMenuItemChosen (int itemId) override;
    juce::String getStateKey() const override { return "BlickBasedEditor"; }
    int getLeadingMargin() const override { return 24; }
    int getTrailingMargin() const override { return 0; }

    /** The container's state, the "PianoRoll" child and "snapping". */
    juce::ValueTree saveState() const override;

    /** The panels, the switches, the item's state, then "snapping" (4 when
        missing or not 0 or an offered division). */
    void restoreState (const juce::ValueTree& state) override;
    std::unique_ptr<ResizableItemModel> createItemForState (const juce::ValueTree& state) override;

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    /** Shows the track's main group: clears the selection (ending its edits
        unless `keepEdits`), announces the track and the group, and sets the
        view limits to the track with 20 quarter notes to spare. */
    void switchTrack (Track* track, bool keepEdits);

    /** 0 the main reference, i the track's reference i - 1; none when out of
        range. The switch is announced either way. */
    void switchGroup (int groupIndex, bool keepEdits);

    /** -1 without a current reference, 0 for the main one, else its place in
        the track's list plus 1. */
    int getCurrentGroupIndex() const;

    /** The group commands, then one item per further reference of the
        current track. The commands come from the command manager when one is
        given, as plain items otherwise. */
    juce::PopupMenu createGroupMenu (juce::ApplicationCommandManager* commands = nullptr);

    /** An event of the current track, path below the track. */
    void handleTrackEvent (ObjectPath path, juce::Message* event);

    /** An event of a group the editor follows, path below the group. */
    void handleGroupEvent (const ObjectPath& path, juce::Message* event);

    CoordinateSystem& getCoordinates() noexcept { return *coordinates; }
    PianoRollModel& getPianoRoll() noexcept { return *pianoRoll; }
    TrackInnerSelectionState& getSelection() noexcept { return selection; }
    Track* getCurrentTrack() const noexcept { return currentTrack; }
    NoteGroupReference* getCurrentReference() const noexcept { return currentReference; }

    /** Panels in lists 0 and 1. */
    int getNumAttachedPanels() const { return getNumItems (tlList) + getNumItems (brList); }

    static constexpr int detachedKind = 5;

private:
    std::unique_ptr<CoordinateSystem> coordinates;
    std::unique_ptr<PianoRollModel> pianoRoll;
    TrackInnerSelectionState selection;
    Track* currentTrack = nullptr;
    NoteGroupReference* currentReference = nullptr;

    void setCurrentReference (NoteGroupReference* reference);
};
