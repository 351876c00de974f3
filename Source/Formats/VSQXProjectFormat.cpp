/*
 * Reads a VSQX XML project, in either a long-name or a short-name element dialect, into a new
 * project. The root's children are handled in document order. A masterTrack element sets the tick
 * resolution (blicksPerTick) and fills the member `marks`, which tick conversion and vibrato
 * timing then use for every later vsTrack. So a masterTrack placed after the tracks leaves them at
 * the previous resolution and without tempo data for vibrato. After all children, the marks are
 * installed and mixer units are matched to tracks by their number.
 */
#include "Formats/VSQXProjectFormat.h"

#include "Formats/ControllerCurve.h"
#include "Formats/FormatValues.h"
#include "Formats/GuardedXml.h"
#include "Formats/TextDecoding.h"
#include "Model/Project.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
// 480 ticks × 1,470,000 blicks per tick.
constexpr juce::int64 blicksPerQuarter = 705600000;

/** Element names: the first dialect's, then the short one. */
struct Name
{
    const char* longName;
    const char* shortName;

    bool matches (const juce::XmlElement& element) const
    {
        return element.hasTagName (longName) || element.hasTagName (shortName);
    }
};

// Only the leading integer of the element's combined text counts.
juce::int64 integerOf (const juce::XmlElement& element)
{
    return FormatValues::parseLeadingInt (element.getAllSubText());
}

juce::int32 int32Of (const juce::XmlElement& element)
{
    return FormatValues::narrowToInt32 (integerOf (element));
}

double doubleOf (const juce::XmlElement& element)
{
    return element.getAllSubText().getDoubleValue();
}

/** Controllers and how a value becomes a point value. */
enum Controller
{
    pitchBend,
    sensitivity,
    dynamics,
    breathiness,
    brightness,
    gender,
    numControllers
};

// Matches the id attribute against both names; any other id, such as a velocity controller, gives
// -1 and is dropped.
int controllerOf (const juce::String& id)
{
    static const Name names[numControllers] = { { "PIT", "P" }, { "PBS", "S" }, { "DYN", "D" }, { "BRE", "B" }, { "BRI", "R" }, { "GEN", "G" } };

    for (int i = 0; i < numControllers; ++i)
        if (id == names[i].longName || id == names[i].shortName)
            return i;

    return -1;
}

// Maps a raw controller value onto the scale of the curve it feeds. Pitch bend becomes a fraction
// of its range, later scaled by the sensitivity. Sensitivity falls to the default case and stays
// as raw semitones.
float pointValue (int controller, juce::int64 value)
{
    const auto v = (double) value;

    switch (controller)
    {
        case pitchBend:
            return (float) (v / 8192.0);
        // Decibels relative to 64: 128 gives about +6.02 and 32 about -6.02; the floor is -48, so
        // zero or negative input also gives -48.
        case dynamics:
            if (value == 64)
                return 0.0f;

            // log10 only ever sees a positive value.
            return (float) std::max (-48.0, value <= 0 ? -80.0 : 20.0 * std::log10 (v / 64.0));
        // 64 gives 0.5.
        case breathiness:
            return (float) (v / 128.0);
        // Centred on 64 with the positive side halved: 128 gives 0.5 and 0 gives -1.
        case brightness:
        {
            if (value == 64)
                return 0.0f;

            const auto x = v / 64.0 - 1.0;
            return (float) (x > 0.0 ? x * 0.5 : x);
        }
        // Centred on 64 and scaled to ±0.8: 0 gives -0.8 and 128 gives 0.8.
        case gender:
            return (float) ((v / 64.0 - 1.0) * 0.8);
        default:
            return (float) v;
    }
}
} // namespace

//==============================================================================
std::unique_ptr<Project> VSQXProjectFormat::load (const juce::File& file)
{
    juce::MemoryBlock bytes;
    readTextFileBytes (file, bytes);
    return loadFromText (decodeTextBytes (bytes.getData(), bytes.getSize()), file);
}

