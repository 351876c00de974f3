/*
 * Places a note group, or an audio file when instrumental, on a track with its own time and pitch
 * offsets, voice, database and dictionary. Each setter takes an undoable flag: when it is true, an
 * action holding the before and after values is recorded, and that action's undo and redo call the
 * same setter with false (audio writes its fields directly), so replaying never records again.
 * Values left unset on a non-main reference come from the track's main reference, and voice values
 * then fall back to program defaults. While an edit holds a snapshot clone, onset and pitch offset
 * are read from that snapshot.
 */
#include "Model/NoteGroupReference.h"

#include "Model/ActionBase.h"
#include "Model/Project.h"

#include <juce_audio_formats/juce_audio_formats.h>

class NoteGroupReference::ActionDatabaseChange : public NestedObject::ActionBase
{
public:
    ActionDatabaseChange (const NoteGroupReference& target, DatabaseInfo before, DatabaseInfo after)
        : ActionBase (target)
        , databaseBefore (std::move (before))
        , databaseAfter (std::move (after)) {}

    bool undo() override { return apply (databaseBefore); }
    bool redo() override { return apply (databaseAfter); }

    const DatabaseInfo databaseBefore, databaseAfter;

private:
    // Fails when the reference can no longer be found from the stored path; passing false to the
    // setter keeps undo and redo from recording a second action.
    bool apply (const DatabaseInfo& info)
    {
        auto* reference = findTarget<NoteGroupReference>();

        if (reference == nullptr)
            return false;

        reference->setDatabase (info, false);
        return true;
    }
};

class NoteGroupReference::ActionDictionaryChange : public NestedObject::ActionBase
{
public:
    ActionDictionaryChange (const NoteGroupReference& target, juce::String before, juce::String after)
        : ActionBase (target)
        , dictionaryBefore (std::move (before))
        , dictionaryAfter (std::move (after)) {}

    bool undo() override { return apply (dictionaryBefore); }
    bool redo() override { return apply (dictionaryAfter); }

    const juce::String dictionaryBefore, dictionaryAfter;

private:
    bool apply (const juce::String& name)
    {
        auto* reference = findTarget<NoteGroupReference>();

        if (reference == nullptr)
            return false;

        reference->setDictionary (name, false);
        return true;
    }
};

class NoteGroupReference::ActionAudioChange : public NestedObject::ActionBase
{
public:
    ActionAudioChange (const NoteGroupReference& target, juce::String pathBefore, double durationBefore,
                       juce::String pathAfter, double durationAfter)
        : ActionBase (target)
        , audioPathBefore (std::move (pathBefore))
        , audioDurationBefore (durationBefore)
        , audioPathAfter (std::move (pathAfter))
        , audioDurationAfter (durationAfter)
    {
    }

    bool undo() override { return apply (audioPathBefore, audioDurationBefore); }
    bool redo() override { return apply (audioPathAfter, audioDurationAfter); }

    const juce::String audioPathBefore;
    const double audioDurationBefore;
    const juce::String audioPathAfter;
    const double audioDurationAfter;

private:
    // Written straight back: the file may be gone, and is not read again.
    bool apply (const juce::String& path, double duration)
    {
        auto* reference = findTarget<NoteGroupReference>();

        if (reference == nullptr)
            return false;

        reference->audioPath = path;
        reference->audioDuration = duration;
        reference->sendEvent (new EventAudioChange());
        return true;
    }
};

NoteGroupReference::NoteGroupReference()
{
    // The voice is child kind 0, so it must have this reference as its parent for its path to
    // resolve; the copy constructor needs the same step.
    voice.setParent (this);
}

NoteGroupReference::NoteGroupReference (const NoteGroupReference& other)
    : NestedObject (other)
    , OverlappableObject (other)
{
    voice.setParent (this);
    // isMain, inEdit and editSnapshot are not copied, so a copy starts as a non-main reference
    // with no edit in progress.
    copyValues (other);
    target = other.target;
}

NoteGroupReference& NoteGroupReference::operator= (const NoteGroupReference& other)
{
    if (this == &other)
        return *this;

    copyValues (other);
    target = other.target;

    // Inside a track the other's pointer may be stale (a group deleted and
    // brought back by undo is a new object): find the target again.
    if (auto* track = getTrack())
    {
        // This uses this object's own isMain, which copyValues leaves alone. setTarget also
        // replaces targetUuid with the main group's UUID, overwriting the copied one. A library
        // group that the project no longer has leaves target null.
        if (isMain)
            setTarget (&track->mainGroup);
        else if (auto* project = track->getProject())
            target = project->getNoteGroupByUUID (targetUuid);
    }

    return *this;
}

NoteGroupReference::~NoteGroupReference() = default;

