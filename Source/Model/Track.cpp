#include "Model/Track.h"

#include "Model/ActionBase.h"
#include "Model/Project.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Kept copies never hold a pointer into the document; only the UUID.
std::unique_ptr<NoteGroupReference> keptCopy (const NoteGroupReference* reference)
{
    auto copy = reference != nullptr ? reference->clone() : std::make_unique<NoteGroupReference>();
    copy->clearTargetPointer();
    return copy;
}
} // namespace

//==============================================================================
class TrackMixer::ActionEditingFinalize : public NestedObject::ActionBase
{
public:
    explicit ActionEditingFinalize (const TrackMixer& target)
        : ActionBase (target)
        , mixerAfter (target)
        , mixerBefore (target.editSnapshot != nullptr ? *target.editSnapshot : target)
    {
    }

    bool undo() override { return apply (mixerBefore); }
    bool redo() override { return apply (mixerAfter); }

    const TrackMixer mixerAfter, mixerBefore;

private:
    bool apply (const TrackMixer& values)
    {
        auto* mixer = findTarget<TrackMixer>();

        if (mixer == nullptr)
            return false;

        mixer->beginEdit();
        *mixer = values;
        mixer->finishEdit (false);
        return true;
    }
};

TrackMixer::TrackMixer (const TrackMixer& other)
    : NestedObject (other)
{
    *this = other;
}

TrackMixer& TrackMixer::operator= (const TrackMixer& other)
{
    if (this != &other)
    {
        gain = other.gain;
        pan = other.pan;
        mute = other.mute;
        solo = other.solo;
        display = other.display;
    }

    return *this;
}

TrackMixer::~TrackMixer() = default;

void TrackMixer::beginEdit()
{
    editSnapshot = clone();
}

void TrackMixer::sendDifferences (bool final)
{
    const auto& s = *editSnapshot;

    if (gain != s.gain || pan != s.pan)
        sendEvent (new EventGainPanChange (final));

    if (mute != s.mute || solo != s.solo)
        sendEvent (new EventMuteSoloChange());

    if (display != s.display)
        sendEvent (new EventDisplayStatusChange());
}

void TrackMixer::sendChangeEvents()
{
    if (editSnapshot != nullptr)
        sendDifferences (false);
}

void TrackMixer::finishEdit (bool undoable)
{
    if (editSnapshot == nullptr)
        return;

    sendDifferences (true);

    if (undoable)
        performAction (new ActionEditingFinalize (*this));

    editSnapshot.reset();
}

//==============================================================================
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
    voice.setParent (this);
}

NoteGroupReference::NoteGroupReference (const NoteGroupReference& other)
    : NestedObject (other)
    , OverlappableObject (other)
{
    voice.setParent (this);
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
    return child == &voice ? 0 : -1;
}

NestedObject* NoteGroupReference::getChild (juce::int32 index, juce::int32 kind) const
{
    return (index == 0 && kind == 0) ? const_cast<VoiceInfo*> (&voice) : nullptr;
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
    return editSnapshot != nullptr ? editSnapshot->timeOffset : timeOffset;
}

juce::int32 NoteGroupReference::getPitchOffset() const noexcept
{
    return editSnapshot != nullptr ? editSnapshot->pitchOffset : pitchOffset;
}

Blick::Time NoteGroupReference::getDuration() const
{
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

    return target->getNote (target->getNumNotes() - 1)->getEnd();
}

void NoteGroupReference::setDictionary (const juce::String& name, bool undoable)
{
    if (undoable)
        performAction (new ActionDictionaryChange (*this, dictionary, name));

    dictionary = name;
    sendEvent (new EventDictionaryChange());
}

void NoteGroupReference::setDatabase (const DatabaseInfo& info, bool undoable)
{
    if (undoable)
        performAction (new ActionDatabaseChange (*this, database, info));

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

        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
        {
            opened = true;

            if (reader->sampleRate > 0.0)
                audioDuration = (double) reader->lengthInSamples / reader->sampleRate;
        }
    }

    auto* project = getProject();

    if (project != nullptr && project->getFileName().isNotEmpty())
        audioPath = file.getRelativePathFrom (juce::File (project->getFileName()).getParentDirectory());
    else
        audioPath = file.getFullPathName();

    audioPath = audioPath.replaceCharacter ('\\', '/');

    sendEvent (new EventAudioChange());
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

    for (int i = 1; i <= track->getNumReferences(); ++i)
        if (track->getGroupReference (i) == this)
            return i;

    return 0;
}

