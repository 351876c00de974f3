#include "Formats/MPJProjectFormat.h"

#include "Formats/FormatValues.h"
#include "Formats/GuardedJson.h"
#include "Formats/MPJSchema.h"
#include "Model/Project.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>

using namespace FormatValues;

namespace
{
struct Keys
{
#define MPJ_DECLARE_KEY(name) const juce::Identifier name { #name };
    MPJ_SCHEMA_MEMBERS (MPJ_DECLARE_KEY)
#undef MPJ_DECLARE_KEY

    juce::Identifier attributeFloats[NoteAttributes::numFloats];
    juce::Identifier voiceValues[VoiceInfo::numValues];

    Keys()
    {
        for (int i = 0; i < NoteAttributes::numFloats; ++i)
            attributeFloats[i] = MPJSchema::noteAttributeFloats[i];

        for (int i = 0; i < VoiceInfo::numValues; ++i)
            voiceValues[i] = MPJSchema::voiceValues[i];
    }
};

const Keys& keys()
{
    static const Keys instance;
    return instance;
}

/** Arrays count as objects to the variant; here they don't. */
bool isObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

const juce::NamedValueSet& membersOf (const juce::var& object)
{
    static const juce::NamedValueSet none;
    auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr ? dynamic->getProperties() : none;
}

/** The value text of a message: indented JSON, cut to 100 characters. */
juce::String describe (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, false);
    return text.length() > 100 ? text.substring (0, 100) + "..." : text;
}

juce::DynamicObject* newObject (juce::var& holder)
{
    auto* object = new juce::DynamicObject();
    holder = juce::var (object);
    return object;
}

juce::var number (float value) { return juce::var ((double) value); }

/** Gathers the JSON writer's many small pieces into large writes, and
    remembers whether any of them failed: the writer ignores the answers. */
class CheckedWriter final : public juce::OutputStream
{
public:
    explicit CheckedWriter (juce::OutputStream& target)
        : destination (target) {}

    bool write (const void* data, size_t size) override
    {
        if (used + size > sizeof (buffer))
        {
            writeBuffer();

            if (size > sizeof (buffer))
            {
                ok = destination.write (data, size) && ok;
                return ok;
            }
        }

        std::memcpy (buffer + used, data, size);
        used += size;
        return ok;
    }

    bool writeByte (char byte) override
    {
        if (used == sizeof (buffer))
            writeBuffer();

        buffer[used++] = byte;
        return ok;
    }

    void flush() override
    {
        writeBuffer();
        destination.flush();
    }

    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return destination.getPosition() + (juce::int64) used; }
    bool succeeded() const noexcept { return ok; }

private:
    void writeBuffer()
    {
        if (used > 0)
            ok = destination.write (buffer, used) && ok;

        used = 0;
    }

    juce::OutputStream& destination;
    char buffer[16384];
    size_t used = 0;
    bool ok = true;
};
} // namespace

//==============================================================================
MPJProjectFormat::MPJProjectFormat()
{
    fileVersion = MPJSchema::writtenVersion;
    writeVersion = MPJSchema::writtenVersion;
}

bool MPJProjectFormat::reportTypeError (const char* typeName, const juce::var& value)
{
    setError ("Expected _ object, got: _", { typeName, describe (value) });
    return false;
}

bool MPJProjectFormat::reportPropertyTypeError (const char* typeName, const juce::String& member, const juce::var& value)
{
    setError ("Expected _ object on property '_', got: _", { typeName, member, describe (value) });
    return false;
}

bool MPJProjectFormat::reportNotArray (const juce::String& member, const juce::var& value)
{
    setError ("Property '_' is not an array (_).", { member, describe (value) });
    return false;
}

bool MPJProjectFormat::readArray (const juce::var& object, const juce::Identifier& member,
                                  const std::function<bool (const juce::var&)>& readElement)
{
    const auto* value = membersOf (object).getVarPointer (member);

    if (value == nullptr || value->isVoid())
        return true;

    auto* elements = value->getArray();

    if (elements == nullptr)
    {
        setError ("Expected Array on property '_', got: _", { member.toString(), describe (*value) });
        return false;
    }

    for (const auto& element : *elements)
        if (! element.isVoid() && ! readElement (element))
            return false;

    return true;
}

