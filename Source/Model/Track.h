#pragma once

#include "Model/Blick.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Model/TrackMixer.h"
#include "Model/VoiceInfo.h"

class Project;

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
    /** Member kinds of a track's children in object paths. */
    struct ChildKind
    {
        enum : juce::int32
        {
            mainGroup = 0,
            mainReference = 1,
            reference = 2, ///< index in references
            mixer = 3
        };
    };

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
