#pragma once

#include "Model/Blick.h"
#include "Model/NoteGroup.h"
#include "Model/VoiceInfo.h"

class Project;
class Track;

/** Which voice database sings: equal when all three strings are. */
struct DatabaseInfo
{
    juce::String name;
    juce::String language;
    juce::String phonemeSet;

    bool operator== (const DatabaseInfo& other) const noexcept
    {
        return name == other.name && language == other.language && phonemeSet == other.phonemeSet;
    }

    bool operator!= (const DatabaseInfo& other) const noexcept { return ! operator== (other); }
};

//==============================================================================
/** Gain, pan, mute, solo and display state of a track. A slider drag calls
    beginEdit once, sendChangeEvents on every move and finishEdit at the end. */
class TrackMixer : public NestedObject
{
public:
    class EventGainPanChange : public juce::Message
    {
    public:
        explicit EventGainPanChange (bool f)
            : final (f) {}
        const bool final; ///< clear during a drag, set when the edit finishes
    };

    class EventMuteSoloChange : public juce::Message
    {
    };

    class EventDisplayStatusChange : public juce::Message
    {
    };

    class ActionEditingFinalize;

    TrackMixer() = default;

    /** Copies the values; never the snapshot. */
    TrackMixer (const TrackMixer& other);
    TrackMixer& operator= (const TrackMixer& other);
    ~TrackMixer() override;

    std::unique_ptr<TrackMixer> clone() const { return std::make_unique<TrackMixer> (*this); }

    void beginEdit();

    /** Sends the events for what differs from the snapshot (nothing without one). */
    void sendChangeEvents();

    /** Sends the final events, records the edit when asked and drops the
        snapshot; nothing without a snapshot. */
    void finishEdit (bool undoable);

    double gain = 0.0; ///< dB
    double pan = 0.0;  ///< -1 left .. +1 right
    bool mute = false;
    bool solo = false;
    bool display = true;
    std::unique_ptr<TrackMixer> editSnapshot;

private:
    void sendDifferences (bool final);
};

//==============================================================================
/** Places a note group (or an audio file) on a track: where, how high, and
    sung by which voice. Values a non-main reference leaves empty come from
    the track's main reference. Child kind 0 is its voice. */
class NoteGroupReference : public NestedObject, public OverlappableObject
{
public:
    class EventReposition : public juce::Message
    {
    public:
        explicit EventReposition (bool f)
            : final (f) {}
        const bool final;
    };

    class EventVoiceChange : public juce::Message
    {
    public:
        explicit EventVoiceChange (bool f)
            : final (f) {}
        const bool final;
    };

    class EventDatabaseChange : public juce::Message
    {
    public:
        EventDatabaseChange (DatabaseInfo o, DatabaseInfo n)
            : oldInfo (std::move (o))
            , newInfo (std::move (n)) {}
        const DatabaseInfo oldInfo, newInfo;
    };

    class EventDictionaryChange : public juce::Message
    {
    };

    class EventAudioChange : public juce::Message
    {
    };

    class ActionDatabaseChange;
    class ActionDictionaryChange;
    class ActionAudioChange;

    NoteGroupReference();

    /** Copies everything but isMain and the edit state. */
    NoteGroupReference (const NoteGroupReference& other);

    /** Copies everything but isMain and the edit state. A reference inside a
        track finds its target again instead of taking the other's pointer:
        a main reference takes its track's main group, another one the
        project's library group with the UUID (none when there is none). */
    NoteGroupReference& operator= (const NoteGroupReference& other);
    void assign (const NoteGroupReference& other) { *this = other; }

    ~NoteGroupReference() override;

    static std::unique_ptr<NoteGroupReference> createForTarget (NoteGroup* group, bool isMainReference);
    static std::unique_ptr<NoteGroupReference> createForTrack (NoteGroup* group, Track* track);

    /** Never a main reference. */
    std::unique_ptr<NoteGroupReference> clone() const { return std::make_unique<NoteGroupReference> (*this); }

    NoteGroup* getTarget() const noexcept { return target; }

    /** Sets the target and its UUID; no event, not recorded. */
    void setTarget (NoteGroup* group);

    /** Forgets the target pointer but keeps its UUID (for kept copies). */
    void clearTargetPointer() noexcept { target = nullptr; }

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    /** The snapshot's offset while an edit holds one. */
    Blick::Time getOnset() const override;
    Blick::Time getDuration() const override;
    juce::int32 getPitchOffset() const noexcept;

    Track* getTrack() const noexcept;
    Project* getProject() const noexcept;

    //==============================================================================
    void setDictionary (const juce::String& name, bool undoable);
    void setDatabase (const DatabaseInfo& info, bool undoable);

    /** Reads the file's duration when a reader opens it and stores the path
        (relative to the project file's folder when there is one). Answers
        whether the file could be read; the path is stored either way. */
    bool setAudio (const juce::File& file, bool undoable);

    /** The stored path resolved; empty when a relative path has no project file. */
    juce::File getAudioFile() const;

