/*
 * Keeps the note editor's state: the coordinate system, piano-roll model and selection it owns as
 * nested children, the shown track and group reference, and the parameter panels held by the
 * container base. Switching track or group first clears the selection, then updates the current
 * reference and announces the change with events. Track events are narrowed to removed group
 * references, removed notes and automation changes, which unselect or clear what went away. Saving
 * and restoring add the piano-roll child and the snap division to the container's state.
 */
#include "Application/BlickBasedEditorModel.h"

#include "Application/ParameterPanelModel.h"
#include "Model/Automation.h"
#include "Model/NoteGroup.h"
#include "Model/Track.h"

namespace
{
// Used at construction, and whenever the stored snap division is one the coordinate system does
// not offer.
constexpr int defaultSnapping = 4;
// Quarter notes kept spare at the end of the time range in switchTrack; it is also the shortest
// length a track counts as there.
constexpr double spareQuarters = 20.0;
} // namespace

BlickBasedEditorModel::BlickBasedEditorModel()
    : ResizableContainerModel (stacking)
    , coordinates (std::make_unique<CoordinateSystem> (1.4172335600907029e-08, 7.086167800453515e-07, 10.0, 50.0))
    , pianoRoll (std::make_unique<PianoRollModel>())
{
    // Parenting ties the three children into this object's nested tree. getChildKind and getChild
    // map them to kinds 2, 3 and 4.
    coordinates->setParent (this);
    pianoRoll->setParent (this);
    selection.setParent (this);

    // Ten quarter notes, until a track is switched in and sets its own limits.
    coordinates->setTimeLimits (0, 10.0 * (double) Blick::perQuarter);
    coordinates->setTimeScale (1.417233560090703e-07);
    coordinates->setValueScale (24);
    coordinates->setSnapDivision (defaultSnapping);
}

BlickBasedEditorModel::~BlickBasedEditorModel() = default;

juce::String BlickBasedEditorModel::getTitle() const
{
    return TRANS ("Piano Roll");
}

//==============================================================================
juce::PopupMenu BlickBasedEditorModel::getTitleMenu()
{
    juce::PopupMenu menu;
    // Disabled once lists 0 and 1 together hold maxAttachedPanels panels.
    menu.addItem (addParameterPanelItem, TRANS ("Add Parameter Panel"), getNumAttachedPanels() < maxAttachedPanels);
    return menu;
}

void BlickBasedEditorModel::titleMenuItemChosen (int itemId)
{
    if (itemId != addParameterPanelItem)
        return;

    auto panel = std::make_unique<ParameterPanelModel>();
    // Attached with attachedBR, given content length 100 and expanded, then handed to the
    // container to own.
    panel->setAttachment (attachedBR, false);
    panel->setContentLength (100, true);
    panel->setCollapsed (false);
    addItem (std::move (panel));
}

//==============================================================================
juce::ValueTree BlickBasedEditorModel::saveState() const
{
    auto state = ResizableContainerModel::saveState();
    // The piano-roll state is copied into a child named "PianoRoll", which createItemForState
    // routes back to the existing piano-roll model.
    state.getOrCreateChildWithName ("PianoRoll", nullptr).copyPropertiesAndChildrenFrom (pianoRoll->saveState(), nullptr);
    state.setProperty ("snapping", coordinates->getSnapDivision(), nullptr);
    return state;
}

void BlickBasedEditorModel::restoreState (const juce::ValueTree& state)
{
    ResizableContainerModel::restoreState (state);

    // A negative or too fine division would give no grid at all; settings.xml
    // may hold anything, so only the offered divisions are taken.
    const int snapping = state.getProperty ("snapping", defaultSnapping);
    coordinates->setSnapDivision (CoordinateSystem::isOfferedSnapDivision (snapping) ? snapping : defaultSnapping);
}

