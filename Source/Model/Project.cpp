/*
 * Holds one document's tracks, note-group library, time axis and render settings, and addresses
 * them as children by a ChildKind value plus an index. Track and group additions, removals and
 * moves change the owned lists and send an event. When asked to be undoable they also record one
 * of the nested action classes. Each action finds the project again through findTarget and replays
 * the same call with undoable false, so a replay records nothing. Tracks carry a displayOrder
 * apart from their list index, which the track operations shift and renumber through
 * compactDisplayOrders.
 */
#include "Model/Project.h"

#include "Model/ActionBase.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

//==============================================================================
class Project::ActionAddRemoveTrack : public AddRemoveActionBase
{
public:
    // Built while the track sits at trackIndex: addTrack makes it right after the insertion and
    // removeTrack right before the removal, so the copy is that track. An index with no track
    // leaves a default-constructed track.
    ActionAddRemoveTrack (const Project& target, juce::int32 trackIndex, bool removal)
        : AddRemoveActionBase (target, trackIndex, removal)
    {
        if (auto* source = target.getTrack (trackIndex))
            track.copyFrom (*source);

        // The copy keeps only the UUIDs of its targets: the groups may be
        // gone by the time it is put back.
        for (int i = 1; i <= track.getNumReferences(); ++i)
            track.getGroupReference (i)->clearTargetPointer();
    }

    bool addItem() override
    {
        auto* project = findTarget<Project>();

        if (project == nullptr)
            return false;

        // A fresh copy on every redo, so the stored track stays intact for any number of undo and
        // redo steps.
        auto fresh = std::make_unique<Track>();
        fresh->copyFrom (track);
        // Passes undoable false so the replay records no new action; addTrack may still append a
        // number to the name if another track now has it.
        return project->addTrack (std::move (fresh), index, false) >= 0;
    }

    bool removeItem() override
    {
        auto* project = findTarget<Project>();
        // False when the project is gone or the index is out of range.
        return project != nullptr && project->removeTrack (index, false);
    }

    Track track;
};

class Project::ActionAddRemoveNoteGroup : public AddRemoveActionBase
{
public:
    ActionAddRemoveNoteGroup (const Project& target, juce::int32 groupIndex, bool removal)
        : AddRemoveActionBase (target, groupIndex, removal)
    {
        // When the index has no group, an empty group is stored and groupUUID is left unset.
        if (auto* source = target.getNoteGroup (groupIndex))
        {
            group = source->clone();
            groupUUID = source->getUUID();
        }
        else
        {
            group = std::make_unique<NoteGroup>();
        }
    }

    bool addItem() override
    {
        auto* project = findTarget<Project>();

        if (project == nullptr)
            return false;

        // Back under its own UUID, so references find it again.
        auto fresh = group->clone();
        fresh->setUUID (groupUUID);
        project->addNoteGroup (std::move (fresh), index, false);
        return true;
    }

    bool removeItem() override
    {
        auto* project = findTarget<Project>();
        return project != nullptr && project->removeNoteGroup (index, false);
    }

    std::unique_ptr<NoteGroup> group;
    juce::String groupUUID;
};

class Project::ActionMoveNoteGroup : public NestedObject::ActionBase
{
public:
    ActionMoveNoteGroup (const Project& target, juce::int32 from, juce::int32 to)
        : ActionBase (target)
        , fromIndex (from)
        , toIndex (to) {}

    // Undo moves back from toIndex to fromIndex; the recorded `to` was already clamped by
    // moveNoteGroup, so both indices named groups when recorded.
    bool undo() override { return apply (toIndex, fromIndex); }
    bool redo() override { return apply (fromIndex, toIndex); }

    const juce::int32 fromIndex, toIndex;

private:
    bool apply (int from, int to)
    {
        auto* project = findTarget<Project>();

        // Both positions must name a group in the current library; a library that has shrunk since
        // recording makes the step fail instead of moving anything.
        if (project == nullptr || project->getNoteGroup (from) == nullptr || project->getNoteGroup (to) == nullptr)
            return false;

        project->moveNoteGroup (from, to, false);
        return true;
    }
};

