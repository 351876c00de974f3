/*
 * Reads a VPR project archive into a new project: load checks the file size and opens a stream,
 * loadFromStream finds the JSON sequence entry inside the zip and reads it within a byte limit,
 * and readDocument builds the project from the parsed tree. readDocument first collects the master
 * track's tempo and signature marks, then reads every track, where each part becomes a library
 * group plus a reference on its track. The marks are installed only after every track has been
 * read. Any failure sets a message through setError and returns null.
 */
#include "Formats/VPRProjectFormat.h"

#include "Formats/ControllerCurve.h"
#include "Formats/FormatValues.h"
#include "Formats/GuardedJson.h"
#include "Formats/TextDecoding.h"
#include "Model/Project.h"

#include <algorithm>
#include <vector>

namespace
{
// Null when the value holds no dynamic object, as with void, numbers, strings and arrays, or when
// the member is absent; otherwise points into the object's own property set.
const juce::var* memberOf (const juce::var& object, const char* name)
{
    auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr ? dynamic->getProperties().getVarPointer (juce::Identifier (name)) : nullptr;
}

/** A missing member reads as void, which converts to 0, false or "". */
juce::var valueOf (const juce::var& object, const char* name)
{
    const auto* value = memberOf (object, name);
    return value != nullptr ? *value : juce::var();
}

/** The member's elements; none when it is missing or not an array. */
const juce::Array<juce::var>* elementsOf (const juce::var& object, const char* name)
{
    const auto* value = memberOf (object, name);
    return value != nullptr ? value->getArray() : nullptr;
}

/** The first event's value of a member such as "volume", when it has one. */
const juce::var* firstEventValue (const juce::var& object, const char* name)
{
    // Null when the member, its "events" or the first event is missing; callers then read "value"
    // from the returned event.
    const auto* events = elementsOf (valueOf (object, name), "events");
    return events != nullptr && ! events->isEmpty() ? &events->getReference (0) : nullptr;
}

/** Reads the entry, refusing it once it passes `limit` bytes. */
bool readLimited (juce::InputStream& stream, juce::MemoryBlock& bytes, juce::int64 limit)
{
    // Each pass makes room for one whole chunk past what has been read. Growth doubles but is
    // capped at limit + chunk, so a hostile entry never makes the block much larger than the
    // limit.
    constexpr size_t chunk = 65536;
    size_t total = 0;

    for (;;)
    {
        // Doubling keeps the copies of a large entry linear; the block never
        // grows much past the limit.
        if (bytes.getSize() < total + chunk)
            bytes.setSize (std::max (total + chunk, std::min (bytes.getSize() * 2, (size_t) limit + chunk)));

        const auto read = stream.read (static_cast<char*> (bytes.getData()) + total, (int) chunk);

        // End of stream and a read error both end the loop, so a truncated entry yields whatever
        // bytes arrived.
        if (read <= 0)
            break;

        total += (size_t) read;

        // The check runs after each chunk, so an entry of exactly `limit` bytes passes and one
        // byte more fails.
        if ((juce::int64) total > limit)
            return false;
    }

    // Trims the unused tail so the decoder sees only real bytes.
    bytes.setSize (total);
    return true;
}
} // namespace

//==============================================================================
std::unique_ptr<Project> VPRProjectFormat::load (const juce::File& file)
{
    // Checked before opening; loadFromStream repeats the check for callers that pass their own
    // stream.
    if (file.getSize() > maximumFileSize)
    {
        setError ("Failed to parse the content.");
        return {};
    }

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
    {
        setError ("Failed to locate the project sequence.");
        return {};
    }

    return loadFromStream (stream);
}

std::unique_ptr<Project> VPRProjectFormat::loadFromStream (juce::InputStream& stream)
{
    // A stream of unknown length reports -1 and passes; the per-entry limit still bounds what is
    // read.
    if (stream.getTotalLength() > maximumFileSize)
    {
        setError ("Failed to parse the content.");
        return {};
    }

    juce::ZipFile archive (stream);

    // The name with a backslash is matched as it stands, before the other.
    auto index = archive.getIndexOfFileName ("Project\\sequence.json");

    if (index < 0)
        index = archive.getIndexOfFileName ("Project/sequence.json");

    if (index < 0)
    {
        setError ("Failed to locate the project sequence.");
        return {};
    }

    juce::MemoryBlock bytes;
    const auto* entry = archive.getEntry (index);
    // The header's size is checked first so an oversized entry is never opened, but headers can
    // lie, so readLimited also enforces the limit on the bytes actually inflated.
    std::unique_ptr<juce::InputStream> entryStream (entry->uncompressedSize <= maximumSequenceSize
                                                        ? archive.createStreamForEntry (index)
                                                        : nullptr);

    if (entryStream == nullptr || ! readLimited (*entryStream, bytes, maximumSequenceSize))
    {
        setError ("Failed to parse the content.");
        return {};
    }

    entryStream.reset();
    // A parse failure yields a value with no members, which readDocument rejects.
    const auto root = GuardedJson::parse (decodeTextBytes (bytes.getData(), bytes.getSize()));
    // The raw bytes are freed before the project is built, so only the parsed tree is held from
    // here on.
    bytes.reset();
    return readDocument (root);
}

