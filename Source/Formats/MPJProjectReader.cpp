/*
 * Turns a native project document into a Project through one set of templated readers that work on
 * two value types: the fast parser's values, or framework vars wrapped in VarValue. Both types
 * offer isObject, isArray, members, elements and lookup by key. load and readText first try the
 * fast parser on text it reads the same way as the framework's parser, and fall back to the
 * framework's parser whenever the fast read throws, fails or leaves a message. readDocument takes
 * the top-level scalar members in one pass, then reads the library, then the tracks, whose group
 * references are resolved against that library by UUID. It then restores the display orders and
 * adds any instrumental track. The member fileVersion, set from the document's version member,
 * selects the legacy conversions in every reader, and messages from setError collect in
 * errorMessage.
 */
#include "Formats/MPJProjectFormat.h"

#include "Formats/DocumentValues.h"
#include "Formats/FormatValues.h"
#include "Formats/GuardedJson.h"
#include "Formats/MPJDocumentKeys.h"
#include "Formats/MPJSchema.h"
#include "Model/Project.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace FormatValues;
using namespace DocumentValues;
using MPJDocument::keys;

namespace
{
/** The value text of a message: indented JSON, cut to 100 characters. */
template <typename Value>
juce::String describe (const Value& value)
{
    const auto text = juce::JSON::toString (toVar (value), false);
    // Texts over 100 characters keep their first 100 and gain "...", so a 250-character value
    // shows as 103 characters.
    return text.length() > 100 ? text.substring (0, 100) + "..." : text;
}
} // namespace

// The three report helpers record a message and always answer false, so a reader can report and
// fail in one return statement.
template <typename Value>
bool MPJProjectFormat::reportTypeError (const char* typeName, const Value& value)
{
    setError ("Expected _ object, got: _", { typeName, describe (value) });
    return false;
}

template <typename Value>
bool MPJProjectFormat::reportPropertyTypeError (const char* typeName, const juce::String& member, const Value& value)
{
    setError ("Expected _ object on property '_', got: _", { typeName, member, describe (value) });
    return false;
}

template <typename Value>
bool MPJProjectFormat::reportNotArray (const juce::String& member, const Value& value)
{
    setError ("Property '_' is not an array (_).", { member, describe (value) });
    return false;
}

// An absent member reads as an empty array and succeeds, while a present member that is not an
// array fails with a message. Void elements are skipped. The first element whose reader answers
// false stops the walk with false, and whatever the earlier elements did stays in place.
template <typename Value, typename ReadElement>
bool MPJProjectFormat::readArray (const Value& object, const juce::Identifier& member, ReadElement&& readElement)
{
    const auto value = object[member];

    if (value.isVoid())
        return true;

    if (! value.isArray())
    {
        setError ("Expected Array on property '_', got: _", { member.toString(), describe (value) });
        return false;
    }

    for (const auto element : value.elements())
        if (! element.isVoid() && ! readElement (element))
            return false;

    return true;
}

//==============================================================================
std::unique_ptr<Project> MPJProjectFormat::load (const juce::File& file)
{
    // Set before reading, since readDocument stores it as the project's file name and
    // readInstrumentalTrack resolves relative audio names against its folder.
    sourceFile = file;
    // Passing the file lets the fast path drop its copy of the text and read the file again only
    // if it has to fall back.
    return readText (GuardedJson::readFile (file), &file);
}

std::unique_ptr<Project> MPJProjectFormat::readProject (const juce::var& value)
{
    // Cleared here, so any read that ends in the fallback reports false; only the fast path in
    // readText sets it true.
    lastReadWasFast = false;
    return readDocument (VarValue (value));
}

std::unique_ptr<Project> MPJProjectFormat::readText (juce::String text)
{
    // With no file to read again, the text is kept whole until any fallback has used it.
    return readText (std::move (text), nullptr);
}

