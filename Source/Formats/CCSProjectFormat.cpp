/*
 * Reads a CCS XML file into a new project, failing with an error when Sequence/Scene lacks Units
 * or Groups. Each group whose Category is SingerSong becomes a track, and each singing unit names
 * its group by id and adds its Song's Score notes to that track's main group. The first song with
 * both Tempo and Beat gives the tempo and signature marks, which are installed once every unit has
 * been read. A project left without tracks gets one empty track.
 */
#include "Formats/CCSProjectFormat.h"

#include "Formats/FormatValues.h"
#include "Formats/GuardedXml.h"
#include "Formats/TextDecoding.h"
#include "Model/Project.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
/** An attribute as C's atoi reads it, saturating. */
juce::int64 integerOf (const juce::XmlElement& element, const char* name)
{
    // Attribute values that run past the int64 range saturate rather than wrap.
    return FormatValues::parseLeadingInt (element.getStringAttribute (name));
}

juce::int32 int32Of (const juce::XmlElement& element, const char* name)
{
    return FormatValues::narrowToInt32 (integerOf (element, name));
}

bool isSinging (const juce::XmlElement& element)
{
    return element.getStringAttribute ("Category") == "SingerSong";
}

// Keeps the __int128 tick arithmetic in readTimeAxis from growing beyond the int64 range.
__int128 clampToInt64 (__int128 value)
{
    return std::clamp<__int128> (value, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max());
}
} // namespace

std::unique_ptr<Project> CCSProjectFormat::load (const juce::File& file)
{
    juce::MemoryBlock bytes;
    readTextFileBytes (file, bytes);
    // Reading, decoding and parsing are kept apart, so text that is already in memory can go
    // straight to loadFromText.
    return loadFromText (decodeTextBytes (bytes.getData(), bytes.getSize()), file);
}

std::unique_ptr<Project> CCSProjectFormat::loadFromText (const juce::String& text, const juce::File& file)
{
    const auto root = parseXmlGuarded (text);
    const auto* sequence = root != nullptr ? root->getChildByName ("Sequence") : nullptr;
    const auto* scene = sequence != nullptr ? sequence->getChildByName ("Scene") : nullptr;
    const auto* units = scene != nullptr ? scene->getChildByName ("Units") : nullptr;
    const auto* groups = scene != nullptr ? scene->getChildByName ("Groups") : nullptr;

    if (units == nullptr || groups == nullptr)
    {
        setError ("Failed to open file '_'.", { file.getFileName() });
        return {};
    }

    auto project = std::make_unique<Project>();
    // A new Project starts with its own marks and tracks, which are cleared so that only the
    // file's content remains; tracks are removed from the end.
    project->timeAxis.clearTempoMarks();
    project->timeAxis.clearMeasureMarks();

    while (project->getNumTracks() > 0)
        project->removeTrack (project->getNumTracks() - 1, false);

    // Each id with the track its group actually added; a repeated id keeps
    // its first group.
    std::vector<std::pair<juce::String, Track*>> groupTracks;

    // Tracks are added in group order, and non-singing groups are skipped. When an id repeats,
    // find_if below always reaches its first entry.
    for (const auto* group : groups->getChildWithTagNameIterator ("Group"))
        if (isSinging (*group))
            groupTracks.emplace_back (group->getStringAttribute ("Id"), readGroup (*project, *group));

    TimeMarks marks;
    bool timeAxisRead = false;

    for (const auto* unit : units->getChildIterator())
    {
        if (! isSinging (*unit))
            continue;

        const auto id = unit->getStringAttribute ("Group");
        const auto found = std::find_if (groupTracks.begin(), groupTracks.end(),
                                         [&id] (const auto& entry) { return entry.first == id; });

        // A singing unit whose group is missing or is not a singing group fails the whole load.
        if (found == groupTracks.end())
        {
            setError ("Invalid target group ID.");
            return {};
        }

        const auto* song = unit->getChildByName ("Song");

        // A unit without a Song is skipped only after its group has been checked.
        if (song == nullptr)
            continue;

        // Only the first song carrying both Tempo and Beat is read; later ones are ignored.
        if (! timeAxisRead && song->getChildByName ("Tempo") != nullptr && song->getChildByName ("Beat") != nullptr)
        {
            readTimeAxis (marks, *song);
            timeAxisRead = true;
        }

        if (const auto* score = song->getChildByName ("Score"))
            readScore (found->second->mainGroup, *score);
    }

    FormatValues::installTimeMarks (project->timeAxis, marks);

    // A project is always returned with at least one track.
    if (project->getNumTracks() == 0)
        project->addTrack (Track::createInProject (*project), -1, false);

    return project;
}