std::unique_ptr<Project> VSQXProjectFormat::loadFromText (const juce::String& text, const juce::File& file)
{
    // A parse failure is reported with the file's name.
    const auto root = parseXmlGuarded (text);

    if (root == nullptr)
    {
        setError ("Failed to open file '_'.", { file.getFileName() });
        return {};
    }

    // The short mixer names belong to the second dialect's documents.
    formatVersion = root->hasTagName ("vsq4") ? 4 : 3;
    // Reset so the object can load again without earlier marks leaking in.
    marks = {};

    auto project = std::make_unique<Project>();
    project->timeAxis.clearTempoMarks();
    project->timeAxis.clearMeasureMarks();

    while (project->getNumTracks() > 0)
        project->removeTrack (project->getNumTracks() - 1, false);

    // A failing track ends the load with no project; the master track's result is not checked.
    for (const auto* child : root->getChildIterator())
    {
        if (child->hasTagName ("masterTrack"))
            readMasterTrack (*project, *child);
        else if (child->hasTagName ("vsTrack") && ! readTrack (*project, *child))
            return {};
    }

    FormatValues::installTimeMarks (project->timeAxis, marks);

    // Read after the tracks so their display numbers already exist; only the first mixer element
    // is used.
    if (const auto* mixer = root->getChildByName ("mixer"))
        readMixer (*project, *mixer);

    if (project->getNumTracks() == 0)
        project->addTrack (Track::createInProject (*project), -1, false);

    return project;
}

bool VSQXProjectFormat::readMasterTrack (Project&, const juce::XmlElement& masterTrack)
{
    static const Name measureName { "posMes", "m" }, numeratorName { "nume", "nu" }, denominatorName { "denomi", "de" },
        positionName { "posTick", "t" }, bpmName { "bpm", "v" };

    for (const auto* child : masterTrack.getChildIterator())
    {
        // Resolution 480 gives 705,600,000 / 480 = 1,470,000 blicks per tick. Integer division
        // truncates, so 1000 gives 705,600.
        if (child->hasTagName ("resolution"))
        {
            // Below 1 gives no tick length and is ignored; above one blick
            // per tick is held there.
            const auto resolution = integerOf (*child);

            if (resolution >= 1)
                blicksPerTick = blicksPerQuarter / std::min (resolution, blicksPerQuarter);
        }
        else if (child->hasTagName ("timeSig"))
        {
            // Missing children leave 4/4 at measure 0.
            juce::int32 measure = 0, numerator = 4, denominator = 4;

            for (const auto* value : child->getChildIterator())
            {
                if (measureName.matches (*value))
                    measure = int32Of (*value);
                else if (numeratorName.matches (*value))
                    numerator = int32Of (*value);
                else if (denominatorName.matches (*value))
                    denominator = int32Of (*value);
            }

            marks.signatures.emplace (FormatValues::repairMeasure (measure),
                                      std::pair (FormatValues::repairSignatureValue (numerator),
                                                 FormatValues::repairSignatureValue (denominator)));
        }
        else if (child->hasTagName ("tempo"))
        {
            // A tempo without children reads as 12000 hundredths, which is 120 bpm, at position 0.
            // Its position uses the resolution read so far.
            Blick::Time position = 0;
            double bpm = 12000.0;

            for (const auto* value : child->getChildIterator())
            {
                if (positionName.matches (*value))
                    position = ticksToBlicks (*value);
                else if (bpmName.matches (*value))
                    bpm = doubleOf (*value);
            }

            // The first tempo at a position is kept.
            marks.tempos.emplace (position, FormatValues::repairTempo (bpm * 0.01));
        }
    }

    return true;
}