void NoteGroupReference::copyValues (const NoteGroupReference& other)
{
    isInstrumental = other.isInstrumental;
    voice.copyValuesFrom (other.voice);
    targetUuid = other.targetUuid;
    audioPath = other.audioPath;
    audioDuration = other.audioDuration;
    timeOffset = other.timeOffset;
    pitchOffset = other.pitchOffset;
    database = other.database;
    dictionary = other.dictionary;
}

std::unique_ptr<NoteGroupReference> NoteGroupReference::createForTarget (NoteGroup* group, bool isMainReference)
{
    auto reference = std::make_unique<NoteGroupReference>();
    reference->setTarget (group);
    reference->isMain = isMainReference;
    return reference;
}

std::unique_ptr<NoteGroupReference> NoteGroupReference::createForTrack (NoteGroup* group, Track* track)
{
    auto reference = createForTarget (group, track != nullptr && group == &track->mainGroup);
    reference->setParent (track);
    return reference;
}

void NoteGroupReference::setTarget (NoteGroup* group)
{
    target = group;
    targetUuid = group != nullptr ? group->getUUID() : juce::String();
}

juce::int32 NoteGroupReference::getIndexOfChild (const NestedObject* child) const
{
    return child == &voice ? 0 : -1;
}

juce::int32 NoteGroupReference::getChildKind (const NestedObject* child) const
{
    return child == &voice ? ChildKind::voice : -1;
}

NestedObject* NoteGroupReference::getChild (juce::int32 index, juce::int32 kind) const
{
    return (index == 0 && kind == ChildKind::voice) ? const_cast<VoiceInfo*> (&voice) : nullptr;
}

Track* NoteGroupReference::getTrack() const noexcept
{
    return dynamic_cast<Track*> (getParent());
}

Project* NoteGroupReference::getProject() const noexcept
{
    auto* track = getTrack();
    return track != nullptr ? track->getProject() : nullptr;
}

Blick::Time NoteGroupReference::getOnset() const
{
    // While an edit holds a snapshot, the pre-edit offset is reported. takeSnapshot moves the
    // snapshot out, and the live offset shows again from then on.
    return editSnapshot != nullptr ? editSnapshot->timeOffset : timeOffset;
}

juce::int32 NoteGroupReference::getPitchOffset() const noexcept
{
    return editSnapshot != nullptr ? editSnapshot->pitchOffset : pitchOffset;
}

Blick::Time NoteGroupReference::getDuration() const
{
    // The audio length is mapped through the time axis. The end is the blick at (seconds of the
    // onset + audioDuration), minus the onset. For example, if the onset sits at 2.0 s and
    // audioDuration is 1.5, the end is the blick for 3.5 s. A negative result is clamped to 0, and
    // a reference with no project has length 0.
    if (isInstrumental)
    {
        auto* project = getProject();

        if (project == nullptr)
            return 0;

        const auto& axis = project->getTimeAxis();
        const auto onset = getOnset();
        const auto length = axis.getBlickFromSeconds (axis.getSecondsFromBlick (onset) + audioDuration) - onset;
        return std::max<Blick::Time> (length, 0);
    }

    if (target == nullptr || target->getNumNotes() == 0)
        return 0;

    // Uses the end of the note at the highest index, so an empty group or a missing target gives
    // length 0.
    return target->getNote (target->getNumNotes() - 1)->getEnd();
}

void NoteGroupReference::setDictionary (const juce::String& name, bool undoable)
{
    // The action is built before the assignment, so it captures the old name as its before value.
    if (undoable)
        performAction (new ActionDictionaryChange (*this, dictionary, name));

    dictionary = name;
    sendEvent (new EventDictionaryChange());
}

void NoteGroupReference::setDatabase (const DatabaseInfo& info, bool undoable)
{
    if (undoable)
        performAction (new ActionDatabaseChange (*this, database, info));

    // The old value is kept so the event can carry both the old and the new info.
    auto old = database;
    database = info;
    sendEvent (new EventDatabaseChange (std::move (old), info));
}

bool NoteGroupReference::setAudio (const juce::File& file, bool undoable)
{
    const auto pathBefore = audioPath;
    const auto durationBefore = audioDuration;
    bool opened = false;

    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        // On a failed open, or a sample rate of 0, audioDuration keeps its previous value, but the
        // path is still replaced below.
        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
        {
            opened = true;

            if (reader->sampleRate > 0.0)
                audioDuration = (double) reader->lengthInSamples / reader->sampleRate;
        }
    }

    auto* project = getProject();

    // A path relative to the project file's folder is only possible once the project has been
    // saved to a file; otherwise the absolute path is stored.
    if (project != nullptr && project->getFileName().isNotEmpty())
        audioPath = file.getRelativePathFrom (juce::File (project->getFileName()).getParentDirectory());
    else
        audioPath = file.getFullPathName();

    audioPath = audioPath.replaceCharacter ('\\', '/');

    sendEvent (new EventAudioChange());
    // A new duration changes the reference's length, so a final reposition is sent along with the
    // audio event.
    sendEvent (new EventReposition (true));

    if (undoable)
        performAction (new ActionAudioChange (*this, pathBefore, durationBefore, audioPath, audioDuration));

    return opened;
}

