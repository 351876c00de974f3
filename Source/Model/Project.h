#pragma once

#include "Model/Blick.h"
#include "Model/TimeAxis.h"
#include "Model/Track.h"

/** One document: the time axis, the note-group library, the tracks and the
    bounce settings, with the path of its file.

    Child kinds: 0 time axis, 1 library group (index), 2 track (index),
    3 render configuration.
*/
class Project : public TopLevelObject
{
public:
    /** Member kinds of a project's children in object paths. */
    struct ChildKind
    {
        enum : juce::int32
        {
            timeAxis = 0,
            libraryGroup = 1, ///< index in the library
            track = 2,        ///< index in the track list
            renderConfiguration = 3
        };
    };

    class EventAddRemoveTrack : public juce::Message
    {
    public:
        EventAddRemoveTrack (juce::int32 i, juce::int32 order, bool removal, const void* t)
            : index (i)
            , displayOrder (order)
            , isRemoval (removal)
            , track (t) {}

        const juce::int32 index;
        const juce::int32 displayOrder; ///< the removed track's; -1 for an addition
        const bool isRemoval;
        const void* const track; ///< the removed track, already deleted: compare only
    };

    class EventAddRemoveNoteGroup : public juce::Message
    {
    public:
        EventAddRemoveNoteGroup (juce::int32 i, bool removal, const void* g)
            : index (i)
            , isRemoval (removal)
            , group (g) {}

        const juce::int32 index;
        const bool isRemoval;
        const void* const group; ///< the removed group, already deleted: compare only
    };

    class EventNoteGroupIndexChange : public juce::Message
    {
    public:
        EventNoteGroupIndexChange (juce::int32 o, juce::int32 n)
            : oldIndex (o)
            , newIndex (n) {}
        const juce::int32 oldIndex, newIndex;
    };

    class EventDisplayOrderUpdate : public juce::Message
    {
    };

    class ActionAddRemoveTrack;
    class ActionAddRemoveNoteGroup;
    class ActionMoveNoteGroup;
    class ActionChangeDisplayOrder;

    /** Bounce settings; their changes are not undoable. */
    class RenderConfiguration : public NestedObject
    {
    public:
        class EventChanged : public juce::Message
        {
        };

        void notifyChanged();

        /** Stores the folder relative to the project file's folder (absolute
            while the project has no file). */
        void setDestination (const juce::File& folder);

        /** The output folder; empty for a relative destination while the
            project has no file. */
        juce::File getDestinationFile() const;

        juce::String destination { "./" };
        juce::String filename { "untitled" };
        juce::int32 numChannels = 1;
        juce::int32 aspirationFormat = 0;
        juce::int32 bitDepth = 16;
        juce::int32 sampleRate = 44100;
        bool exportMixDown = true;
    };

    /** The default project: one track "Unnamed Track", 120 bpm at blick 0 and
        4/4 at measure 0. */
    Project();
    ~Project() override;

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    //==============================================================================
    /** Takes ownership. A name another track has gets a number appended; an
        index below 0 or past the end appends. Answers the index used. */
    int addTrack (std::unique_ptr<Track> track, int index, bool undoable);

    /** False for an index out of range. */
    bool removeTrack (int index, bool undoable);

    /** Moves a track in the arrangement order; recorded when the orders change. */
    void setTrackDisplayOrder (int trackIndex, int newDisplayOrder);

    juce::Array<Track*> getTracksInDisplayOrder() const;

    /** Takes ownership; an index below 0 or past the end appends. Answers the index used. */
    int addNoteGroup (std::unique_ptr<NoteGroup> group, int index, bool undoable);

    /** Removes every reference to the group first. False for an index out of range. */
    bool removeNoteGroup (int index, bool undoable);

    /** `to` past the end means the last place; nothing for an invalid `from`. */
    void moveNoteGroup (int from, int to, bool undoable);

    NoteGroup* getNoteGroupByUUID (const juce::String& uuid) const;

    /** The latest end over all references of all tracks; 0 when none ends after 0. */
    Blick::Time getDuration() const;

    int getNumTracks() const noexcept { return tracks.size(); }
    Track* getTrack (int index) const noexcept { return tracks[index]; }
    int getNumNoteGroupsInLibrary() const noexcept { return library.size(); }
    NoteGroup* getNoteGroup (int index) const noexcept { return library[index]; }
    TimeAxis& getTimeAxis() noexcept { return timeAxis; }
    const TimeAxis& getTimeAxis() const noexcept { return timeAxis; }
    const juce::String& getFileName() const noexcept { return fileName; }
    void setFileName (const juce::String& newFileName) { fileName = newFileName; }
    void newUndoRecord() { beginNewTransaction(); }

    /** Set by the saved changes that are never recorded for undo (the
        render configuration, a track's render switch); cleared by a save. */
    bool hasUnrecordedChanges() const noexcept { return unrecordedChanges; }
    void markUnrecordedChange() noexcept { unrecordedChanges = true; }
    void clearUnrecordedChanges() noexcept { unrecordedChanges = false; }

    /** `base` when no track has it, else `base` and the first free number. */
    juce::String makeUniqueTrackName (const juce::String& base = "Unnamed Track") const;

    /** A colour for a new track, away from the hues in use (ARGB). */
    juce::uint32 pickNewTrackColour() const;

    //==============================================================================
    TimeAxis timeAxis;

private:
    juce::OwnedArray<NoteGroup> library;
    juce::OwnedArray<Track> tracks;

public:
    RenderConfiguration renderConfiguration;

private:
    juce::String fileName;
    bool unrecordedChanges = false;

    void compactDisplayOrders();
    std::vector<juce::int32> getDisplayOrders() const;

    JUCE_DECLARE_NON_COPYABLE (Project)
};