std::unique_ptr<ResizableItemModel> BlickBasedEditorModel::createItemForState (const juce::ValueTree& state)
{
    if (state.hasType ("ParameterPanel"))
    {
        auto panel = std::make_unique<ParameterPanelModel>();
        // A panel is returned for the container to own. A "PianoRoll" child instead restores the
        // existing model and yields null, so no new item is made for it.
        panel->restoreState (state);
        return panel;
    }

    if (state.hasType ("PianoRoll"))
        pianoRoll->restoreState (state);

    return nullptr;
}

//==============================================================================
juce::int32 BlickBasedEditorModel::getIndexOfChild (const NestedObject* child) const
{
    // Each of the three single children is the only one of its kind, so its index is 0. Panels get
    // their index from the base.
    if (child != nullptr && (child == coordinates.get() || child == pianoRoll.get() || child == &selection))
        return 0;

    return ResizableContainerModel::getIndexOfChild (child);
}

juce::int32 BlickBasedEditorModel::getChildKind (const NestedObject* child) const
{
    if (child == nullptr)
        return -1;

    if (child == coordinates.get())
        return 2;

    if (child == &selection)
        return 3;

    if (child == pianoRoll.get())
        return 4;

    // The base's kind 2 is taken by the coordinate system.
    const auto kind = ResizableContainerModel::getChildKind (child);
    // The base's detached list is reported as kind 5, which getChild maps back, so a detached
    // panel's path survives the round trip.
    return kind == detachedList ? detachedKind : kind;
}

NestedObject* BlickBasedEditorModel::getChild (juce::int32 index, juce::int32 kind) const
{
    switch (kind)
    {
        case 0:
        case 1:
            return ResizableContainerModel::getChild (index, kind);
        case 2:
            return coordinates.get();
        case 3:
            // Kinds 3 and 4 have only index 0; any other index gives null.
            return index == 0 ? const_cast<TrackInnerSelectionState*> (&selection) : nullptr;
        case 4:
            return index == 0 ? pianoRoll.get() : nullptr;
        case detachedKind:
            return ResizableContainerModel::getChild (index, detachedList);
        default:
            return nullptr;
    }
}

//==============================================================================
void BlickBasedEditorModel::setCurrentReference (NoteGroupReference* reference)
{
    // Both copies are kept equal, so the selection resolves groups through the same reference the
    // editor shows.
    currentReference = reference;
    selection.currentReference = reference;
}

void BlickBasedEditorModel::switchTrack (Track* track, bool keepEdits)
{
    // Runs while the old reference is still current. With keepEdits false, the selection's edits
    // are ended as it is cleared.
    selection.clearAll (! keepEdits);

    currentTrack = track;
    setCurrentReference (track != nullptr ? &track->mainReference : nullptr);

    sendEvent (new EventTrackSwitched());
    sendEvent (new EventGroupSwitched());

    const double quarter = (double) Blick::perQuarter;
    const double duration = track != nullptr ? (double) track->getDuration() : 0.0;
    // E.g. an empty track gives max(0, 20) + 20 = 40 quarter notes, and a 100-quarter track gives
    // 120.
    coordinates->setTimeLimits (0, std::max (duration, spareQuarters * quarter) + spareQuarters * quarter);
    coordinates->setValueLimits (12, 112);
    coordinates->sendUpdate();
}

void BlickBasedEditorModel::switchGroup (int groupIndex, bool keepEdits)
{
    selection.clearAll (! keepEdits);

    NoteGroupReference* reference = nullptr;

    // Without a track, or for a negative index, the reference becomes null, and the group switch
    // is still announced.
    if (currentTrack != nullptr && groupIndex >= 0)
        reference = currentTrack->getGroupReference (groupIndex);

    setCurrentReference (reference);
    sendEvent (new EventGroupSwitched());
}

int BlickBasedEditorModel::getCurrentGroupIndex() const
{
    if (currentReference == nullptr)
        return -1;

    return currentReference->getIndexInTrack();
}