std::unique_ptr<Project> VPRProjectFormat::readDocument (const juce::var& root)
{
    // An array answers isObject() too, but has no members.
    if (memberOf (root, "masterTrack") == nullptr || memberOf (root, "tracks") == nullptr)
    {
        setError ("Failed to parse the content.");
        return {};
    }

    auto project = std::make_unique<Project>();
    // Clears what a new Project starts with, so only the file's marks and tracks remain.
    project->timeAxis.clearTempoMarks();
    project->timeAxis.clearMeasureMarks();

    while (project->getNumTracks() > 0)
        project->removeTrack (project->getNumTracks() - 1, false);

    TimeMarks marks;

    // Dereferencing is covered by the check above.
    if (! readMasterTrack (marks, *memberOf (root, "masterTrack")))
        return {};

    const auto* tracks = elementsOf (root, "tracks");

    // The member exists but may not be an array.
    if (tracks == nullptr)
    {
        reportNotAnArray ("tracks");
        return {};
    }

    // The first failing track abandons the whole project, including tracks already added.
    for (const auto& track : *tracks)
        if (! readTrack (*project, track))
            return {};

    FormatValues::installTimeMarks (project->timeAxis, marks);

    // A project always ends up with at least one track.
    if (project->getNumTracks() == 0)
        project->addTrack (Track::createInProject (*project), -1, false);

    return project;
}

// Tempos are stored in hundredths of a bpm: 12000 reads as 120. Because emplace keeps the first
// entry at a key, an earlier mark at a position wins over a later one.
bool VPRProjectFormat::readMasterTrack (TimeMarks& marks, const juce::var& masterTrack)
{
    const auto* tempo = memberOf (masterTrack, "tempo");

    if (tempo == nullptr)
    {
        reportMissingProperty ("tempo");
        return false;
    }

    const auto* timeSignature = memberOf (masterTrack, "timeSig");

    if (timeSignature == nullptr)
    {
        reportMissingProperty ("timeSig");
        return false;
    }

    // The enabled global tempo comes first, so it wins over an event at 0.
    if (const auto* global = memberOf (*tempo, "global"); global != nullptr && valueOf (*global, "isEnabled") == juce::var (true))
        marks.tempos.emplace (0, FormatValues::repairTempo (FormatValues::toDouble (valueOf (*global, "value")) / 100.0));

    if (const auto* events = elementsOf (*tempo, "events"))
        for (const auto& event : *events)
            marks.tempos.emplace (ticksToBlicks (valueOf (event, "pos")),
                                  FormatValues::repairTempo (FormatValues::toDouble (valueOf (event, "value")) / 100.0));

    // Keyed by bar; a second signature at the same bar is dropped.
    if (const auto* events = elementsOf (*timeSignature, "events"))
        for (const auto& event : *events)
            marks.signatures.emplace (
                FormatValues::repairMeasure (FormatValues::toInt32 (valueOf (event, "bar"))),
                std::pair (FormatValues::repairSignatureValue (FormatValues::toInt32 (valueOf (event, "numer"))),
                           FormatValues::repairSignatureValue (FormatValues::toInt32 (valueOf (event, "denom")))));

    return true;
}

bool VPRProjectFormat::readTrack (Project& project, const juce::var& trackValue)
{
    // The mixer fields are set before parts are checked, but a track without valid parts is
    // discarded along with them.
    auto track = Track::createInProject (project);
    track->name = valueOf (trackValue, "name").toString();
    track->mixer.mute = (bool) valueOf (trackValue, "isMuted");
    track->mixer.solo = (bool) valueOf (trackValue, "isSoloMode");

    // Volume is in tenths: a first event of -35 gives -3.5 before repair. Pan is in hundredths, so
    // 64 gives 0.64.
    if (const auto* volume = firstEventValue (trackValue, "volume"))
        track->mixer.gain = FormatValues::repairGain (FormatValues::toDouble (valueOf (*volume, "value")) / 10.0);

    if (const auto* pan = firstEventValue (trackValue, "panpot"))
        track->mixer.pan = FormatValues::repairPan (FormatValues::toDouble (valueOf (*pan, "value")) / 100.0);

    const auto* parts = memberOf (trackValue, "parts");

    if (parts == nullptr)
    {
        reportMissingProperty ("parts");
        return false;
    }

    if (! parts->isArray())
    {
        reportNotAnArray ("parts");
        return false;
    }

    // readPart cannot fail, so every element, even one with no notes, adds a group and a
    // reference.
    for (const auto& part : *parts->getArray())
        readPart (project, *track, part);

    // A taken name gets a number, so the track and its references stay.
    project.addTrack (std::move (track), -1, false);
    return true;
}