std::unique_ptr<Project> MPJProjectFormat::readText (juce::String text, const juce::File* rereadFrom)
{
    // Whatever the fast parser would take differently from the framework's
    // goes to the framework's parser, which then decides: the same files
    // load, with the same messages.
    const auto length = text.getNumBytesAsUTF8();

    // Our own buffer, written to below; a no-op for the text readFile
    // gives, which has the room already.
    text.preallocateBytes (length + simdjson::SIMDJSON_PADDING);
    const auto shape = GuardedJson::measureShape (text.getCharPointer(), GuardedJson::maximumDepth, true);

    // Only text that is non-empty, within the nesting limit, has numbers that fit and are exact,
    // and has plain strings is tried on the fast parser. Everything else goes straight to the
    // framework's parser below.
    if (length > 0 && shape.depth <= GuardedJson::maximumDepth && shape.numbersFit && shape.numbersExact
        && shape.stringsPlain)
    {
        // A failed fast attempt may have changed fileVersion through the version member and
        // errorMessage through setError. Both are put back before the fallback, so it starts from
        // the same state.
        const auto versionBefore = fileVersion;
        const auto messageBefore = errorMessage;

        try
        {
            SimdDocument document;
            // A text the fast parser will not take throws Refused, which is caught below and leads
            // to the fallback.
            const auto root = document.parse (text.toRawUTF8(), length);

            // The parsed document holds its own copy of every value, so when
            // the text can be read again, it need not stay beside the
            // document and the project being built from it: at load that is
            // a whole file's worth less at the peak.
            if (rereadFrom != nullptr)
                text = {};

            // A root that is not an object falls through, so the framework's parser is the one
            // that reports it.
            if (root.isObject())
            {
                // Cleared so that any setError during the read shows up. Several readers report a
                // message and still go on; a project built that way is passed over here, and the
                // fallback then produces it together with the same message.
                errorMessage.clear();
                auto project = readDocument (root);

                if (project != nullptr && errorMessage.isEmpty())
                {
                    // A clean fast read leaves errorMessage as the caller had it, just as a
                    // fallback read that reports nothing does.
                    errorMessage = messageBefore;
                    lastReadWasFast = true;
                    return project;
                }
            }
        }
        catch (const Refused&)
        {
        }

        fileVersion = versionBefore;
        errorMessage = messageBefore;

        // The text was emptied only after a successful fast parse with a file to read again. If
        // Refused was thrown before that, the text is still here and is used as it is.
        if (rereadFrom != nullptr && text.isEmpty())
            text = GuardedJson::readFile (*rereadFrom);
    }

    // Reached for empty or unusual text and after every failed fast attempt; readProject also
    // resets lastReadWasFast.
    return readProject (GuardedJson::parse (text));
}

bool MPJProjectFormat::readVoiceInfo (VoiceInfo& voice, const juce::var& value)
{
    return readVoice (voice, VarValue (value));
}