//==============================================================================
std::unique_ptr<Project> MPJProjectFormat::load (const juce::File& file)
{
    sourceFile = file;
    return readProject (GuardedJson::parseFile (file));
}

std::unique_ptr<Project> MPJProjectFormat::readProject (const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
    {
        reportTypeError (MPJSchema::Type::project, value);
        return {};
    }

    auto project = std::make_unique<Project>();

    while (project->getNumTracks() > 0)
        project->removeTrack (project->getNumTracks() - 1, false);

    project->timeAxis.clearTempoMarks();
    project->timeAxis.clearMeasureMarks();
    project->setFileName (sourceFile == juce::File() ? juce::String() : sourceFile.getFullPathName());

    const juce::var* instrumentalTrack = nullptr;

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.version)
        {
            fileVersion = toInt32 (member.value);

            if (fileVersion >= MPJSchema::firstRefusedVersion)
            {
                errorMessage = juce::translate ("This project is created with a newer version of Marovel Atelier.")
                               + "\n\n" + juce::translate ("Please check for updates.");
                return {};
            }
        }
        else if (member.name == k.time)
        {
            readTimeAxis (project->timeAxis, member.value);
        }
        else if (member.name == k.renderConfig)
        {
            readRenderConfiguration (*project, member.value);
        }
        else if (member.name == k.instTrack)
        {
            instrumentalTrack = &member.value;
        }
    }

    // Every project needs a tempo and a signature to convert between
    // blicks, seconds and measures.
    repairTimeAxis (project->timeAxis);

    const bool libraryRead = readArray (value, k.library, [&] (const juce::var& element) {
        auto group = readLibraryGroup (*project, element);

        if (group == nullptr)
            return false;

        project->addNoteGroup (std::move (group), -1, false);
        return true;
    });

    if (! libraryRead)
        return {};

    std::vector<std::unique_ptr<Track>> tracks;

    const bool tracksRead = readArray (value, k.tracks, [&] (const juce::var& element) {
        auto track = readTrack (*project, element);

        if (track == nullptr)
            return false;

        tracks.push_back (std::move (track));
        return true;
    });

    if (! tracksRead)
        return {};

    // A taken name gets a number, so that no track is lost.
    for (auto& track : tracks)
        project->addTrack (std::move (track), -1, false);

    if (instrumentalTrack != nullptr)
        readInstrumentalTrack (*project, *instrumentalTrack);

    return project;
}

bool MPJProjectFormat::readTimeAxis (TimeAxis& timeAxis, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::timeAxis, value);

    bool ok = true;

    for (const auto& member : membersOf (value))
    {
        const bool isMeter = member.name == k.meter;

        if (! isMeter && member.name != k.tempo)
            continue;

        auto* elements = member.value.getArray();

        if (elements == nullptr)
        {
            ok = reportNotArray (member.name.toString(), member.value);
            break;
        }

        for (const auto& element : *elements)
        {
            if (! isObject (element))
            {
                reportTypeError (isMeter ? MPJSchema::Type::measureMark : MPJSchema::Type::tempoMark, element);
                continue;
            }

            if (isMeter)
            {
                auto mark = std::make_unique<MeasureMark>();

                for (const auto& field : membersOf (element))
                {
                    if (field.name == k.index)
                        mark->position = toInt32 (field.value);
                    else if (field.name == k.numerator)
                        mark->numerator = toInt32 (field.value);
                    else if (field.name == k.denominator)
                        mark->denominator = toInt32 (field.value);
                    else if (field.name == k.nominator && fileVersion <= 112)
                        mark->numerator = toInt32 (field.value);
                }

                mark->position = repairMeasure (mark->position);
                mark->numerator = repairSignatureValue (mark->numerator);
                mark->denominator = repairSignatureValue (mark->denominator);
                timeAxis.measureMarks.add (mark.release());
            }
            else
            {
                auto mark = std::make_unique<TempoMark>();

                for (const auto& field : membersOf (element))
                {
                    if (field.name == k.position)
                        mark->position = toBlick (field.value);
                    else if (field.name == k.bpm)
                        mark->bpm = toDouble (field.value);
                }

                mark->bpm = repairTempo (mark->bpm);
                timeAxis.tempoMarks.add (mark.release());
            }
        }
    }

    // Also after a failure: the marks read so far stay usable.
    repairTimeAxis (timeAxis);
    return ok;
}