class Project::ActionChangeDisplayOrder : public NestedObject::ActionBase
{
public:
    ActionChangeDisplayOrder (const Project& target, std::vector<juce::int32> before, std::vector<juce::int32> after)
        : ActionBase (target)
        , ordersBefore (std::move (before))
        , ordersAfter (std::move (after)) {}

    bool undo() override { return apply (ordersBefore); }
    bool redo() override { return apply (ordersAfter); }

    // Index-aligned with the track list: entry i is the displayOrder of getTrack (i).
    const std::vector<juce::int32> ordersBefore, ordersAfter;

private:
    // Whole lists are written back, without renumbering.
    bool apply (const std::vector<juce::int32>& orders)
    {
        auto* project = findTarget<Project>();

        // The lists only fit the track count they were taken with; after a track is added or
        // removed, the step fails and changes nothing.
        if (project == nullptr || (int) orders.size() != project->getNumTracks())
            return false;

        for (int i = 0; i < project->getNumTracks(); ++i)
            project->getTrack (i)->displayOrder = orders[(size_t) i];

        project->sendEvent (new EventDisplayOrderUpdate());
        return true;
    }
};

//==============================================================================
void Project::RenderConfiguration::notifyChanged()
{
    // Render settings are not undoable, so the change is flagged through markUnrecordedChange
    // instead of the undo history.
    if (auto* project = dynamic_cast<Project*> (getParent()))
        project->markUnrecordedChange();

    sendEvent (new EventChanged());
}

void Project::RenderConfiguration::setDestination (const juce::File& folder)
{
    auto* project = dynamic_cast<Project*> (getParent());

    // With a project file, the folder is kept relative to the file's folder: a project file in
    // /a/b and the folder /a/out give "../out". Without one, the full path is stored.
    if (project != nullptr && project->getFileName().isNotEmpty())
        destination = folder.getRelativePathFrom (juce::File (project->getFileName()).getParentDirectory());
    else
        destination = folder.getFullPathName();

    sendEvent (new EventChanged());
}

// An absolute destination is used as stored; a relative one, such as the default "./", is resolved
// against the folder of the project file.
juce::File Project::RenderConfiguration::getDestinationFile() const
{
    if (juce::File::isAbsolutePath (destination))
        return juce::File (destination);

    auto* project = dynamic_cast<Project*> (getParent());

    // Never the working folder: without a project file there is no base.
    if (project == nullptr || project->getFileName().isEmpty())
        return {};

    return juce::File (project->getFileName()).getParentDirectory().getChildFile (destination);
}

//==============================================================================
Project::Project()
{
    // The track list is still empty here, so this is the first palette colour.
    const auto colour = pickNewTrackColour();
    auto* track = new Track();
    track->setParent (this);
    tracks.add (track);
    track->setDisplayColor (colour, false);
    track->setName ("Unnamed Track", false);

    timeAxis.setParent (this);
    renderConfiguration.setParent (this);

    timeAxis.addTempoMark (false, { 0, 120.0 });
    timeAxis.addMeasureMark (false, { 0, 4, 4 });
}

Project::~Project() = default;

juce::int32 Project::getIndexOfChild (const NestedObject* child) const
{
    // Groups and tracks answer their position in their own list, or -1 when they are not owned
    // here. The time axis and render configuration are single members and answer 0; anything else
    // gives -1.
    if (auto* group = dynamic_cast<const NoteGroup*> (child))
        return library.indexOf (group);

    if (auto* track = dynamic_cast<const Track*> (child))
        return tracks.indexOf (track);

    if (child == &timeAxis || child == &renderConfiguration)
        return 0;

    return -1;
}

