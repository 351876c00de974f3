/*
 * Imports legacy JSON project files by rebuilding them in memory as native documents and reading
 * those with the native format's reader. The parsed root is converted member by member into a time
 * axis, tracks with one group of notes and curves each, and an instrumental track. The result goes
 * to a temporary native format, whose error message is passed on. The conversion functions are
 * static and only read the parsed tree; missing members get defaults, so further checks are left
 * to the native reader.
 */
#include "Formats/QMRProjectFormat.h"

#include "Formats/FormatValues.h"
#include "Formats/GuardedJson.h"
#include "Formats/MPJProjectFormat.h"
#include "Formats/MPJSchema.h"
#include "Model/Project.h"

#include <algorithm>

namespace
{
const juce::NamedValueSet& membersOf (const juce::var& object)
{
    // For anything but an object, a static empty set is returned, so the reference stays valid
    // after the call and loops over it do nothing.
    static const juce::NamedValueSet none;
    auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr ? dynamic->getProperties() : none;
}

juce::var memberOr (const juce::var& object, const char* name, const juce::var& fallback)
{
    const auto* value = membersOf (object).getVarPointer (juce::Identifier (name));
    return value != nullptr ? *value : fallback;
}

/** A new object in insertion order, and the holder that owns it. */
struct NewObject
{
    juce::DynamicObject::Ptr object { new juce::DynamicObject() };

    NewObject& set (const char* name, const juce::var& value)
    {
        object->setProperty (juce::Identifier (name), value);
        return *this;
    }

    // The var shares the reference-counted object with the holder, so a chain of set calls on a
    // temporary holder still yields a living object.
    juce::var get() const { return juce::var (object.get()); }
};

/** A legacy time entry times the interval: saturating, then held inside the
    blick range like every blick the native reader takes, so that t - I and
    t - 5 cannot overflow. */
Blick::Time scaledTime (const juce::var& entry, juce::int32 interval)
{
    return FormatValues::clampBlick (FormatValues::saturatingMultiply (FormatValues::toInt64 (entry), interval));
}

bool isAttributeName (const juce::Identifier& name)
{
    // Legacy note members that move unchanged into the native note's attributes object.
    static const juce::Identifier names[] = { "tF0Left", "tF0Right", "tF0VbrStart", "tF0VbrLeft", "tF0VbrRight",
                                              "tF0Offset", "dF0Vbr", "fF0Vbr", "pF0Vbr", "tNoteOffset",
                                              "tSylOnset", "tSylCoda", "wSylNucleus" };
    return std::find (std::begin (names), std::end (names), name) != std::end (names);
}
} // namespace

//==============================================================================
std::unique_ptr<Project> QMRProjectFormat::load (const juce::File& file)
{
    const auto text = GuardedJson::readFile (file);

    // Empty text stands both for a file that could not be read and for an empty one.
    if (text.isEmpty())
    {
        setError ("Failed to open file '_'.", { file.getFileName() });
        return {};
    }

    return loadFromText (text, file);
}

std::unique_ptr<Project> QMRProjectFormat::loadFromText (const juce::String& text, const juce::File& file)
{
    const auto root = GuardedJson::parse (text);

    // Only an object is a legacy project; an array or a number is a mistake
    // that an empty project would hide.
    if (root.getDynamicObject() == nullptr)
    {
        setError ("Failed to parse the QMR file.");
        return {};
    }

    return readConverted (convertDocument (root), file);
}

std::unique_ptr<Project> QMRProjectFormat::readConverted (const juce::var& nativeRoot, const juce::File& file)
{
    // A fresh native format for each call, so no message or setting of an earlier read carries
    // over.
    MPJProjectFormat native;
    native.prettyPrint = false;
    native.sourceFile = file;
    native.errorMessage = {};
    native.fileVersion = MPJSchema::writtenVersion;
    native.writeVersion = MPJSchema::writtenVersion;

    auto project = native.readProject (nativeRoot);

    if (project == nullptr)
    {
        errorMessage = native.errorMessage;
        return {};
    }

    project->setFileName ({});
    return project;
}