bool VSQXProjectFormat::readTrack (Project& project, const juce::XmlElement& vsTrack)
{
    static const Name numberName { "vsTrackNo", "tNo" }, nameName { "trackName", "name" },
        partName { "musicalPart", "vsPart" };

    auto track = Track::createInProject (project);

    for (const auto* child : vsTrack.getChildIterator())
    {
        // The number is kept so that readMixer can find this track later.
        if (numberName.matches (*child))
            track->displayOrder = int32Of (*child);
        else if (nameName.matches (*child))
            track->name = child->getAllSubText();
        else if (partName.matches (*child) && ! readPart (project, *track, *child))
            return false;
    }

    // A taken name gets a number, so the track and its references stay.
    project.addTrack (std::move (track), -1, false);
    return true;
}

bool VSQXProjectFormat::readPart (Project& project, Track& track, const juce::XmlElement& part)
{
    static const Name positionName { "posTick", "t" }, controllerName { "mCtrl", "cc" }, durationName { "durTick", "dur" },
        pitchName { "noteNum", "n" }, lyricName { "lyric", "y" }, styleName { "noteStyle", "nStyle" };

    // Numbered from the library's current size, as in the VPR reader.
    auto group = std::make_unique<NoteGroup> (
        fillMessageTemplate ("Musical Part _", { juce::String (project.getNumNoteGroupsInLibrary() + 1) }));
    auto reference = NoteGroupReference::createForTarget (group.get(), false);

    std::array<std::vector<Automation::Point>, numControllers> points;
    std::vector<std::unique_ptr<Note>> notes;

    for (const auto* child : part.getChildIterator())
    {
        if (positionName.matches (*child))
        {
            // A note that comes before this element in the XML sees an offset of 0 in
            // readNoteStyle.
            reference->timeOffset = ticksToBlicks (*child);
        }
        else if (controllerName.matches (*child))
        {
            // The long form names its children posTick and attr; the short form uses t and v.
            const bool isLong = child->hasTagName ("mCtrl");
            const auto* position = child->getChildByName (isLong ? "posTick" : "t");
            const auto* value = child->getChildByName (isLong ? "attr" : "v");

            if (position == nullptr || value == nullptr)
                continue;

            // The attribute id picks the controller, and the element's text is the raw value.
            if (const auto controller = controllerOf (value->getStringAttribute ("id")); controller >= 0)
                points[(size_t) controller].emplace_back (ticksToBlicks (*position), pointValue (controller, integerOf (*value)));
        }
        else if (child->hasTagName ("note"))
        {
            // Fields missing from the note keep whatever Note's constructor gives them.
            auto note = std::make_unique<Note> (group.get());

            for (const auto* field : child->getChildIterator())
            {
                if (positionName.matches (*field))
                    note->onset = ticksToBlicks (*field);
                else if (durationName.matches (*field))
                    note->duration = std::max<Blick::Time> (0, ticksToBlicks (*field)); // negative reads as 0
                else if (pitchName.matches (*field))
                    note->pitch = int32Of (*field);
                else if (lyricName.matches (*field))
                    note->lyrics = field->getAllSubText();
                else if (styleName.matches (*field))
                    readNoteStyle (*note, *field, reference->timeOffset);
            }

            notes.push_back (std::move (note));
        }
    }

    // In list order, so that adding appends; equal notes keep their order.
    std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) {
        return a->onset != b->onset ? a->onset < b->onset : a->duration < b->duration;
    });
    group->appendNotes (std::move (notes));

    auto& bends = points[pitchBend];
    auto& sensitivities = points[sensitivity];

    // Without sensitivity points, a range of 2 semitones from time 0 is assumed.
    if (sensitivities.empty())
        sensitivities.emplace_back (0, 2.0f);

    sortControllerPoints (bends);
    sortControllerPoints (sensitivities);
    applyPitchBendSensitivity (bends, sensitivities,
                               [] (float bend, float semitones) { return bend * 100.0f * semitones; });

    // Sensitivity has no curve of its own; it only scales the bends.
    const std::pair<Controller, juce::int32> curves[] = { { pitchBend, ParameterType::pitchDelta },
                                                          { breathiness, ParameterType::breathiness },
                                                          { dynamics, ParameterType::loudness },
                                                          { brightness, ParameterType::tension },
                                                          { gender, ParameterType::gender } };

    for (const auto& [controller, type] : curves)
        importControllerCurve (*group->getParameter (type), points[(size_t) controller]);

    project.addNoteGroup (std::move (group), -1, false);
    track.addGroupReference (std::move (reference), 0, false);
    return true;
}