juce::int32 Project::getChildKind (const NestedObject* child) const
{
    if (dynamic_cast<const NoteGroup*> (child) != nullptr)
        return ChildKind::libraryGroup;

    if (dynamic_cast<const Track*> (child) != nullptr)
        return ChildKind::track;

    if (child == &timeAxis)
        return ChildKind::timeAxis;

    if (child == &renderConfiguration)
        return ChildKind::renderConfiguration;

    return -1;
}

// Out-of-range indices give nullptr, since OwnedArray's operator[] checks bounds; the index is
// ignored for the two single members.
NestedObject* Project::getChild (juce::int32 index, juce::int32 kind) const
{
    switch (kind)
    {
        case ChildKind::timeAxis:
            return const_cast<TimeAxis*> (&timeAxis);
        case ChildKind::libraryGroup:
            return library[index];
        case ChildKind::track:
            return tracks[index];
        case ChildKind::renderConfiguration:
            return const_cast<RenderConfiguration*> (&renderConfiguration);
        default:
            return nullptr;
    }
}

//==============================================================================
std::vector<juce::int32> Project::getDisplayOrders() const
{
    std::vector<juce::int32> orders;

    for (auto* track : tracks)
        orders.push_back (track->displayOrder);

    return orders;
}

// Each track's new order is the count of orders strictly below its old one: {5, 2, 9} becomes {1,
// 0, 2}. Equal orders stay equal, so {3, 3, 7} becomes {0, 0, 2}.
void Project::compactDisplayOrders()
{
    const auto before = getDisplayOrders();

    for (int i = 0; i < tracks.size(); ++i)
        tracks.getUnchecked (i)->displayOrder = (juce::int32) std::count_if (before.begin(), before.end(), [&] (juce::int32 d) { return d < before[(size_t) i]; });
}

// Tries base, then base followed by a space and 1, 2, ... until no track has that name: with "Vox"
// and "Vox 1" taken, the answer is "Vox 2".
juce::String Project::makeUniqueTrackName (const juce::String& base) const
{
    auto taken = [this] (const juce::String& candidate) {
        return std::any_of (tracks.begin(), tracks.end(), [&] (const Track* t) { return t->name == candidate; });
    };

    if (! taken (base))
        return base;

    for (int n = 1;; ++n)
        if (auto candidate = base + " " + juce::String (n); ! taken (candidate))
            return candidate;
}

// Tries three ways in turn. First, the first palette entry whose hue is at least 0.05 from every
// hue in use. Next, for each used hue in ascending order, that hue plus 0.2 wrapped into 0..1, if
// no used hue lies within 0.1 of it. Last, the middle of the widest gap between neighbouring hues.
// The last two use the first palette entry's saturation and brightness.
juce::uint32 Project::pickNewTrackColour() const
{
    static constexpr juce::uint32 palette[] = { 0xFF7DB235, 0xFF4794CB, 0xFFD14F5B, 0xFFD6BC43 };
    const juce::Colour first (palette[0]);

    if (tracks.isEmpty())
        return palette[0];

    std::vector<float> hues;

    for (auto* track : tracks)
        hues.push_back (juce::Colour (track->displayColor).getHue());

    std::sort (hues.begin(), hues.end());

    for (auto candidate : palette)
    {
        const auto hue = juce::Colour (candidate).getHue();

        if (std::all_of (hues.begin(), hues.end(), [hue] (float h) { return std::abs (h - hue) >= 0.05f; }))
            return candidate;
    }

    auto withHue = [&first] (float hue) {
        return juce::Colour::fromHSV (hue, first.getSaturation(), first.getBrightness(), 1.0f).getARGB();
    };

    for (auto h : hues)
    {
        // c may pass 1, and w is c wrapped back; both are tested. Used hue 0.9 gives c 1.1 and w
        // about 0.1, which is kept unless some used hue lies within 0.1 of 0.1.
        const auto c = h + 0.2f;
        const auto w = std::fmod (c, 1.0f);
        const bool crowded = std::any_of (hues.begin(), hues.end(), [c, w] (float other) { return std::abs (other - c) < 0.1f || std::abs (other - w) < 0.1f; });

        if (! crowded)
            return withHue (w);
    }

    // The middle of the widest gap between neighbouring hues, around the circle.
    size_t widest = 0;
    float widestGap = -1.0f;

    for (size_t i = 0; i < hues.size(); ++i)
    {
        // Gap i lies just below hues[i], and gap 0 wraps from the largest hue to the smallest.
        // With hues {0.1, 0.4, 0.8} the gaps are 0.3, 0.3 and 0.4, so index 2 wins; ties keep the
        // earlier index.
        auto gap = i == 0 ? hues.front() - hues.back() : hues[i] - hues[i - 1];

        if (i == 0 && gap < 0.0f)
            gap += 1.0f;

        if (gap > widestGap)
        {
            widestGap = gap;
            widest = i;
        }
    }

    const auto lower = widest == 0 ? hues.back() : hues[widest - 1];
    auto upper = hues[widest];

    // A wrapping gap is unrolled: lower 0.9 and upper 0.3 become 0.9 and 1.3, whose middle 1.1 is
    // folded back to 0.1 below.
    if (upper < lower)
        upper += 1.0f;

    auto hue = (lower + upper) / 2.0f;

    if (hue > 1.0f)
        hue -= 1.0f;

    return withHue (hue);
}