std::unique_ptr<NoteGroup> MPJProjectFormat::readLibraryGroup (Project& project, const juce::var& value)
{
    auto group = std::make_unique<NoteGroup> (membersOf (value)[keys().name].toString(), &project);

    if (! readNoteGroup (*group, value))
        return {};

    return group;
}

bool MPJProjectFormat::readNoteGroup (NoteGroup& group, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::noteGroup, value);

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.name)
        {
            group.setName (member.value.toString(), false);

            if (fileVersion <= 101)
                group.setUUID (member.value.toString());
        }
        else if (member.name == k.uuid)
        {
            group.setUUID (member.value.toString());
        }
        else if (member.name == k.parameters)
        {
            if (! isObject (member.value))
                return reportPropertyTypeError (MPJSchema::Type::parameters, member.name.toString(), member.value);

            for (const auto& curve : membersOf (member.value))
            {
                const auto name = curve.name.toString();
                const auto& definitions = getParameterDefinitions();
                const auto row = std::find_if (definitions.begin(), definitions.end(),
                                               [&] (const ParameterDefinition& d) { return d.typeName == name; });

                if (row != definitions.end() && ! readAutomation (group, row->type, curve.value))
                    return false;
            }
        }
    }

    auto& notes = group.getNoteList();

    return readArray (value, k.notes, [&] (const juce::var& element) {
        auto note = readNote (group, element);

        if (note == nullptr)
            return false;

        // Files list notes in onset order; the list's binary search puts
        // each one after the last without shifting anything.
        notes.insertNote (note.release());
        return true;
    });
}

bool MPJProjectFormat::readAutomation (NoteGroup& group, int type, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::automation, value);

    auto* curve = group.getParameter (type);

    if (curve == nullptr)
    {
        setError ("Invalid Automation type.");
        return false;
    }

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.mode)
        {
            curve->setInterpolationMethod (interpolationMethodFromString (member.value.toString()), false);
        }
        else if (member.name == k.points)
        {
            auto* values = member.value.getArray();

            if (values == nullptr)
                return reportNotArray (member.name.toString(), member.value);

            if (values->size() % 2 != 0)
            {
                setError ("Automation point array has odd points.");
                return false;
            }

            const bool addOne = fileVersion <= 103 && type == ParameterType::vibratoEnv;
            const auto& existing = curve->getCommittedPoints();
            std::vector<Automation::Point> points;
            points.reserve ((size_t) values->size() / 2);

            for (int i = 0; i < values->size(); i += 2)
            {
                const auto position = toBlick (values->getReference (i));
                auto pointValue = toFloat (values->getReference (i + 1));

                if (addOne)
                    pointValue += 1.0f;

                // Not finite gives the default; everything else goes into range.
                points.emplace_back (position, curve->clampValue (std::isfinite (pointValue) ? pointValue
                                                                                             : curve->getDefaultValue()));
            }

            // The first of equal positions stays, as does a point already there.
            std::stable_sort (points.begin(), points.end(),
                              [] (const auto& a, const auto& b) { return a.first < b.first; });
            points.erase (std::unique (points.begin(), points.end(),
                                       [] (const auto& a, const auto& b) { return a.first == b.first; }),
                          points.end());

            if (! existing.empty())
                points.erase (std::remove_if (points.begin(), points.end(),
                                              [&] (const auto& p) { return existing.count (p.first) != 0; }),
                              points.end());

            curve->addPoints (points, false);
        }
    }

    if (fileVersion <= 100)
        curve->simplify (false, 0, 0, 0.02, 0.001);

    return true;
}

