/*
 * Converts a Project into a tree of juce::var objects and arrays, and writes that tree as JSON
 * text or to a file. buildProject is the root: it records the format version, the time axis, the
 * library groups, the tracks and the render settings, each built by a helper that creates a fresh
 * DynamicObject and fills it with members named by keys(). Tracks nest their mixer, main group and
 * group references, and each reference nests database, audio and voice objects. save hands the
 * JSON writer to FileReplacement, which writes through a stream opened on a temporary file and
 * then replaces the target via replaceFileSafely, leaving any failure text in errorMessage.
 */
#include "Formats/MPJProjectFormat.h"

#include "Formats/MPJDocumentKeys.h"
#include "Formats/MPJSchema.h"
#include "Formats/SafeFileReplacement.h"
#include "Model/Project.h"

using MPJDocument::keys;

namespace
{
// The holder var takes ownership of the new object through its reference count, and the raw
// pointer is returned so the caller can fill in members; the pointer stays usable while holder, or
// a parent that received a copy of it, keeps the object alive.
juce::DynamicObject* newObject (juce::var& holder)
{
    auto* object = new juce::DynamicObject();
    holder = juce::var (object);
    return object;
}

// Widens a float to double explicitly so that every float in the document is stored as a double
// var.
juce::var number (float value) { return juce::var ((double) value); }
} // namespace

//==============================================================================
juce::var MPJProjectFormat::buildProject (const Project& project) const
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);

    // Members are set in a fixed order, version first, and the JSON output lists them in the order
    // they were set.
    object->setProperty (k.version, writeVersion);
    object->setProperty (k.time, buildTimeAxis (project.timeAxis));

    juce::Array<juce::var> library;

    // Library groups are written in library index order; each index below the count must yield a
    // group, because the result is dereferenced.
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

    // A measure mark's position is stored under the index key, while a tempo mark's position is
    // stored under position.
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

    // Every parameter type slot is visited and empty slots are skipped; a present curve is keyed
    // by the typeName of the definition found from the curve's own type, not from the loop index.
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
    // Points are flattened into alternating position and value entries, so n committed points give
    // 2n entries; for example, points (0, 0.5) and (480, 1.0) become [0, 0.5, 480, 1.0]. Only
    // committed points are written.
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

    // Only floats that isSet accepts are written, so unset attributes are absent rather than
    // stored; the key is taken from attributeFloats at the same index, so that key list must
    // follow the record's float order.
    for (int i = 0; i < NoteAttributes::numFloats; ++i)
        if (const auto value = attributes.getFloat (i); NoteAttributes::isSet (value))
            object->setProperty (k.attributeFloats[i], number (value));

    // Empty dur and alt lists and an empty exprGroup are omitted entirely; dur values are widened
    // through number, while alt values are added as they are.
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
    // The colour is written as the hex digits of its value cast to int64, with no prefix and no
    // padding.
    object->setProperty (k.dispColor, juce::String::toHexString ((juce::int64) track.displayColor));
    object->setProperty (k.dispOrder, track.displayOrder);
    object->setProperty (k.renderEnabled, track.renderEnabled);
    object->setProperty (k.mixer, buildTrackMixer (track.mixer));
    object->setProperty (k.mainGroup, buildNoteGroup (track.mainGroup));
    object->setProperty (k.mainRef, buildGroupReference (track.mainReference));

    juce::Array<juce::var> groups;

    // References are visited from index 1 up to and including getNumReferences.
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
    // The reference's timeOffset is stored under the blickOffset key, and its target group under
    // groupID.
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

    // Follows the same rule as note attributes: unset values are skipped, and keys come from
    // voiceValues by value index.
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
    // The stored number is mapped to its name in aspirationFormats; for example, 2 gives
    // "asFiles". A negative number, or one past the five names, writes an empty string.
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
    // The second argument asks for single-line output, so text is written compactly unless
    // prettyPrint is set.
    return juce::JSON::toString (buildProject (project), ! prettyPrint);
}

std::unique_ptr<juce::OutputStream> MPJProjectFormat::createOutputStream (const juce::File& file)
{
    return openFileOutputStream (file);
}

bool MPJProjectFormat::save (const Project& project, const juce::File& file)
{
    FileReplacement how;
    // The project is captured by reference, which holds because replaceFileSafely runs this
    // callback before save returns. A zero byte follows the JSON, and the callback reports the
    // result of writing that byte.
    how.writeContent = [&] (juce::OutputStream& stream) {
        juce::JSON::writeToStream (stream, buildProject (project), ! prettyPrint);
        return stream.writeByte (0);
    };
    // The temporary file is opened through createOutputStream, the same route used for any output
    // file of this format.
    how.openStream = [this] (const juce::File& temporary) { return createOutputStream (temporary); };

    // saveProject follows links and refuses protected files, naming the file
    // the way these messages do.
    how.checkTarget = false;
    // Both messages name the target by its file name alone, substituted for the '_' in the
    // template.
    how.writeFailedMessage = [] (const juce::File& target) {
        return fillMessageTemplate ("Failed to write the file '_'.", { target.getFileName() });
    };
    how.cannotOverwriteMessage = [] (const juce::File& target) {
        return fillMessageTemplate ("Can't overwrite the existing file '_'.", { target.getFileName() });
    };

    // Returns whether the replacement succeeded; when it fails, the message built above is left in
    // errorMessage.
    return replaceFileSafely (file, how, errorMessage);
}