//==============================================================================
int Project::addTrack (std::unique_ptr<Track> track, int index, bool undoable)
{
    // A null track gives -1 and changes nothing.
    if (track == nullptr)
        return -1;

    // A taken name gets a number rather than losing the track.
    track->name = makeUniqueTrackName (track->name.isEmpty() ? juce::String ("Unnamed Track") : track->name);

    // Zero brightness (black at any alpha) counts as no colour; the pick sees the tracks as they
    // are before this one joins.
    if (juce::Colour (track->displayColor).getBrightness() == 0.0f)
        track->displayColor = pickNewTrackColour();

    track->setParent (this);

    if (index < 0 || index > tracks.size())
        index = tracks.size();

    auto* added = tracks.insert (index, track.release());
    sendEvent (new EventAddRemoveTrack (index, -1, false, nullptr));

    // Recorded after the insertion, so the action copies the inserted track, and before its
    // displayOrder is settled below.
    if (undoable)
        performAction (new ActionAddRemoveTrack (*this, index, false));

    // -1 places the track after all others: orders {0, 2} give it 3, and compacting makes {0, 1,
    // 2}. Any other value inserts it at that order and moves every track at or above it up by one:
    // {0, 1, 2} plus a track at 1 gives {0, 2, 3} and the new 1.
    if (added->displayOrder == -1)
    {
        juce::int32 largest = -1;

        for (auto* t : tracks)
            largest = std::max (largest, t->displayOrder);

        added->displayOrder = largest + 1;
        compactDisplayOrders();
    }
    else
    {
        for (auto* t : tracks)
            if (t != added && t->displayOrder >= added->displayOrder)
                ++t->displayOrder;
    }

    sendEvent (new EventDisplayOrderUpdate());
    return index;
}

bool Project::removeTrack (int index, bool undoable)
{
    if (index < 0 || index >= tracks.size())
        return false;

    // Recorded before the removal, while the track is still there to be copied.
    if (undoable)
        performAction (new ActionAddRemoveTrack (*this, index, true));

    // Order and address are read first because remove deletes the track; the event's pointer
    // serves only for comparison.
    const auto order = tracks.getUnchecked (index)->displayOrder;
    const void* address = tracks.getUnchecked (index);
    tracks.remove (index);
    sendEvent (new EventAddRemoveTrack (index, order, true, address));
    // Closes the gap: {0, 1, 2} without the 1 becomes {0, 1}.
    compactDisplayOrders();
    return true;
}