std::unique_ptr<Note> MPJProjectFormat::readNote (NoteGroup& group, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
    {
        reportTypeError (MPJSchema::Type::note, value);
        return {};
    }

    auto note = std::make_unique<Note> (&group);
    juce::String comment;

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.onset)
            note->onset = toBlick (member.value);
        else if (member.name == k.duration)
            note->duration = toBlick (member.value);
        else if (member.name == k.lyrics)
            note->lyrics = member.value.toString();
        else if (member.name == k.phonemes)
            note->phonemes = member.value.toString();
        else if (member.name == k.pitch)
            note->pitch = toInt32 (member.value);
        else if (member.name == k.comment)
            comment = member.value.toString();
        else if (member.name == k.attributes && ! readNoteAttributes (note->attributes, member.value))
            return {};
    }

    if (fileVersion <= 106 && note->lyrics.startsWithChar ('.'))
    {
        note->phonemes = note->lyrics.substring (1);

        if (comment.isNotEmpty())
            note->lyrics = comment;
    }

    return note;
}

bool MPJProjectFormat::readNoteAttributes (NoteAttributes& attributes, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return false;

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.dur)
        {
            if (auto* values = member.value.getArray())
            {
                attributes.dur.clear();
                attributes.dur.reserve ((size_t) values->size());

                for (const auto& v : *values)
                {
                    const auto scale = toFloat (v);
                    attributes.dur.push_back (std::isfinite (scale) ? scale : 1.0f);
                }
            }
        }
        else if (member.name == k.alt)
        {
            if (auto* values = member.value.getArray())
            {
                attributes.alt.clear();

                for (const auto& v : *values)
                    attributes.alt.push_back (toInt32 (v));
            }
        }
        else if (member.name == k.exprGroup)
        {
            attributes.exprGroup = member.value.toString();
        }
        else
        {
            for (int i = 0; i < NoteAttributes::numFloats; ++i)
            {
                if (member.name == k.attributeFloats[i])
                {
                    attributes.getFloat (i) = toFloat (member.value);
                    break;
                }
            }
        }
    }

    return true;
}

std::unique_ptr<Track> MPJProjectFormat::readTrack (Project& project, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
    {
        reportTypeError (MPJSchema::Type::track, value);
        return {};
    }

    auto track = Track::createInProject (project);

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.name)
        {
            track->name = member.value.toString();
        }
        else if (member.name == k.dispColor)
        {
            juce::uint32 colour = 0;

            for (auto c : member.value.toString())
                if (const int digit = juce::CharacterFunctions::getHexDigitValue (c); digit >= 0)
                    colour = (colour << 4) | (juce::uint32) digit;

            track->displayColor = (colour & 0xffffffu) | 0xff000000u;
        }
        else if (member.name == k.dispOrder)
        {
            track->displayOrder = toInt32 (member.value);
        }
        else if (member.name == k.renderEnabled)
        {
            track->renderEnabled = (bool) member.value;
        }
        else if (member.name == k.mixer)
        {
            readTrackMixer (track->mixer, member.value);
        }
        else if (member.name == k.mainGroup)
        {
            readNoteGroup (track->mainGroup, member.value);
        }
        else if (member.name == k.mainRef)
        {
            readGroupReference (track->mainReference, member.value);
        }
        else if (member.name == k.database && fileVersion == 100)
        {
            if (! readDatabaseInfo (track->mainReference.database, member.value))
                return {};
        }
    }

    const bool referencesRead = readArray (value, k.groups, [&] (const juce::var& element) {
        auto reference = resolveGroupReference (project, *track, element);

        if (reference == nullptr)
            return false;

        track->addGroupReference (std::move (reference), track->getNumReferences() + 1, false);
        return true;
    });

    if (! referencesRead)
        return {};

    return track;
}