    /** 0 for the main reference or without a track, else position + 1. */
    int getIndexInTrack() const;

    DatabaseInfo getEffectiveDatabase() const;
    juce::String getEffectiveDictionary() const;
    VoiceInfo getEffectiveVoice() const;
    NoteAttributes getDefaultNoteAttributes() const;

    void notifyReposition (bool final);
    void notifyVoiceChange (bool final);

    //==============================================================================
    void makeSnapshot();
    std::unique_ptr<NoteGroupReference> takeSnapshot() noexcept { return std::move (editSnapshot); }
    bool isRepositionedFrom (const NoteGroupReference* snapshot) const noexcept;
    bool isVoiceChangedFrom (const NoteGroupReference* snapshot) const noexcept;

    juce::String targetUuid;
    bool isMain = false;
    bool isInstrumental = false;
    Blick::Time timeOffset = 0;
    juce::int32 pitchOffset = 0;
    DatabaseInfo database;
    juce::String audioPath;     ///< "/" separators; relative to the project file's folder when possible
    double audioDuration = 0.0; ///< seconds
    juce::String dictionary;
    VoiceInfo voice;
    bool inEdit = false;
    std::unique_ptr<NoteGroupReference> editSnapshot;

private:
    NoteGroup* target = nullptr;

    void copyValues (const NoteGroupReference& other);
};

//==============================================================================
/** One voice line: its own main group placed by its main reference, further
    references to library groups in onset order, and its mixer.

    Child kinds: 0 main group, 1 main reference, 2 references[i], 3 mixer.
    A reference's track index is 0 for the main reference and i + 1 for
    references[i].
*/
class Track : public NestedObject
{
public:
    /** Name, colour or rendering changed. */
    class EventAttributeChange : public juce::Message
    {
    };

    class EventAddRemoveGroupReference : public juce::Message
    {
    public:
        EventAddRemoveGroupReference (juce::int32 i, bool r, const void* ref)
            : trackIndex (i)
            , removed (r)
            , reference (ref) {}

        const juce::int32 trackIndex;
        const bool removed;
        const void* const reference; ///< the removed reference, already deleted: compare only
    };

    class EventGroupReferenceIndexChange : public juce::Message
    {
    public:
        EventGroupReferenceIndexChange (juce::int32 o, juce::int32 n)
            : oldTrackIndex (o)
            , newTrackIndex (n) {}
        const juce::int32 oldTrackIndex, newTrackIndex;
    };

    class ActionAttributeChange;
    class ActionAddRemoveGroupReference;
    class ActionEditingFinalize;

    Track();
    ~Track() override;

    /** A new track attached to the project (not yet in its track list). */
    static std::unique_ptr<Track> createInProject (Project& project);

    /** A detached copy made with copyFrom. */
    std::unique_ptr<Track> clone() const;

    /** Attributes, mixer values, main group content and main reference
        values, and clones of the other references. */
    void copyFrom (const Track& other);

    /** Attached to a project, every reference finds its library group by UUID. */
    void setParent (NestedObject* newParent) override;

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    Project* getProject() const noexcept;

    //==============================================================================
    /** Both record whenever asked, even without a change. */
    void setName (const juce::String& newName, bool undoable);
    void setDisplayColor (juce::uint32 argb, bool undoable);

    /** Not recorded. */
    void setRenderEnabled (bool shouldRender);

    bool isInstrumental() const noexcept { return mainReference.isInstrumental; }

    /** The latest end over all references, the main one included. */
    Blick::Time getDuration() const;

    /** The other references, without the main one. */
    int getNumReferences() const noexcept { return references.size(); }

    /** By track index: 0 the main reference, i the reference i - 1; null when out of range. */
    NoteGroupReference* getGroupReference (int trackIndex) const noexcept;

    /** Takes ownership. A track index below 1 inserts in onset order; past
        the end appends. Answers the track index. */
    int addGroupReference (std::unique_ptr<NoteGroupReference> reference, int trackIndex, bool undoable);

    /** Deletes a non-main reference; false for the main one or out of range. */
    bool removeGroupReference (int trackIndex, bool undoable);

    /** Takes a non-main reference out (recorded) and hands it over. */
    std::unique_ptr<NoteGroupReference> releaseGroupReference (int trackIndex);

    void beginGroupReferenceEdit (int trackIndex);

    /** Ends the edit, files the reference again (at `forcedTrackIndex` when
        above 0) and records it. Answers the new track index, -1 when out of range. */
    int finishGroupReferenceEdit (int trackIndex, int forcedTrackIndex, bool undoable);

    //==============================================================================
    juce::String name;
    juce::uint32 displayColor = 0; ///< ARGB
    juce::int32 displayOrder = -1;
    bool renderEnabled = false;
    TrackMixer mixer;
    NoteGroup mainGroup { "main" };
    NoteGroupReference mainReference;

private:
    juce::OwnedArray<NoteGroupReference> references;

    int sortedReferencePosition (const NoteGroupReference& reference) const;

    JUCE_DECLARE_NON_COPYABLE (Track)
};