Track* CCSProjectFormat::readGroup (Project& project, const juce::XmlElement& group)
{
    auto track = Track::createInProject (project);
    track->name = group.getStringAttribute ("Name");
    track->mixer.gain = FormatValues::repairGain (group.getDoubleAttribute ("Volume"));
    track->mixer.pan = FormatValues::repairPan (group.getDoubleAttribute ("Pan"));
    track->mixer.mute = group.getBoolAttribute ("IsMuted");
    track->mixer.solo = group.getBoolAttribute ("IsSolo");

    // A taken name gets a number, so the track is always added.
    auto* added = track.get();
    project.addTrack (std::move (track), -1, false);
    return added;
}

bool CCSProjectFormat::readTimeAxis (TimeMarks& marks, const juce::XmlElement& song)
{
    if (const auto* tempo = song.getChildByName ("Tempo"))
    {
        for (const auto* sound : tempo->getChildWithTagNameIterator ("Sound"))
        {
            // The tick is scaled in double, then saturated and clamped to the Blick range.
            const auto position = FormatValues::clampBlick (
                FormatValues::saturateToInt64 ((double) blicksPerTick * sound->getDoubleAttribute ("Clock")));
            marks.tempos.emplace (position, FormatValues::repairTempo (sound->getDoubleAttribute ("Tempo")));
        }
    }

    if (const auto* beat = song.getChildByName ("Beat"))
    {
        // "Clock" is a tick; the mark goes to the first bar line at or after
        // it, counted from the last signature taken (4/4 at tick 0 before any).
        __int128 lastTick = 0;
        juce::int32 lastMeasure = 0, lastNumerator = 4, lastDenominator = 4;

        for (const auto* time : beat->getChildWithTagNameIterator ("Time"))
        {
            const auto numerator = FormatValues::repairSignatureValue (int32Of (*time, "Beats"));
            const auto denominator = FormatValues::repairSignatureValue (int32Of (*time, "BeatType"));
            const auto clock = (__int128) integerOf (*time, "Clock");

            // Ticks per measure: lastNumerator × 3,840 / lastDenominator.
            const __int128 perMeasureTimesDenominator = (__int128) lastNumerator * 3840;
            // Example: starting from 4/4 at tick 0, a Clock of 5000 gives scaled 20000 over 15360,
            // which rounds up to measure 2.
            __int128 measure = lastMeasure;

            if (clock > lastTick)
            {
                const auto scaled = (clock - lastTick) * lastDenominator;
                measure += (scaled + perMeasureTimesDenominator - 1) / perMeasureTimesDenominator;
            }

            const auto repaired = FormatValues::repairMeasure (
                (juce::int32) std::clamp<__int128> (measure, std::numeric_limits<juce::int32>::min(),
                                                    std::numeric_limits<juce::int32>::max()));

            // When a mark already sits at that measure, this one is dropped, and the reference
            // point does not move.
            if (! marks.signatures.emplace (repaired, std::pair (numerator, denominator)).second)
                continue;

            // The reference tick advances by the whole measures of the old signature; in the
            // example, 2 × 15360 / 4 gives tick 7680.
            lastTick = clampToInt64 (lastTick + (__int128) (repaired - lastMeasure) * perMeasureTimesDenominator / lastDenominator);
            lastMeasure = repaired;
            lastNumerator = numerator;
            lastDenominator = denominator;
        }
    }

    return true;
}

bool CCSProjectFormat::readScore (NoteGroup& group, const juce::XmlElement& score)
{
    std::vector<std::unique_ptr<Note>> notes;

    for (const auto* element : score.getChildWithTagNameIterator ("Note"))
    {
        auto note = std::make_unique<Note> (&group);
        // Onset and duration are multiplied with saturation, so huge clocks end at the Blick limit
        // instead of wrapping.
        note->onset = FormatValues::clampBlick (FormatValues::saturatingMultiply (integerOf (*element, "Clock"), blicksPerTick));

        // A negative duration reads as 0.
        note->duration = FormatValues::clampBlick (
            FormatValues::saturatingMultiply (std::max<juce::int64> (0, integerOf (*element, "Duration")), blicksPerTick));

        // The pitch is computed in __int128 so that huge attributes cannot overflow before the
        // clamp. Example: step 0 with octave 4 gives 0 + 48 + 12 = 60.
        const auto pitch = (__int128) integerOf (*element, "PitchStep") + (__int128) integerOf (*element, "PitchOctave") * 12 + 12;
        note->pitch = (juce::int32) std::clamp<__int128> (pitch, std::numeric_limits<juce::int32>::min(),
                                                          std::numeric_limits<juce::int32>::max());
        note->lyrics = element->getStringAttribute ("Lyric");
        notes.push_back (std::move (note));
    }

    // The notes are gathered first and handed to the group in a single append.
    group.appendNotes (std::move (notes));
    return true;
}