std::unique_ptr<NoteGroupReference> MPJProjectFormat::resolveGroupReference (Project& project, Track& track,
                                                                             const juce::var& value)
{
    const auto& k = keys();
    const auto identifier = membersOf (value)[fileVersion > 101 ? k.groupID : k.name].toString();
    NoteGroup* target = nullptr;

    for (int i = 0; i < project.getNumNoteGroupsInLibrary() && target == nullptr; ++i)
        if (project.getNoteGroup (i)->getUUID() == identifier)
            target = project.getNoteGroup (i);

    if (target == nullptr)
    {
        setError ("Note group '_' is not found in the library.", { identifier });
        return {};
    }

    auto reference = NoteGroupReference::createForTarget (target, false);
    reference->setParent (&track);

    if (fileVersion == 100)
        reference->database = track.mainReference.database;

    readGroupReference (*reference, value);

    // A legacy "name" or a stray "groupID" read afterwards must not detach
    // the reference from the group it was resolved to: the track looks its
    // groups up again by the remembered UUID when it joins the project.
    reference->setTarget (target);
    return reference;
}

bool MPJProjectFormat::readGroupReference (NoteGroupReference& reference, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::noteGroupReference, value);

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.name || member.name == k.groupID)
            reference.targetUuid = member.value.toString();
        else if (member.name == k.blickOffset)
            reference.timeOffset = toBlick (member.value);
        else if (member.name == k.pitchOffset)
            reference.pitchOffset = toInt32 (member.value);
        else if (member.name == k.isInstrumental)
            reference.isInstrumental = (bool) member.value;
        else if (member.name == k.dictionary)
            reference.dictionary = member.value.toString();
        else if (member.name == k.database && fileVersion >= 101)
        {
            if (! readDatabaseInfo (reference.database, member.value))
                return false;
        }
        else if (member.name == k.audio)
        {
            if (! readEmbeddedAudio (reference, member.value))
                return false;
        }
        else if (member.name == k.voice)
        {
            if (! readVoiceInfo (reference.voice, member.value))
                return false;
        }
    }

    return true;
}

bool MPJProjectFormat::readTrackMixer (TrackMixer& mixer, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::trackMixer, value);

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.gainDecibel)
            mixer.gain = repairGain (toDouble (member.value));
        else if (member.name == k.pan)
            mixer.pan = repairPan (toDouble (member.value));
        else if (member.name == k.mute)
            mixer.mute = (bool) member.value;
        else if (member.name == k.solo)
            mixer.solo = (bool) member.value;
        else if (member.name == k.display)
            mixer.display = (bool) member.value;
    }

    return true;
}

bool MPJProjectFormat::readDatabaseInfo (DatabaseInfo& info, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::databaseInfo, value);

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.name)
            info.name = member.value.toString();
        else if (member.name == k.language)
            info.language = member.value.toString();
        else if (member.name == k.phoneset)
            info.phonemeSet = member.value.toString();
    }

    return true;
}

bool MPJProjectFormat::readEmbeddedAudio (NoteGroupReference& reference, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::embeddedAudio, value);

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.filename)
            reference.audioPath = member.value.toString();
        else if (member.name == k.duration)
            reference.audioDuration = toDouble (member.value);
    }

    return true;
}

bool MPJProjectFormat::readVoiceInfo (VoiceInfo& voice, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return reportTypeError (MPJSchema::Type::voiceInfo, value);

    for (const auto& member : membersOf (value))
    {
        for (int i = 0; i < VoiceInfo::numValues; ++i)
        {
            if (member.name == k.voiceValues[i])
            {
                voice.getValue (i) = toFloat (member.value);
                break;
            }
        }
    }

    return true;
}