DatabaseInfo NoteGroupReference::getEffectiveDatabase() const
{
    auto* track = getTrack();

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

        if (! VoiceInfo::isSet (value) && ! isMain && track != nullptr)
            value = track->mainReference.voice.getValue (i);

        if (! VoiceInfo::isSet (value))
            value = VoiceInfo::getProgramDefault (i);
    }

    return effective;
}

NoteAttributes NoteGroupReference::getDefaultNoteAttributes() const
{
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
    editSnapshot = clone();
}

bool NoteGroupReference::isRepositionedFrom (const NoteGroupReference* snapshot) const noexcept
{
    return snapshot != nullptr && (timeOffset != snapshot->timeOffset || pitchOffset != snapshot->pitchOffset);
}

bool NoteGroupReference::isVoiceChangedFrom (const NoteGroupReference* snapshot) const noexcept
{
    return snapshot != nullptr && ! voice.equals (snapshot->voice);
}

//==============================================================================
class Track::ActionAttributeChange : public NestedObject::ActionBase
{
public:
    ActionAttributeChange (const Track& target, juce::String nameB, juce::String nameA, juce::uint32 colourB, juce::uint32 colourA)
        : ActionBase (target)
        , nameBefore (std::move (nameB))
        , nameAfter (std::move (nameA))
        , colourBefore (colourB)
        , colourAfter (colourA)
    {
    }

    bool undo() override { return apply (nameBefore, colourBefore); }
    bool redo() override { return apply (nameAfter, colourAfter); }

    const juce::String nameBefore, nameAfter;
    const juce::uint32 colourBefore, colourAfter;

private:
    bool apply (const juce::String& n, juce::uint32 colour)
    {
        auto* track = findTarget<Track>();

        if (track == nullptr)
            return false;

        track->setDisplayColor (colour, false);
        track->setName (n, false);
        return true;
    }
};

class Track::ActionAddRemoveGroupReference : public AddRemoveActionBase
{
public:
    ActionAddRemoveGroupReference (const Track& target, juce::int32 trackIndex, bool removal)
        : AddRemoveActionBase (target, trackIndex, removal)
        , reference (keptCopy (target.getGroupReference (trackIndex)))
    {
    }

    bool addItem() override
    {
        auto* track = findTarget<Track>();

        if (track == nullptr)
            return false;

        auto* project = track->getProject();

        if (project == nullptr)
            return false;

        // Attached again by UUID: the group may itself have been deleted and
        // brought back since. Without it the reference goes in untargeted.
        auto copy = reference->clone();
        auto* group = project->getNoteGroupByUUID (copy->targetUuid);

        if (group != nullptr)
            copy->setTarget (group);

        track->addGroupReference (std::move (copy), index, false);
        return true;
    }

    bool removeItem() override
    {
        auto* track = findTarget<Track>();
        return track != nullptr && track->removeGroupReference (index, false);
    }

    const std::unique_ptr<NoteGroupReference> reference;
};

class Track::ActionEditingFinalize : public NestedObject::ActionBase
{
public:
    ActionEditingFinalize (const Track& target, juce::int32 before, juce::int32 after, std::unique_ptr<NoteGroupReference> snapshot)
        : ActionBase (target)
        , indexBefore (before)
        , indexAfter (after)
        , referenceBefore (keptCopy (snapshot != nullptr ? snapshot.get() : target.getGroupReference (after)))
        , referenceAfter (keptCopy (target.getGroupReference (after)))
    {
    }

    bool undo() override { return apply (indexAfter, indexBefore, *referenceBefore); }
    bool redo() override { return apply (indexBefore, indexAfter, *referenceAfter); }

    bool isNoOp() const override
    {
        const auto& a = *referenceBefore;
        const auto& b = *referenceAfter;
        return indexBefore == indexAfter && a.targetUuid == b.targetUuid && a.timeOffset == b.timeOffset
               && a.pitchOffset == b.pitchOffset && a.database == b.database && a.voice.equals (b.voice);
    }