// Returns null for a non-object root, a refused version, or a library group or track that fails.
// Problems elsewhere leave at most a message.
template <typename Value>
std::unique_ptr<Project> MPJProjectFormat::readDocument (const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
    {
        reportTypeError (MPJSchema::Type::project, value);
        return {};
    }

    auto project = std::make_unique<Project>();

    // Whatever tracks and marks a new Project starts with are removed, so only the file decides
    // them.
    while (project->getNumTracks() > 0)
        project->removeTrack (project->getNumTracks() - 1, false);

    project->timeAxis.clearTempoMarks();
    project->timeAxis.clearMeasureMarks();
    // Text read from memory has no source file, so the project gets an empty file name.
    project->setFileName (sourceFile == juce::File() ? juce::String() : sourceFile.getFullPathName());

    // The instrumental member is only remembered here; it is read after all other tracks are added
    // and ordered.
    std::optional<Value> instrumentalTrack;

    // Members are taken in file order, so the time axis and render configuration see fileVersion
    // as set by a version member that comes before them. The library and tracks are read
    // afterwards, by key.
    for (const auto& member : value.members())
    {
        if (member.name == k.version)
        {
            fileVersion = toInt32 (member.value);

            // A version at or above the first refused one stops the read with a translated
            // message, set directly rather than through setError. On the fast path this sends the
            // text to the fallback, which refuses it the same way.
            if (fileVersion >= MPJSchema::firstRefusedVersion)
            {
                errorMessage = juce::translate ("This project is created with a newer version of Marovel Atelier.")
                               + "\n\n" + juce::translate ("Please check for updates.");
                return {};
            }
        }
        else if (member.name == k.time)
        {
            // The result is ignored: a faulty time axis leaves a message, but the project is still
            // built.
            readTimeAxis (project->timeAxis, member.value);
        }
        else if (member.name == k.renderConfig)
        {
            readRenderConfiguration (*project, member.value);
        }
        else if (member.name == k.instTrack)
        {
            instrumentalTrack = member.value;
        }
    }

    // Every project needs a tempo and a signature to convert between
    // blicks, seconds and measures.
    repairTimeAxis (project->timeAxis);

    // The library goes first because every track's group references are looked up in it by UUID. A
    // single group that fails fails the whole document.
    const bool libraryRead = readArray (value, k.library, [&] (const Value& element) {
        auto group = readLibraryGroup (*project, element);

        if (group == nullptr)
            return false;

        project->addNoteGroup (std::move (group), -1, false);
        return true;
    });

    if (! libraryRead)
        return {};

    // Tracks are held here first, so their stored display orders can be taken before addTrack
    // changes them.
    std::vector<std::unique_ptr<Track>> tracks;

    const bool tracksRead = readArray (value, k.tracks, [&] (const Value& element) {
        auto track = readTrack (*project, element);

        if (track == nullptr)
            return false;

        tracks.push_back (std::move (track));
        return true;
    });

    if (! tracksRead)
        return {};

    // The stored display orders, in file order. Adding a track with an order
    // moves the others at or above it, so adding them one by one would
    // reshuffle the arrangement on every load.
    std::vector<std::pair<juce::int32, size_t>> storedOrders;

    for (size_t i = 0; i < tracks.size(); ++i)
        storedOrders.emplace_back (tracks[i]->displayOrder, i);

    // When every track is unplaced (-1), the orders that addTrack gave are kept.
    const bool anyStored = std::any_of (storedOrders.begin(), storedOrders.end(),
                                        [] (const auto& stored) { return stored.first != -1; });

    // A taken name gets a number, so that no track is lost.
    for (auto& track : tracks)
        project->addTrack (std::move (track), -1, false);

    // The tracks get their stored orders back. Equal orders keep the file's
    // order (the later one moves up by one), and unplaced tracks (-1) follow
    // the placed ones.
    if (anyStored)
    {
        // One above the largest int32, so unplaced tracks sort after every stored order, even one
        // equal to the largest int32.
        constexpr auto unplaced = (juce::int64) std::numeric_limits<juce::int32>::max() + 1;
        std::vector<std::pair<juce::int64, size_t>> order;

        for (const auto& [stored, index] : storedOrders)
            order.emplace_back (stored == -1 ? unplaced : stored, index);

        // The stable sort keeps file order among equal orders.
        std::stable_sort (order.begin(), order.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        // Starting below every int32 lets the first stored order be taken as it is, negative ones
        // included.
        juce::int64 previous = std::numeric_limits<juce::int64>::min();

        for (const auto& [stored, index] : order)
        {
            // Each order keeps its stored value if that is above the one before; otherwise it
            // becomes one more than the one before. Example: stored orders 3, 3, -1, 1 for file
            // tracks 0 to 3 sort to (1,3), (3,0), (3,1), (unplaced,2), and become 1, 3, 4 and 5
            // for tracks 3, 0, 1 and 2.
            previous = stored == unplaced || stored <= previous ? previous + 1 : stored;
            // The file index is used as the project's track index. A bumped order can pass the
            // int32 range: two tracks stored at the largest int32 both end up at that value after
            // the clamp.
            project->getTrack ((int) index)->displayOrder = (juce::int32) std::min<juce::int64> (previous, std::numeric_limits<juce::int32>::max());
        }
    }

    // Added after the orders are set, so the instrumental track takes whatever order addTrack
    // gives it; its result is ignored.
    if (instrumentalTrack.has_value())
        readInstrumentalTrack (*project, *instrumentalTrack);

    return project;
}

// Reads the tempo and meter arrays and adds their marks to the axis; other members are ignored.
template <typename Value>
bool MPJProjectFormat::readTimeAxis (TimeAxis& timeAxis, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::timeAxis, value);

    bool ok = true;

    for (const auto& member : value.members())
    {
        const bool isMeter = member.name == k.meter;

        if (! isMeter && member.name != k.tempo)
            continue;

        // A member that is not an array ends the whole time axis read with failure, though marks
        // already added stay.
        if (! member.value.isArray())
        {
            ok = reportNotArray (member.name.toString(), member.value);
            break;
        }

        for (const auto element : member.value.elements())
        {
            // An element that is not an object leaves a message but is skipped, and does not make
            // the result false.
            if (! element.isObject())
            {
                reportTypeError (isMeter ? MPJSchema::Type::measureMark : MPJSchema::Type::tempoMark, element);
                continue;
            }

            if (isMeter)
            {
                auto mark = std::make_unique<MeasureMark>();

                for (const auto& field : element.members())
                {
                    // A repeated field overwrites the earlier one. The old "nominator" spelling
                    // counts only in files up to lastWithNominator, where it fills the numerator
                    // and competes with "numerator" by member order.
                    if (field.name == k.index)
                        mark->position = toInt32 (field.value);
                    else if (field.name == k.numerator)
                        mark->numerator = toInt32 (field.value);
                    else if (field.name == k.denominator)
                        mark->denominator = toInt32 (field.value);
                    else if (field.name == k.nominator && fileVersion <= MPJSchema::Version::lastWithNominator)
                        mark->numerator = toInt32 (field.value);
                }

                // Each mark is repaired on its own before it is added.
                mark->position = repairMeasure (mark->position);
                mark->numerator = repairSignatureValue (mark->numerator);
                mark->denominator = repairSignatureValue (mark->denominator);
                timeAxis.measureMarks.add (mark.release());
            }
            else
            {
                auto mark = std::make_unique<TempoMark>();

                for (const auto& field : element.members())
                {
                    if (field.name == k.position)
                        mark->position = toBlick (field.value);
                    else if (field.name == k.bpm)
                        mark->bpm = toDouble (field.value);
                }

                // The bpm goes through repairTempo whatever the file held; the position is not
                // repaired here.
                mark->bpm = repairTempo (mark->bpm);
                timeAxis.tempoMarks.add (mark.release());
            }
        }
    }

    // Also after a failure: the marks read so far stay usable.
    repairTimeAxis (timeAxis);
    return ok;
}