bool MPJProjectFormat::readRenderConfiguration (Project& project, const juce::var& value)
{
    const auto& k = keys();
    auto& config = project.renderConfiguration;

    // Anything but an object counts as absent.
    if (! isObject (value))
        return false;

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.destination)
            config.destination = member.value.toString();
        else if (member.name == k.filename)
            config.filename = member.value.toString();
        else if (member.name == k.numChannels)
            config.numChannels = toInt32 (member.value);
        else if (member.name == k.bitDepth)
            config.bitDepth = toInt32 (member.value);
        else if (member.name == k.sampleRate)
            config.sampleRate = toInt32 (member.value);
        else if (member.name == k.exportMixDown)
            config.exportMixDown = (bool) member.value;
        else if (member.name == k.aspirationFormat)
        {
            const auto text = member.value.toString();
            config.aspirationFormat = 0;

            for (int i = 0; i < (int) std::size (MPJSchema::aspirationFormats); ++i)
                if (text == MPJSchema::aspirationFormats[i])
                    config.aspirationFormat = i;
        }
    }

    return true;
}

bool MPJProjectFormat::readInstrumentalTrack (Project& project, const juce::var& value)
{
    const auto& k = keys();

    if (! isObject (value))
        return false;

    TrackMixer mixer;
    juce::String fileName;
    double timeOffset = 0.0;

    for (const auto& member : membersOf (value))
    {
        if (member.name == k.mixer)
        {
            if (! readTrackMixer (mixer, member.value))
                return false;
        }
        else if (member.name == k.filename)
        {
            fileName = member.value.toString();
        }
        else if (member.name == k.timeOffset)
        {
            timeOffset = toDouble (member.value);
        }
    }

    if (fileName.isEmpty())
        return true;

    // Ten million seconds keep the blick offset inside its range at any tempo.
    timeOffset = std::isfinite (timeOffset) ? juce::jlimit (-1.0e7, 1.0e7, timeOffset) : 0.0;

    auto track = Track::createInProject (project);
    track->name = juce::translate ("Instrumental");
    track->mixer.gain = mixer.gain;
    track->mixer.pan = mixer.pan;
    track->mixer.mute = mixer.mute;
    track->mixer.solo = mixer.solo;
    track->mixer.display = mixer.display;
    track->mainReference.timeOffset = juce::jlimit (-blickLimit, blickLimit,
                                                    project.timeAxis.getBlickFromSeconds (timeOffset));
    track->mainReference.isInstrumental = true;

    auto* added = track.get();

    if (project.addTrack (std::move (track), -1, false) < 0)
        return false;

    if (juce::File::isAbsolutePath (fileName))
        added->mainReference.setAudio (juce::File (fileName), false);
    else if (sourceFile != juce::File())
        added->mainReference.setAudio (sourceFile.getParentDirectory().getChildFile (fileName), false);
    else
        added->mainReference.audioPath = fileName; // nothing to resolve a relative name against

    return true;
}

//==============================================================================
juce::var MPJProjectFormat::buildProject (const Project& project) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);

    object->setProperty (k.version, writeVersion);
    object->setProperty (k.time, buildTimeAxis (project.timeAxis));

    juce::Array<juce::var> library;

    for (int i = 0; i < project.getNumNoteGroupsInLibrary(); ++i)
        library.add (buildNoteGroup (*project.getNoteGroup (i)));

    object->setProperty (k.library, library);

    juce::Array<juce::var> tracks;

    for (int i = 0; i < project.getNumTracks(); ++i)
        tracks.add (buildTrack (*project.getTrack (i)));

    object->setProperty (k.tracks, tracks);
    object->setProperty (k.renderConfig, buildRenderConfiguration (project));
    return result;
}

juce::var MPJProjectFormat::buildTimeAxis (const TimeAxis& timeAxis) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);
    juce::Array<juce::var> meter, tempo;

    for (int i = 0; i < timeAxis.getNumMeasureMarks(); ++i)
    {
        const auto* mark = timeAxis.getMeasureMark (i);
        juce::var entry;
        auto* e = newObject (entry);
        e->setProperty (k.index, mark->position);
        e->setProperty (k.numerator, mark->numerator);
        e->setProperty (k.denominator, mark->denominator);
        meter.add (entry);
    }

    for (int i = 0; i < timeAxis.getNumTempoMarks(); ++i)
    {
        const auto* mark = timeAxis.getTempoMark (i);
        juce::var entry;
        auto* e = newObject (entry);
        e->setProperty (k.position, mark->position);
        e->setProperty (k.bpm, mark->bpm);
        tempo.add (entry);
    }

    object->setProperty (k.meter, meter);
    object->setProperty (k.tempo, tempo);
    return result;
}