    const juce::int32 indexBefore, indexAfter;
    const std::unique_ptr<NoteGroupReference> referenceBefore, referenceAfter;

private:
    bool apply (int from, int to, const NoteGroupReference& state)
    {
        auto* track = findTarget<Track>();

        if (track == nullptr)
            return false;

        auto* reference = track->getGroupReference (from);

        if (reference == nullptr || reference->inEdit)
            return false;

        track->beginGroupReferenceEdit (from);
        reference->assign (state);
        track->finishGroupReferenceEdit (from, to, false);
        return true;
    }
};

Track::Track()
{
    mixer.setParent (this);
    mainGroup.setParent (this);
    mainReference.setParent (this);
    mainReference.isMain = true;
    mainReference.setTarget (&mainGroup);
}

Track::~Track() = default;

std::unique_ptr<Track> Track::createInProject (Project& project)
{
    auto track = std::make_unique<Track>();
    track->setParent (&project);
    return track;
}

std::unique_ptr<Track> Track::clone() const
{
    auto copy = std::make_unique<Track>();
    copy->copyFrom (*this);
    return copy;
}

void Track::copyFrom (const Track& other)
{
    if (this == &other)
        return;

    name = other.name;
    displayColor = other.displayColor;
    displayOrder = other.displayOrder;
    renderEnabled = other.renderEnabled;
    mixer = other.mixer;
    mainGroup.copyFrom (other.mainGroup);
    mainReference.assign (other.mainReference);
    mainReference.setTarget (&mainGroup);

    references.clear();

    for (auto* reference : other.references)
    {
        auto* copy = references.add (reference->clone().release());
        copy->setParent (this);
    }
}

void Track::setParent (NestedObject* newParent)
{
    if (auto* project = dynamic_cast<Project*> (newParent))
    {
        for (auto* reference : references)
        {
            if (auto* group = project->getNoteGroupByUUID (reference->targetUuid))
                reference->setTarget (group);
            else
                reference->clearTargetPointer();
        }
    }

    NestedObject::setParent (newParent);
}

juce::int32 Track::getIndexOfChild (const NestedObject* child) const
{
    if (child == &mainGroup || child == &mainReference || child == &mixer)
        return 0;

    for (int i = 0; i < references.size(); ++i)
        if (references.getUnchecked (i) == child)
            return i;

    return -1;
}

juce::int32 Track::getChildKind (const NestedObject* child) const
{
    if (dynamic_cast<const NoteGroup*> (child) != nullptr)
        return 0;

    if (child == &mainReference)
        return 1;

    if (dynamic_cast<const NoteGroupReference*> (child) != nullptr)
        return 2;

    if (dynamic_cast<const TrackMixer*> (child) != nullptr)
        return 3;

    return -1;
}

NestedObject* Track::getChild (juce::int32 index, juce::int32 kind) const
{
    switch (kind)
    {
        case 0:
            return const_cast<NoteGroup*> (&mainGroup);
        case 1:
            return const_cast<NoteGroupReference*> (&mainReference);
        case 2:
            return references[index];
        case 3:
            return const_cast<TrackMixer*> (&mixer);
        default:
            return nullptr;
    }
}

Project* Track::getProject() const noexcept
{
    return dynamic_cast<Project*> (getParent());
}

void Track::setName (const juce::String& newName, bool undoable)
{
    auto* action = undoable ? new ActionAttributeChange (*this, name, newName, displayColor, displayColor) : nullptr;
    name = newName;
    sendEvent (new EventAttributeChange());

    if (action != nullptr)
        performAction (action);
}

void Track::setDisplayColor (juce::uint32 argb, bool undoable)
{
    auto* action = undoable ? new ActionAttributeChange (*this, name, name, displayColor, argb) : nullptr;
    displayColor = argb;
    sendEvent (new EventAttributeChange());

    if (action != nullptr)
        performAction (action);
}

void Track::setRenderEnabled (bool shouldRender)
{
    if (renderEnabled == shouldRender)
        return;

    renderEnabled = shouldRender;
    sendEvent (new EventAttributeChange());
}