//==============================================================================
void QMRProjectFormat::convertArray (juce::Array<juce::var>& target, const juce::var& source,
                                     const juce::Identifier& member,
                                     const std::function<juce::var (const juce::var&)>& converter)
{
    const auto* value = membersOf (source).getVarPointer (member);

    if (value == nullptr)
        return;

    // A member that exists but is not an array adds nothing, the same as a missing one.
    if (auto* elements = value->getArray())
        for (const auto& element : *elements)
            if (! element.isVoid())
                if (auto converted = converter (element); ! converted.isVoid())
                    target.add (converted);
}

juce::var QMRProjectFormat::convertDocument (const juce::var& legacyRoot)
{
    juce::Array<juce::var> tracks;
    convertArray (tracks, legacyRoot, "tracks", convertTrack);

    // "version" first: the native reader takes "nominator" only once it knows
    // the version is old.
    return NewObject()
        .set ("version", juce::String (MPJSchema::Version::first))
        .set ("time", convertTime (legacyRoot))
        .set ("library", juce::Array<juce::var>())
        .set ("tracks", tracks)
        .set ("instTrack", convertInstrumental (legacyRoot))
        .get();
}

juce::var QMRProjectFormat::convertTime (const juce::var& legacyRoot)
{
    juce::Array<juce::var> meter, tempo;

    // Meter marks keep their values under the native names: "measure" becomes "index",
    // "beatPerMeasure" becomes "nominator" and "beatGranularity" becomes "denominator". A missing
    // value becomes 0 and is left to the native reader.
    convertArray (meter, legacyRoot, "meter", [] (const juce::var& mark) {
        return NewObject()
            .set ("index", memberOr (mark, "measure", 0))
            .set ("nominator", memberOr (mark, "beatPerMeasure", 0))
            .set ("denominator", memberOr (mark, "beatGranularity", 0))
            .get();
    });

    // "position" keeps its name and "beatPerMinute" becomes "bpm"; a missing value becomes 0.
    convertArray (tempo, legacyRoot, "tempo", [] (const juce::var& mark) {
        return NewObject()
            .set ("position", memberOr (mark, "position", 0))
            .set ("bpm", memberOr (mark, "beatPerMinute", 0))
            .get();
    });

    return NewObject().set ("meter", meter).set ("tempo", tempo).get();
}

juce::var QMRProjectFormat::convertTrack (const juce::var& legacyTrack)
{
    juce::Array<juce::var> notes;
    convertArray (notes, legacyTrack, "notes", convertNote);

    // All notes and curves of a legacy track go into a single group named "main", and the native
    // "groups" list stays empty.
    const auto mainGroup = NewObject()
                               .set ("name", "main")
                               .set ("parameters", convertParameters (legacyTrack))
                               .set ("notes", notes)
                               .get();

    // Missing members become an empty name and database, the color "0" and order 0. A missing
    // mixer gives an empty mixer object.
    return NewObject()
        .set ("name", memberOr (legacyTrack, "name", ""))
        .set ("database", NewObject().set ("name", memberOr (legacyTrack, "dbName", "")).get())
        .set ("dispColor", memberOr (legacyTrack, "color", "0"))
        .set ("dispOrder", memberOr (legacyTrack, "displayOrder", 0))
        .set ("mixer", convertMixer (memberOr (legacyTrack, "mixer", {})))
        .set ("mainGroup", mainGroup)
        .set ("groups", juce::Array<juce::var>())
        .get();
}

juce::var QMRProjectFormat::convertMixer (const juce::var& legacyMixer)
{
    NewObject mixer;

    // Anything but an object has no members.
    for (const auto& member : membersOf (legacyMixer))
        mixer.object->setProperty (member.name == juce::Identifier ("muted") ? juce::Identifier ("mute") : member.name,
                                   member.value);

    return mixer.get();
}