juce::var MPJProjectFormat::buildNoteGroup (const NoteGroup& group) const
{
    const auto& k = keys();
    juce::var result, parameters;
    auto* object = newObject (result);
    auto* curves = newObject (parameters);

    object->setProperty (k.name, group.getName());
    object->setProperty (k.uuid, group.getUUID());

    for (int type = 0; type < ParameterType::count; ++type)
        if (const auto* curve = group.getParameter (type))
            curves->setProperty (findParameterDefinition (curve->getType()).definition.typeName,
                                 buildAutomation (*curve));

    object->setProperty (k.parameters, parameters);

    juce::Array<juce::var> notes;
    notes.ensureStorageAllocated (group.getNumNotes());

    for (int i = 0; i < group.getNumNotes(); ++i)
        notes.add (buildNote (*group.getNote (i)));

    object->setProperty (k.notes, notes);
    return result;
}

juce::var MPJProjectFormat::buildAutomation (const Automation& automation) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);
    const auto& committed = automation.getCommittedPoints();
    juce::Array<juce::var> points;
    points.ensureStorageAllocated ((int) committed.size() * 2);

    for (const auto& [position, value] : committed)
    {
        points.add (juce::var (position));
        points.add (number (value));
    }

    object->setProperty (k.mode, interpolationMethodToString (automation.getInterpolationMethod()));
    object->setProperty (k.points, points);
    return result;
}

juce::var MPJProjectFormat::buildNote (const Note& note) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);

    object->setProperty (k.onset, note.onset);
    object->setProperty (k.duration, note.duration);
    object->setProperty (k.lyrics, note.lyrics);
    object->setProperty (k.phonemes, note.phonemes);
    object->setProperty (k.pitch, note.pitch);
    object->setProperty (k.attributes, buildNoteAttributes (note.attributes));
    return result;
}

juce::var MPJProjectFormat::buildNoteAttributes (const NoteAttributes& attributes) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);

    for (int i = 0; i < NoteAttributes::numFloats; ++i)
        if (const auto value = attributes.getFloat (i); NoteAttributes::isSet (value))
            object->setProperty (k.attributeFloats[i], number (value));

    if (! attributes.dur.empty())
    {
        juce::Array<juce::var> values;

        for (auto v : attributes.dur)
            values.add (number (v));

        object->setProperty (k.dur, values);
    }

    if (! attributes.alt.empty())
    {
        juce::Array<juce::var> values;

        for (auto v : attributes.alt)
            values.add (v);

        object->setProperty (k.alt, values);
    }

    if (attributes.exprGroup.isNotEmpty())
        object->setProperty (k.exprGroup, attributes.exprGroup);

    return result;
}

juce::var MPJProjectFormat::buildTrack (const Track& track) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);

    object->setProperty (k.name, track.name);
    object->setProperty (k.dispColor, juce::String::toHexString ((juce::int64) track.displayColor));
    object->setProperty (k.dispOrder, track.displayOrder);
    object->setProperty (k.renderEnabled, track.renderEnabled);
    object->setProperty (k.mixer, buildTrackMixer (track.mixer));
    object->setProperty (k.mainGroup, buildNoteGroup (track.mainGroup));
    object->setProperty (k.mainRef, buildGroupReference (track.mainReference));

    juce::Array<juce::var> groups;

    for (int i = 1; i <= track.getNumReferences(); ++i)
        groups.add (buildGroupReference (*track.getGroupReference (i)));

    object->setProperty (k.groups, groups);
    return result;
}