// n is not range-checked. Tracks between the old order o and n move one step toward o, and then
// all orders are compacted. Moving order 3 to 1 in {0, 1, 2, 3} shifts 1 and 2 up, giving {0, 2,
// 3, 1}. Moving order 0 to 10 in {0, 1, 2} shifts 1 and 2 down, and compacting gives {2, 0, 1}.
void Project::setTrackDisplayOrder (int trackIndex, int n)
{
    auto* moved = getTrack (trackIndex);

    if (moved == nullptr)
        return;

    const auto o = moved->displayOrder;

    if (n == o)
        return;

    const auto before = getDisplayOrders();
    const auto top = std::max (n, o);

    for (auto* t : tracks)
    {
        if (t == moved)
            continue;

        if (n <= t->displayOrder && t->displayOrder < top)
            ++t->displayOrder;
        else if (o < t->displayOrder && t->displayOrder <= top)
            --t->displayOrder;
    }

    moved->displayOrder = n;
    compactDisplayOrders();
    const auto after = getDisplayOrders();

    // Recorded whenever the orders differ; this method has no undoable flag.
    if (before != after)
        performAction (new ActionChangeDisplayOrder (*this, before, after));

    sendEvent (new EventDisplayOrderUpdate());
}

juce::Array<Track*> Project::getTracksInDisplayOrder() const
{
    juce::Array<Track*> result;

    for (auto* t : tracks)
        result.add (t);

    // stable_sort keeps list order among tracks with equal displayOrder.
    std::stable_sort (result.begin(), result.end(), [] (const Track* a, const Track* b) { return a->displayOrder < b->displayOrder; });
    return result;
}

int Project::addNoteGroup (std::unique_ptr<NoteGroup> group, int index, bool undoable)
{
    if (group == nullptr)
        return -1;

    group->setParent (this);

    if (index < 0 || index > library.size())
        index = library.size();

    library.insert (index, group.release());
    sendEvent (new EventAddRemoveNoteGroup (index, false, nullptr));

    // Recorded after the insertion, so the action clones the inserted group.
    if (undoable)
        performAction (new ActionAddRemoveNoteGroup (*this, index, false));

    return index;
}

// Every reference in any track whose target is this group goes first. Each track is walked from
// its last reference down, so a removal does not shift references not yet visited.
bool Project::removeNoteGroup (int index, bool undoable)
{
    auto* group = getNoteGroup (index);

    if (group == nullptr)
        return false;

    // References first, so that undo brings the group back before them.
    for (auto* track : tracks)
        for (int i = track->getNumReferences(); i >= 1; --i)
            if (track->getGroupReference (i)->getTarget() == group)
                track->removeGroupReference (i, undoable);

    if (undoable)
        performAction (new ActionAddRemoveNoteGroup (*this, index, true));

    // Captured before remove deletes the group; the event only compares against it.
    const void* address = group;
    library.remove (index);
    sendEvent (new EventAddRemoveNoteGroup (index, true, address));
    return true;
}

void Project::moveNoteGroup (int from, int to, bool undoable)
{
    if (from < 0 || from >= library.size())
        return;

    // Clamped before it is recorded, so that the move can be undone.
    to = juce::jlimit (0, library.size() - 1, to);

    if (undoable)
        performAction (new ActionMoveNoteGroup (*this, from, to));

    if (from != to)
        library.move (from, to);

    // Sent even when from equals to.
    sendEvent (new EventNoteGroupIndexChange (from, to));
}

NoteGroup* Project::getNoteGroupByUUID (const juce::String& uuid) const
{
    // Linear search; the first group with that UUID wins, and nullptr means none has it.
    for (auto* group : library)
        if (group->getUUID() == uuid)
            return group;

    return nullptr;
}

Blick::Time Project::getDuration() const
{
    // Starting at 0 means a project with no tracks, or whose tracks all end at or before 0,
    // answers 0.
    Blick::Time latest = 0;

    for (auto* track : tracks)
        latest = std::max (latest, track->getDuration());

    return latest;
}