template <typename Value>
std::unique_ptr<NoteGroup> MPJProjectFormat::readLibraryGroup (Project& project, const Value& value)
{
    // The group is named from the value's "name" before reading, and readNoteGroup sets the name
    // again from the same member.
    auto group = std::make_unique<NoteGroup> (toString (value[keys().name]), &project);

    // A group that fails is dropped whole, together with any notes it had read.
    if (! readNoteGroup (*group, value))
        return {};

    return group;
}

template <typename Value>
bool MPJProjectFormat::readNoteGroup (NoteGroup& group, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::noteGroup, value);

    for (const auto& member : value.members())
    {
        // Files up to lastWithGroupsByName identify groups by name, so the name also becomes the
        // UUID. Whichever of "name" and "uuid" comes later in member order sets the final UUID.
        if (member.name == k.name)
        {
            group.setName (toString (member.value), false);

            if (fileVersion <= MPJSchema::Version::lastWithGroupsByName)
                group.setUUID (toString (member.value));
        }
        else if (member.name == k.uuid)
        {
            group.setUUID (toString (member.value));
        }
        else if (member.name == k.parameters)
        {
            if (! member.value.isObject())
                return reportPropertyTypeError (MPJSchema::Type::parameters, member.name.toString(), member.value);

            // Each curve is matched to its parameter definition by type name. Unknown names are
            // skipped, while a known curve that fails to read fails the group.
            for (const auto& curve : member.value.members())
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

    std::vector<std::unique_ptr<Note>> notes;

    // Notes are gathered first so they can be appended in one call.
    const bool notesRead = readArray (value, k.notes, [&] (const Value& element) {
        auto note = readNote (group, element);

        if (note == nullptr)
            return false;

        notes.push_back (std::move (note));
        return true;
    });

    // Files list notes in onset order, so they are appended in one step; the
    // notes read before a failure stay, as the callers that go on expect.
    group.appendNotes (std::move (notes));
    return notesRead;
}

template <typename Value>
bool MPJProjectFormat::readAutomation (NoteGroup& group, int type, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::automation, value);

    // A type with no curve on the group fails with a message.
    auto* curve = group.getParameter (type);

    if (curve == nullptr)
    {
        setError ("Invalid Automation type.");
        return false;
    }

    for (const auto& member : value.members())
    {
        if (member.name == k.mode)
        {
            curve->setInterpolationMethod (interpolationMethodFromString (toString (member.value)), false);
        }
        else if (member.name == k.points)
        {
            if (! member.value.isArray())
                return reportNotArray (member.name.toString(), member.value);

            const auto values = member.value.elements();
            const auto numValues = values.size();

            // Points are stored flat as position, value pairs, so [0, 0.5, 480, 1.0] gives the
            // points (0, 0.5) and (480, 1.0). An odd count cannot be paired.
            if (numValues % 2 != 0)
            {
                setError ("Automation point array has odd points.");
                return false;
            }

            // Vibrato envelope values from files up to lastWithVibratoEnvelopeOffset get 1.0 added
            // before the finite check and clamping.
            const bool addOne = fileVersion <= MPJSchema::Version::lastWithVibratoEnvelopeOffset && type == ParameterType::vibratoEnv;
            const auto& existing = curve->getCommittedPoints();
            std::vector<Automation::Point> points;
            points.reserve (numValues / 2);

            // The iterator moves twice per pass; the even count checked above keeps the second
            // step inside the array.
            for (auto v = values.begin(); v != values.end(); ++v)
            {
                const auto position = toBlick (*v);
                auto pointValue = toFloat (*++v);

                if (addOne)
                    pointValue += 1.0f;

                // Not finite gives the default; everything else goes into range.
                points.emplace_back (position, curve->clampValue (std::isfinite (pointValue) ? pointValue
                                                                                             : curve->getDefaultValue()));
            }

            // The first of equal positions stays, as does a point already there.
            std::stable_sort (points.begin(), points.end(),
                              [] (const auto& a, const auto& b) { return a.first < b.first; });
            // Example: positions 480, 0, 480 with values a, b, c sort to (0, b), (480, a), (480,
            // c), and unique keeps (0, b) and (480, a).
            points.erase (std::unique (points.begin(), points.end(),
                                       [] (const auto& a, const auto& b) { return a.first == b.first; }),
                          points.end());

            // Positions the curve already holds keep their values, and new points at those
            // positions are dropped.
            if (! existing.empty())
                points.erase (std::remove_if (points.begin(), points.end(),
                                              [&] (const auto& p) { return existing.count (p.first) != 0; }),
                              points.end());

            curve->addPoints (points, false);
        }
    }

    // Curves from first-version files go through simplify after all their members are read.
    if (fileVersion <= MPJSchema::Version::first)
        curve->simplify (false, 0, 0, 0.02, 0.001);

    return true;
}