juce::PopupMenu BlickBasedEditorModel::createGroupMenu (juce::ApplicationCommandManager* commands)
{
    juce::PopupMenu menu;

    const std::pair<int, const char*> commandItems[] = {
        { previousGroupCommand, "Go to the Previous Group" },
        { nextGroupCommand, "Go to the Next Group" },
        { 0, nullptr },
        { mainGroupCommand, "Main Group" },
    };

    for (const auto& [id, text] : commandItems)
    {
        // Id 0 marks the separator. Commands carry the manager's names and shortcuts when a
        // manager is given; otherwise they become plain items whose ids are the command ids.
        if (id == 0)
            menu.addSeparator();
        else if (commands != nullptr)
            menu.addCommandItem (commands, id);
        else
            menu.addItem (id, TRANS (text));
    }

    if (currentTrack == nullptr)
        return menu;

    const int current = getCurrentGroupIndex();

    // Covers references 1 to getNumReferences, with i also used as the item id; the main reference
    // is reached through mainGroupCommand. A missing group leaves a label of just a space and the
    // number.
    for (int i = 1; i <= currentTrack->getNumReferences(); ++i)
    {
        auto* reference = currentTrack->getGroupReference (i);
        auto* group = reference != nullptr ? reference->getTarget() : nullptr;

        juce::PopupMenu::Item item ((group != nullptr ? group->getName() : juce::String()) + " " + juce::String (i));
        item.itemID = i;
        item.isTicked = i == current;

        // Choosing an item switches group and ends the selection's edits. The action holds this,
        // so the menu must not outlive the model.
        item.action = [this, i] { switchGroup (i, false); };
        menu.addItem (std::move (item));
    }

    return menu;
}

//==============================================================================
void BlickBasedEditorModel::handleTrackEvent (ObjectPath path, juce::Message* event)
{
    // An empty path means the track itself sent the event, and only removals of group references
    // are handled.
    if (path.indices.empty())
    {
        auto* change = dynamic_cast<Track::EventAddRemoveGroupReference*> (event);

        if (change == nullptr || ! change->removed)
            return;

        // The reference is already deleted: its address is only compared.
        auto* removed = static_cast<NoteGroupReference*> (const_cast<void*> (change->reference));
        selection.unselectGroup (removed, true);

        // A reference other than the current one went. The current reference stays, and the whole
        // selection is cleared with its edits ended.
        if (removed != currentReference)
        {
            selection.clearAll (true);
            return;
        }

        // The current reference is gone: the selection must not reach its
        // group through it. Clearing without ending edits reads no object,
        // so it runs against the main reference.
        setCurrentReference (currentTrack != nullptr ? &currentTrack->mainReference : nullptr);
        // switchGroup then clears the selection while keeping edits, picks the main reference
        // again and announces the group switch.
        switchGroup (0, true);
        return;
    }

    // Kind 0 below a track is one of its groups, so the path is shortened to below that group
    // first.
    if (path.getOutermostKind() == 0)
    {
        path.removeOutermost();
        handleGroupEvent (path, event);
    }
}

void BlickBasedEditorModel::handleGroupEvent (const ObjectPath&, juce::Message* event)
{
    if (auto* change = dynamic_cast<NoteGroup::EventAddRemoveNote*> (event))
    {
        if (! change->removed)
            return;

        // The note is already deleted: its address is only compared.
        selection.unselectNote (static_cast<Note*> (const_cast<void*> (change->note)), true);

        // Removals caused by the selection's own edits leave the rest of the selection in place.
        // Any other removal clears it with edits ended.
        if (! selection.isApplyingOwnEdits())
            selection.clearAll (true);

        return;
    }

    // Automation changes flagged as differ clear the selected parameters, unless the selection is
    // applying its own edits.
    if (auto* change = dynamic_cast<Automation::EventDataModified*> (event); change != nullptr && change->differ)
        if (! selection.isApplyingOwnEdits())
            selection.clearParameters (true);
}