// Treats vibLen as the percentage of the note, counted from its end, that carries vibrato, and
// converts the start into seconds at the tempo in force. One quarter note (705,600,000 blicks) at
// 120 bpm lasts 0.5 s, so a length of 40 starts the vibrato at 0.6 × 0.5 = 0.3 s.
bool VSQXProjectFormat::readNoteStyle (Note& note, const juce::XmlElement& noteStyle, Blick::Time partOffset)
{
    static const Name valueName { "attr", "v" };

    for (const auto* child : noteStyle.getChildIterator())
    {
        if (! valueName.matches (*child) || child->getStringAttribute ("id") != "vibLen")
            continue;

        // Held inside the note, so that the vibrato starts within it.
        const auto length = std::clamp<juce::int64> (integerOf (*child), 0, 100);

        // A length of 0 turns the vibrato depth off rather than setting a start.
        if (length == 0)
        {
            note.attributes.dF0Vbr = 0.0f;
            continue;
        }

        // With no tempo marks, there is no tempo to time the start by, so it is left unset.
        if (marks.tempos.empty())
            continue;

        // The tempo in force where the note sounds: the part's offset read
        // so far places the part-relative onset.
        const auto at = FormatValues::clampBlick (FormatValues::saturatingAdd (partOffset, note.onset));
        // Finds the last mark at or before the position; when every mark lies later, the first
        // mark is used.
        auto mark = marks.tempos.upper_bound (at);

        if (mark != marks.tempos.begin())
            --mark;

        const auto seconds = (double) note.duration * 60.0 / mark->second / (double) blicksPerQuarter;
        note.attributes.tF0VbrStart = (float) ((double) (100 - length) / 100.0 * seconds);
    }

    return true;
}

bool VSQXProjectFormat::readMixer (Project& project, const juce::XmlElement& mixer)
{
    // Only the number, mute and solo names differ between dialects; vol and pan are shared.
    const bool shortNames = formatVersion == 4;

    for (const auto* unit : mixer.getChildWithTagNameIterator ("vsUnit"))
    {
        const auto* number = unit->getChildByName (shortNames ? "tNo" : "vsTrackNo");

        if (number == nullptr)
            continue;

        const auto order = int32Of (*number);
        Track* track = nullptr;

        // The first track with a matching number wins; units naming no track are skipped.
        for (int i = 0; i < project.getNumTracks() && track == nullptr; ++i)
            if (project.getTrack (i)->displayOrder == order)
                track = project.getTrack (i);

        if (track == nullptr)
            continue;

        if (const auto* gain = unit->getChildByName ("vol"))
            track->mixer.gain = FormatValues::repairGain (doubleOf (*gain) / 10.0);

        if (const auto* pan = unit->getChildByName ("pan"))
            track->mixer.pan = FormatValues::repairPan (doubleOf (*pan) / 64.0 - 1.0);

        if (const auto* mute = unit->getChildByName (shortNames ? "m" : "mute"))
            track->mixer.mute = integerOf (*mute) == 1;

        if (const auto* solo = unit->getChildByName (shortNames ? "s" : "solo"))
            track->mixer.solo = integerOf (*solo) == 1;
    }

    return true;
}

Blick::Time VSQXProjectFormat::ticksToBlicks (const juce::XmlElement& element) const
{
    // Uses the resolution read so far, so the same tick count converts differently before and
    // after a resolution element.
    return FormatValues::clampBlick (FormatValues::saturatingMultiply (integerOf (element), blicksPerTick));
}