template <typename Value>
std::unique_ptr<Note> MPJProjectFormat::readNote (NoteGroup& group, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
    {
        reportTypeError (MPJSchema::Type::note, value);
        return {};
    }

    // The comment is kept apart, since it is used only in the legacy conversion below and is
    // otherwise dropped.
    auto note = std::make_unique<Note> (&group);
    juce::String comment;

    // Attributes that fail to read fail the note, and through readArray the whole group.
    for (const auto& member : value.members())
    {
        if (member.name == k.onset)
            note->onset = toBlick (member.value);
        else if (member.name == k.duration)
            note->duration = toBlick (member.value);
        else if (member.name == k.lyrics)
            note->lyrics = toString (member.value);
        else if (member.name == k.phonemes)
            note->phonemes = toString (member.value);
        else if (member.name == k.pitch)
            note->pitch = toInt32 (member.value);
        else if (member.name == k.comment)
            comment = toString (member.value);
        else if (member.name == k.attributes && ! readNoteAttributes (note->attributes, member.value))
            return {};
    }

    // Old files kept phonemes in the lyrics behind a leading dot. ".a i" gives the phonemes "a i",
    // and the lyrics become the comment if there is one; otherwise they stay ".a i".
    if (fileVersion <= MPJSchema::Version::lastWithPhonemeLyrics && note->lyrics.startsWithChar ('.'))
    {
        note->phonemes = note->lyrics.substring (1);

        if (comment.isNotEmpty())
            note->lyrics = comment;
    }

    return note;
}