juce::var QMRProjectFormat::convertParameters (const juce::var& legacyTrack)
{
    static const juce::Identifier intervalName ("interval"), voicingName ("voicing");
    const auto parameters = memberOr (legacyTrack, "parameters", {});
    const auto& members = membersOf (parameters);

    // Below 1 would pile every point onto blick 0 or turn the curve around.
    const auto* intervalValue = members.getVarPointer (intervalName);
    // A missing interval counts as 1, and 0 or a negative value also becomes 1.
    const auto interval = std::max (1, intervalValue != nullptr ? FormatValues::toInt32 (*intervalValue) : 1);

    NewObject result;

    for (const auto& member : members)
    {
        // The interval only scales the times of the other curves and is not a curve itself.
        if (member.name == intervalName)
            continue;

        // Voicing values are stored 1 higher in the native curve; every other curve keeps its
        // values.
        const double offset = member.name == voicingName ? 1.0 : 0.0;
        juce::Array<juce::var> points;

        // A short or wrong curve is an empty one, so that the load goes on.
        if (const auto* entries = member.value.getArray(); entries != nullptr && entries->size() >= 2)
        {
            // Entries alternate time and value. A last time without a value is ignored, because k
            // + 1 must be in range.
            for (int k = 0; k + 1 < entries->size(); k += 2)
            {
                const auto t = scaledTime (entries->getReference (k), interval);

                // Example with interval 5 and entries [0, 0.2, 10, 0.5]: the times scale to 0 and
                // 50. Since 0 < 45, the point (45, 0.2) goes between (0, 0.2) and (50, 0.5), so
                // the value holds and then ramps within one interval. Entries at most 5 blicks
                // apart get no extra point.
                if (k >= 2)
                {
                    const auto previous = scaledTime (entries->getReference (k - 2), interval);

                    // Hold the earlier value until one interval before this entry.
                    if (previous < t - 5)
                    {
                        points.add ((double) (t - interval));
                        points.add (FormatValues::toDouble (entries->getReference (k - 1)) + offset);
                    }
                }

                points.add ((double) t);
                points.add (FormatValues::toDouble (entries->getReference (k + 1)) + offset);
            }
        }

        // Each member other than the interval becomes a linear curve, including a member whose
        // value was not an array; that one gets an empty point list.
        result.object->setProperty (member.name, NewObject().set ("mode", "linear").set ("points", points).get());
    }

    return result.get();
}

juce::var QMRProjectFormat::convertNote (const juce::var& legacyNote)
{
    static const juce::Identifier dF0Left ("dF0Left"), dF0Right ("dF0Right"), sublib ("sublib"), lyric ("lyric");

    // An empty note would put a zero-length note at blick 0.
    if (legacyNote.getDynamicObject() == nullptr)
        return {};

    NewObject note, attributes;

    for (const auto& member : membersOf (legacyNote))
    {
        // Members are sorted by name. Listed attributes move unchanged, dF0Left and dF0Right are
        // divided by 1.5 (3 becomes 2), sublib becomes the exprGroup attribute, lyric becomes
        // lyrics, and everything else stays a note member under its own name.
        if (isAttributeName (member.name))
            attributes.object->setProperty (member.name, member.value);
        else if (member.name == dF0Left || member.name == dF0Right)
            attributes.object->setProperty (member.name, FormatValues::toDouble (member.value) / 1.5);
        else if (member.name == sublib)
            attributes.set ("exprGroup", member.value);
        else if (member.name == lyric)
            note.set ("lyrics", member.value);
        else
            note.object->setProperty (member.name, member.value);
    }

    // The attributes are set last, so they replace any member of that name copied from the legacy
    // note. A note without attribute members still gets an empty attributes object.
    return note.set ("attributes", attributes.get()).get();
}

juce::var QMRProjectFormat::convertInstrumental (const juce::var& legacyRoot)
{
    // The file name and offset come from the root's "instrumental" object, while the gain and mute
    // come from the root's "mixer". Each missing value becomes empty, 0 or false.
    const auto instrumental = memberOr (legacyRoot, "instrumental", {});
    const auto mixer = memberOr (legacyRoot, "mixer", {});

    return NewObject()
        .set ("filename", memberOr (instrumental, "filename", ""))
        .set ("timeOffset", memberOr (instrumental, "offset", 0))
        .set ("mixer", NewObject()
                           .set ("gainDecibel", memberOr (mixer, "gainInstrumentalDecibel", 0))
                           .set ("mute", memberOr (mixer, "instrumentalMuted", false))
                           .get())
        .get();
}