juce::var MPJProjectFormat::buildTrackMixer (const TrackMixer& mixer) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);

    object->setProperty (k.gainDecibel, mixer.gain);
    object->setProperty (k.pan, mixer.pan);
    object->setProperty (k.mute, mixer.mute);
    object->setProperty (k.solo, mixer.solo);
    object->setProperty (k.display, mixer.display);
    return result;
}

juce::var MPJProjectFormat::buildGroupReference (const NoteGroupReference& reference) const
{
    const auto& k = keys();
    juce::var result, database, audio;
    auto* object = newObject (result);

    object->setProperty (k.groupID, reference.targetUuid);
    object->setProperty (k.blickOffset, reference.timeOffset);
    object->setProperty (k.pitchOffset, reference.pitchOffset);
    object->setProperty (k.isInstrumental, reference.isInstrumental);

    auto* db = newObject (database);
    db->setProperty (k.name, reference.database.name);
    db->setProperty (k.language, reference.database.language);
    db->setProperty (k.phoneset, reference.database.phonemeSet);
    object->setProperty (k.database, database);

    auto* a = newObject (audio);
    a->setProperty (k.filename, reference.audioPath);
    a->setProperty (k.duration, reference.audioDuration);
    object->setProperty (k.audio, audio);

    object->setProperty (k.dictionary, reference.dictionary);
    object->setProperty (k.voice, writeVoiceInfo (reference.voice));
    return result;
}

juce::var MPJProjectFormat::writeVoiceInfo (const VoiceInfo& voice) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);

    for (int i = 0; i < VoiceInfo::numValues; ++i)
        if (const auto value = voice.getValue (i); VoiceInfo::isSet (value))
            object->setProperty (k.voiceValues[i], number (value));

    return result;
}

juce::var MPJProjectFormat::buildRenderConfiguration (const Project& project) const
{
    const auto& k = keys();
    const auto& config = project.renderConfiguration;
    juce::var result;
    auto* object = newObject (result);
    const auto format = config.aspirationFormat;

    object->setProperty (k.destination, config.destination);
    object->setProperty (k.filename, config.filename);
    object->setProperty (k.numChannels, config.numChannels);
    object->setProperty (k.aspirationFormat,
                         format >= 0 && format < (int) std::size (MPJSchema::aspirationFormats)
                             ? juce::String (MPJSchema::aspirationFormats[format])
                             : juce::String());
    object->setProperty (k.bitDepth, config.bitDepth);
    object->setProperty (k.sampleRate, config.sampleRate);
    object->setProperty (k.exportMixDown, config.exportMixDown);
    return result;
}

//==============================================================================
juce::String MPJProjectFormat::toText (const Project& project) const
{
    return juce::JSON::toString (buildProject (project), ! prettyPrint);
}

std::unique_ptr<juce::OutputStream> MPJProjectFormat::createOutputStream (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (! stream->openedOk())
        return {};

    return stream;
}

bool MPJProjectFormat::save (const Project& project, const juce::File& file)
{
    auto fail = [this, &file] {
        setError ("Failed to write the file '_'.", { file.getFileName() });
        return false;
    };

    if (file == juce::File() || file.isDirectory())
        return fail();

    // The temporary file is deleted by its destructor unless it replaced the
    // target, so a failed write never touches the old file.
    const juce::TemporaryFile temporary (file);

    {
        auto stream = createOutputStream (temporary.getFile());

        if (stream == nullptr)
            return fail();

        CheckedWriter writer (*stream);
        juce::JSON::writeToStream (writer, buildProject (project), ! prettyPrint);
        writer.writeByte (0);
        writer.flush();

        bool written = writer.succeeded();

        if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()))
            written = written && fileStream->getStatus().wasOk();

        if (! written)
            return fail();
    }

    // The new file keeps the old one's permissions: a project the user kept
    // private must not become readable by everyone through a save.
    if (struct stat info; ::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        ::chmod (temporary.getFile().getFullPathName().toRawUTF8(), info.st_mode & 07777);

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        setError ("Can't overwrite the existing file '_'.", { file.getFileName() });
        return false;
    }

    return true;
}