template <typename Value>
bool MPJProjectFormat::readNoteAttributes (NoteAttributes& attributes, const Value& value)
{
    const auto& k = keys();

    // Returns false without a message, which fails the note.
    if (! value.isObject())
        return false;

    for (const auto& member : value.members())
    {
        if (member.name == k.dur)
        {
            // A "dur" that is not an array leaves the scales as they were; a scale that is not
            // finite becomes 1.0.
            if (member.value.isArray())
            {
                const auto values = member.value.elements();
                attributes.dur.clear();
                attributes.dur.reserve (values.size());

                for (const auto v : values)
                {
                    const auto scale = toFloat (v);
                    attributes.dur.push_back (std::isfinite (scale) ? scale : 1.0f);
                }
            }
        }
        else if (member.name == k.alt)
        {
            // An "alt" that is not an array is ignored.
            if (member.value.isArray())
            {
                attributes.alt.clear();

                for (const auto v : member.value.elements())
                    attributes.alt.push_back (toInt32 (v));
            }
        }
        else if (member.name == k.exprGroup)
        {
            attributes.exprGroup = toString (member.value);
        }
        else
        {
            // Any other member is matched against the float attribute names; a name that matches
            // none is ignored.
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

template <typename Value>
std::unique_ptr<Track> MPJProjectFormat::readTrack (Project& project, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
    {
        reportTypeError (MPJSchema::Type::track, value);
        return {};
    }

    // The track is created for the project, but readDocument adds it to the project only later.
    auto track = Track::createInProject (project);

    for (const auto& member : value.members())
    {
        if (member.name == k.name)
        {
            track->name = toString (member.value);
        }
        else if (member.name == k.dispColor)
        {
            // Characters that are not hex digits are skipped, and each digit is shifted in. Only
            // the low 24 bits count, and the alpha byte is forced opaque: "#ff8000" gives
            // 0xffff8000, and "12345678" gives 0xff345678.
            juce::uint32 colour = 0;

            for (auto c : toString (member.value))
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
            track->renderEnabled = toBool (member.value);
        }
        else if (member.name == k.mixer)
        {
            // The results of these three readers are ignored: a faulty mixer, main group or main
            // reference leaves a message but keeps the track.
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
        else if (member.name == k.database && fileVersion == MPJSchema::Version::first)
        {
            // Only first-version files hold the database on the track. It goes into the main
            // reference and is copied to each group reference below.
            if (! readDatabaseInfo (track->mainReference.database, member.value))
                return {};
        }
    }

    // Group references are read after all members, so the first-version database is already in
    // place. A group missing from the library fails the track.
    const bool referencesRead = readArray (value, k.groups, [&] (const Value& element) {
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

template <typename Value>
std::unique_ptr<NoteGroupReference> MPJProjectFormat::resolveGroupReference (Project& project, Track& track,
                                                                             const Value& value)
{
    const auto& k = keys();
    // Newer files point to a group by "groupID" and older ones by "name"; either is matched
    // against the library's UUIDs.
    const auto identifier = toString (value[fileVersion > MPJSchema::Version::lastWithGroupsByName ? k.groupID : k.name]);
    NoteGroup* target = nullptr;

    // The first group with that UUID wins.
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

    if (fileVersion == MPJSchema::Version::first)
        reference->database = track.mainReference.database;

    // The result is ignored, so a reference with a faulty database, audio or voice is still kept.
    readGroupReference (*reference, value);

    // A legacy "name" or a stray "groupID" read afterwards must not detach
    // the reference from the group it was resolved to: the track looks its
    // groups up again by the remembered UUID when it joins the project.
    reference->setTarget (target);
    return reference;
}

template <typename Value>
bool MPJProjectFormat::readGroupReference (NoteGroupReference& reference, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::noteGroupReference, value);

    for (const auto& member : value.members())
    {
        // Either key sets the target UUID, whichever comes later in member order.
        if (member.name == k.name || member.name == k.groupID)
            reference.targetUuid = toString (member.value);
        else if (member.name == k.blickOffset)
            reference.timeOffset = toBlick (member.value);
        else if (member.name == k.pitchOffset)
            reference.pitchOffset = toInt32 (member.value);
        else if (member.name == k.isInstrumental)
            reference.isInstrumental = toBool (member.value);
        else if (member.name == k.dictionary)
            reference.dictionary = toString (member.value);
        else if (member.name == k.database && fileVersion > MPJSchema::Version::first)
        {
            // After the first version, each reference holds its own database.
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
            if (! readVoice (reference.voice, member.value))
                return false;
        }
    }

    return true;
}

template <typename Value>
bool MPJProjectFormat::readTrackMixer (TrackMixer& mixer, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::trackMixer, value);

    for (const auto& member : value.members())
    {
        // Gain and pan are repaired into range, while the flags are taken as they are.
        if (member.name == k.gainDecibel)
            mixer.gain = repairGain (toDouble (member.value));
        else if (member.name == k.pan)
            mixer.pan = repairPan (toDouble (member.value));
        else if (member.name == k.mute)
            mixer.mute = toBool (member.value);
        else if (member.name == k.solo)
            mixer.solo = toBool (member.value);
        else if (member.name == k.display)
            mixer.display = toBool (member.value);
    }

    return true;
}

template <typename Value>
bool MPJProjectFormat::readDatabaseInfo (DatabaseInfo& info, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::databaseInfo, value);

    // Unknown members are ignored, and fields that are absent keep their values.
    for (const auto& member : value.members())
    {
        if (member.name == k.name)
            info.name = toString (member.value);
        else if (member.name == k.language)
            info.language = toString (member.value);
        else if (member.name == k.phoneset)
            info.phonemeSet = toString (member.value);
    }

    return true;
}

template <typename Value>
bool MPJProjectFormat::readEmbeddedAudio (NoteGroupReference& reference, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::embeddedAudio, value);

    for (const auto& member : value.members())
    {
        // The audio name is stored as given, without being resolved against the project folder.
        if (member.name == k.filename)
            reference.audioPath = toString (member.value);
        else if (member.name == k.duration)
            reference.audioDuration = toDouble (member.value);
    }

    return true;
}

template <typename Value>
bool MPJProjectFormat::readVoice (VoiceInfo& voice, const Value& value)
{
    const auto& k = keys();

    if (! value.isObject())
        return reportTypeError (MPJSchema::Type::voiceInfo, value);

    // Each member is matched against the voice value names. Unknown names are ignored, and values
    // are taken without repair.
    for (const auto& member : value.members())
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

template <typename Value>
bool MPJProjectFormat::readRenderConfiguration (Project& project, const Value& value)
{
    const auto& k = keys();
    auto& config = project.renderConfiguration;

    // Anything but an object counts as absent.
    if (! value.isObject())
        return false;

    // Fields overwrite the project's render configuration one by one; absent ones keep their
    // values.
    for (const auto& member : value.members())
    {
        if (member.name == k.destination)
            config.destination = toString (member.value);
        else if (member.name == k.filename)
            config.filename = toString (member.value);
        else if (member.name == k.numChannels)
            config.numChannels = toInt32 (member.value);
        else if (member.name == k.bitDepth)
            config.bitDepth = toInt32 (member.value);
        else if (member.name == k.sampleRate)
            config.sampleRate = toInt32 (member.value);
        else if (member.name == k.exportMixDown)
            config.exportMixDown = toBool (member.value);
        else if (member.name == k.aspirationFormat)
        {
            const auto text = toString (member.value);
            // Text that matches none of the known formats gives 0; if more than one matches, the
            // last match wins.
            config.aspirationFormat = 0;

            for (int i = 0; i < (int) std::size (MPJSchema::aspirationFormats); ++i)
                if (text == MPJSchema::aspirationFormats[i])
                    config.aspirationFormat = i;
        }
    }

    return true;
}

template <typename Value>
bool MPJProjectFormat::readInstrumentalTrack (Project& project, const Value& value)
{
    const auto& k = keys();

    // Anything but an object counts as absent and answers false without a message.
    if (! value.isObject())
        return false;

    // The mixer is read into a local first, because the track is made only once a file name is
    // known.
    TrackMixer mixer;
    juce::String fileName;
    double timeOffset = 0.0;

    for (const auto& member : value.members())
    {
        if (member.name == k.mixer)
        {
            if (! readTrackMixer (mixer, member.value))
                return false;
        }
        else if (member.name == k.filename)
        {
            fileName = toString (member.value);
        }
        else if (member.name == k.timeOffset)
        {
            timeOffset = toDouble (member.value);
        }
    }

    // Without a file name no track is made, and that counts as success.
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
    // The seconds are converted through the repaired time axis, and the blick result is clamped to
    // plus or minus blickLimit.
    track->mainReference.timeOffset = juce::jlimit (-blickLimit, blickLimit,
                                                    project.timeAxis.getBlickFromSeconds (timeOffset));
    track->mainReference.isInstrumental = true;

    // The pointer is kept because the track is moved into the project; a negative addTrack result
    // means the track was not added.
    auto* added = track.get();

    if (project.addTrack (std::move (track), -1, false) < 0)
        return false;

    // An absolute name is used as it is. A relative one is taken against the project file's
    // folder, so "audio/x.wav" beside "/songs/a.mpj" becomes "/songs/audio/x.wav".
    if (juce::File::isAbsolutePath (fileName))
        added->mainReference.setAudio (juce::File (fileName), false);
    else if (sourceFile != juce::File())
        added->mainReference.setAudio (sourceFile.getParentDirectory().getChildFile (fileName), false);
    else
        added->mainReference.audioPath = fileName; // nothing to resolve a relative name against

    return true;
}
