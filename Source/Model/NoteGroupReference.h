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
/** Places a note group (or an audio file) on a track: where, how high, and
    sung by which voice. Values a non-main reference leaves empty come from
    the track's main reference. Child kind 0 is its voice. */
class NoteGroupReference : public NestedObject, public OverlappableObject
{
public:
    /** Member kinds of a reference's children in object paths. */
    struct ChildKind
    {
        enum : juce::int32
        {
            voice = 0
        };
    };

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