void VPRProjectFormat::readPart (Project& project, Track& track, const juce::var& part)
{
    // The number comes from the library's size at this point: with two groups already present, the
    // part is named from "Part _" filled with 3.
    auto group = std::make_unique<NoteGroup> (
        fillMessageTemplate ("Part _", { juce::String (project.getNumNoteGroupsInLibrary() + 1) }));
    auto reference = NoteGroupReference::createForTarget (group.get(), false);
    // Note onsets stay relative to this offset.
    reference->timeOffset = ticksToBlicks (valueOf (part, "pos"));

    std::vector<Automation::Point> bends, sensitivities;

    if (const auto* controllers = elementsOf (part, "controllers"))
    {
        for (const auto& controller : *controllers)
        {
            const auto* events = memberOf (controller, "events");

            if (events == nullptr)
                continue;

            const auto name = valueOf (controller, "name").toString();
            // Only pitch bend and its sensitivity are gathered; every other controller is ignored.
            auto* points = name == "pitchBend" ? &bends : name == "pitchBendSens" ? &sensitivities
                                                                                  : nullptr;

            // A controller whose events are not an array is skipped silently.
            if (points != nullptr && events->isArray())
                for (const auto& event : *events->getArray())
                    points->emplace_back (ticksToBlicks (valueOf (event, "pos")),
                                          FormatValues::toFloat (valueOf (event, "value")));
        }
    }

    if (const auto* notes = elementsOf (part, "notes"))
    {
        std::vector<std::unique_ptr<Note>> read;
        read.reserve ((size_t) notes->size());

        for (const auto& noteValue : *notes)
        {
            // Each note is built with the group as its owner before it is added.
            read.push_back (std::make_unique<Note> (group.get()));
            readNote (*read.back(), noteValue);
        }

        // In list order, so that adding appends; equal notes keep their order.
        std::stable_sort (read.begin(), read.end(), [] (const auto& a, const auto& b) {
            // Orders by onset, then by duration.
            return a->onset != b->onset ? a->onset < b->onset : a->duration < b->duration;
        });
        group->appendNotes (std::move (read));
    }

    // Without sensitivity events, a range of 2 from time 0 is assumed.
    if (sensitivities.empty())
        sensitivities.emplace_back (0, 2.0f);

    sortControllerPoints (bends);
    sortControllerPoints (sensitivities);
    applyPitchBendSensitivity (bends, sensitivities, [] (float bend, float sensitivity) {
        // Scales a bend by the sensitivity in force: a bend of 4096 at sensitivity 2 gives 4096 /
        // 8192 × 100 × 2 = 100.
        return (float) ((double) bend * (1.0 / 8192.0) * 100.0 * (double) sensitivity);
    });
    importControllerCurve (*group->getParameter (ParameterType::pitchDelta), bends);

    // The group joins the library before its reference goes onto the track.
    project.addNoteGroup (std::move (group), -1, false);
    track.addGroupReference (std::move (reference), 0, false);
}

void VPRProjectFormat::readNote (Note& note, const juce::var& noteValue)
{
    note.lyrics = valueOf (noteValue, "lyric").toString();
    note.onset = ticksToBlicks (valueOf (noteValue, "pos"));

    // A negative duration reads as 0.
    note.duration = std::max<Blick::Time> (0, ticksToBlicks (valueOf (noteValue, "duration")));
    note.pitch = FormatValues::toInt32 (valueOf (noteValue, "number"));
}

void VPRProjectFormat::reportMissingProperty (const juce::String& name)
{
    setError ("Missing property '_'.", { name });
}

void VPRProjectFormat::reportNotAnArray (const juce::String& name)
{
    setError ("Expected '_' to be an array.", { name });
}

Blick::Time VPRProjectFormat::ticksToBlicks (const juce::var& ticks) const
{
    // Multiplication saturates and the result is clamped, so huge or negative tick counts never
    // overflow: 480 ticks give 705,600,000 blicks.
    return FormatValues::clampBlick (FormatValues::saturatingMultiply (FormatValues::toInt64 (ticks), blicksPerTick));
}