Blick::Time Track::getDuration() const
{
    auto latest = mainReference.getEnd();

    for (auto* reference : references)
        latest = std::max (latest, reference->getEnd());

    return latest;
}

NoteGroupReference* Track::getGroupReference (int trackIndex) const noexcept
{
    if (trackIndex == 0)
        return const_cast<NoteGroupReference*> (&mainReference);

    return references[trackIndex - 1];
}

int Track::sortedReferencePosition (const NoteGroupReference& reference) const
{
    // After every reference with an equal key.
    const auto onset = reference.getOnset(), duration = reference.getDuration();
    int position = 0;

    for (auto* other : references)
    {
        const auto otherOnset = other->getOnset();

        if (onset < otherOnset || (onset == otherOnset && duration < other->getDuration()))
            break;

        ++position;
    }

    return position;
}

int Track::addGroupReference (std::unique_ptr<NoteGroupReference> reference, int trackIndex, bool undoable)
{
    if (reference == nullptr)
        return -1;

    reference->isMain = false;
    reference->setParent (this);
    const auto position = trackIndex < 1 ? sortedReferencePosition (*reference)
                                         : std::min (trackIndex - 1, references.size());
    references.insert (position, reference.release());
    const auto newIndex = position + 1;

    sendEvent (new EventAddRemoveGroupReference (newIndex, false, nullptr));

    if (undoable)
        performAction (new ActionAddRemoveGroupReference (*this, newIndex, false));

    return newIndex;
}

bool Track::removeGroupReference (int trackIndex, bool undoable)
{
    if (trackIndex < 1 || trackIndex > references.size())
        return false;

    if (undoable)
        performAction (new ActionAddRemoveGroupReference (*this, trackIndex, true));

    const void* address = references.getUnchecked (trackIndex - 1);
    references.remove (trackIndex - 1);
    sendEvent (new EventAddRemoveGroupReference (trackIndex, true, address));
    return true;
}

std::unique_ptr<NoteGroupReference> Track::releaseGroupReference (int trackIndex)
{
    if (trackIndex < 1 || trackIndex > references.size())
        return {};

    performAction (new ActionAddRemoveGroupReference (*this, trackIndex, true));

    std::unique_ptr<NoteGroupReference> reference (references.removeAndReturn (trackIndex - 1));
    reference->setParent (nullptr);
    sendEvent (new EventAddRemoveGroupReference (trackIndex, true, reference.get()));
    return reference;
}

void Track::beginGroupReferenceEdit (int trackIndex)
{
    auto* reference = getGroupReference (trackIndex);

    if (reference == nullptr)
        return;

    reference->inEdit = true;
    reference->makeSnapshot();
}

int Track::finishGroupReferenceEdit (int trackIndex, int forcedTrackIndex, bool undoable)
{
    auto* reference = getGroupReference (trackIndex);

    if (reference == nullptr)
        return -1;

    // The snapshot comes out first, so the reference reports its new placement.
    auto snapshot = reference->takeSnapshot();
    reference->inEdit = false;

    if (snapshot == nullptr)
        return trackIndex;

    auto newIndex = trackIndex;

    if (trackIndex >= 1)
    {
        auto* owned = references.removeAndReturn (trackIndex - 1);
        const auto position = sortedReferencePosition (*owned);
        references.insert (position, owned);
        newIndex = position + 1;

        if (forcedTrackIndex > 0)
        {
            const auto forced = juce::jlimit (1, references.size(), forcedTrackIndex);
            references.move (newIndex - 1, forced - 1);
            newIndex = forced;
        }

        if (newIndex != trackIndex)
            sendEvent (new EventGroupReferenceIndexChange (trackIndex, newIndex));
    }

    const bool repositioned = reference->isRepositionedFrom (snapshot.get());
    const bool voiceChanged = reference->isVoiceChangedFrom (snapshot.get());

    if (undoable)
        performAction (new ActionEditingFinalize (*this, trackIndex, newIndex, std::move (snapshot)));

    if (repositioned)
        reference->notifyReposition (true);

    if (voiceChanged)
        reference->notifyVoiceChange (true);

    return newIndex;
}