juce::File NoteGroupReference::getAudioFile() const
{
    if (audioPath.isEmpty())
        return {};

    if (juce::File::isAbsolutePath (audioPath))
        return juce::File (audioPath);

    auto* project = getProject();

    if (project == nullptr || project->getFileName().isEmpty())
        return {};

    return juce::File (project->getFileName()).getParentDirectory().getChildFile (audioPath);
}

int NoteGroupReference::getIndexInTrack() const
{
    auto* track = getTrack();

    if (isMain || track == nullptr)
        return 0;

    // Non-main references sit at track indices 1 to getNumReferences, in a linear search. A
    // reference the track does not list also gets 0, the same as the main reference.
    for (int i = 1; i <= track->getNumReferences(); ++i)
        if (track->getGroupReference (i) == this)
            return i;

    return 0;
}

DatabaseInfo NoteGroupReference::getEffectiveDatabase() const
{
    auto* track = getTrack();

    // An empty name means "not set". The address check stops the main reference from deferring to
    // itself even when isMain is false. The recursion runs one level at most, because the main
    // reference always returns its own value.
    if (database.name.isNotEmpty() || isMain || track == nullptr || &track->mainReference == this)
        return database;

    return track->mainReference.getEffectiveDatabase();
}

juce::String NoteGroupReference::getEffectiveDictionary() const
{
    auto* track = getTrack();

    if (dictionary.isNotEmpty() || isMain || track == nullptr || &track->mainReference == this)
        return dictionary;

    return track->mainReference.getEffectiveDictionary();
}

VoiceInfo NoteGroupReference::getEffectiveVoice() const
{
    auto effective = voice.clone();
    auto* track = getTrack();

    for (int i = 0; i < VoiceInfo::numValues; ++i)
    {
        auto& value = effective.getValue (i);

        // The main reference's raw value is read, not its effective one. A value unset in both
        // places then falls through to the program default on the next line.
        if (! VoiceInfo::isSet (value) && ! isMain && track != nullptr)
            value = track->mainReference.voice.getValue (i);

        if (! VoiceInfo::isSet (value))
            value = VoiceInfo::getProgramDefault (i);
    }

    return effective;
}

NoteAttributes NoteGroupReference::getDefaultNoteAttributes() const
{
    // Timing, depth and rate fields come from the effective voice, while the vibrato phase, jitter
    // and note offsets always start from the fixed values set here.
    const auto v = getEffectiveVoice();
    NoteAttributes a;
    a.tF0Offset = 0.0f;
    a.tF0Left = v.tF0Left;
    a.tF0Right = v.tF0Right;
    a.dF0Left = v.dF0Left;
    a.dF0Right = v.dF0Right;
    a.tF0VbrStart = v.tF0VbrStart;
    a.tF0VbrLeft = v.tF0VbrLeft;
    a.tF0VbrRight = v.tF0VbrRight;
    a.dF0Vbr = v.dF0Vbr;
    a.pF0Vbr = 0.0f;
    a.fF0Vbr = v.fF0Vbr;
    a.dF0Jitter = 1.0f;
    a.tNoteOffset = 0.0f;
    return a;
}

void NoteGroupReference::notifyReposition (bool final)
{
    sendEvent (new EventReposition (final));
}

void NoteGroupReference::notifyVoiceChange (bool final)
{
    sendEvent (new EventVoiceChange (final));
}

void NoteGroupReference::makeSnapshot()
{
    // The clone's own editSnapshot is null (the copy constructor skips it), so snapshots never
    // chain. A second call replaces the first snapshot.
    editSnapshot = clone();
}

bool NoteGroupReference::isRepositionedFrom (const NoteGroupReference* snapshot) const noexcept
{
    // Without a snapshot there is nothing to compare against, so the answer is false; the same
    // holds for isVoiceChangedFrom.
    return snapshot != nullptr && (timeOffset != snapshot->timeOffset || pitchOffset != snapshot->pitchOffset);
}

bool NoteGroupReference::isVoiceChangedFrom (const NoteGroupReference* snapshot) const noexcept
{
    return snapshot != nullptr && ! voice.equals (snapshot->voice);
}
