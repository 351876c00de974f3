/*
 * Imports Standard MIDI Files into a Project and exports a Project as one. Import has two steps.
 * First, openMidiStream parses the file into midiFile and splits each MIDI track into per-channel
 * entries in trackInfos, which point into midiFile. Second, createProject builds one Track for
 * each selected entry, takes tempo marks from every entry, and turns that entry's channel note-ons
 * into notes with lyrics; load selects every entry. Export picks a tick resolution from the
 * greatest common divisor of all note times, writes a tempo track plus one track per
 * non-instrumental track, and save routes this through replaceFileSafely.
 */
#include "Formats/MidiProjectFormat.h"

#include "Formats/FormatValues.h"
#include "Formats/SafeFileReplacement.h"
#include "Formats/TextDecoding.h"
#include "Model/Project.h"

#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace
{
// Blicks per quarter note, the project's time unit; a quarter note always spans this many blicks,
// whatever the file's resolution.
constexpr Blick::Time blicksPerQuarter = 705600000;

/** A tempo event only with its three data bytes: the framework checks the
    type alone and reads three bytes whatever the length. */
bool isTempoEvent (const juce::MidiMessage& message)
{
    return message.isMetaEvent() && message.getMetaEventType() == 0x51 && message.getMetaEventLength() == 3;
}

bool isLyricEvent (const juce::MidiMessage& message)
{
    // Meta type 0x05 is the lyric event of the Standard MIDI File format; any length is accepted
    // here, and callers apply their own length limits.
    return message.isMetaEvent() && message.getMetaEventType() == 0x05;
}

/** Ticks to blicks: t / q × 705,600,000 in double, in that order, cut toward
    zero, saturating and held inside the blick range. */
Blick::Time toBlick (double ticks, double ticksPerQuarter)
{
    // For example, at 480 ticks per quarter, tick 240 gives 240 / 480 × 705,600,000 = 352,800,000
    // blicks.
    return FormatValues::clampBlick (FormatValues::saturateToInt64 (ticks / ticksPerQuarter * (double) blicksPerQuarter));
}

double blickTimeOf (double ticks, double ticksPerQuarter)
{
    // The unclamped, unrounded counterpart of toBlick; note ends use it, so a duration is taken
    // from the exact end before it is cut toward zero.
    return ticks / ticksPerQuarter * (double) blicksPerQuarter;
}

/** The end tick of every note-on of the sequence (by event index), negative
    when none. A note-on ends at the next event of its channel and note that
    is a note-off, a note-on of velocity 0 or another note-on: one pass with
    one open slot per (channel, note), where the framework's own matching
    searches forward from every note-on and costs quadratic time. */
std::vector<double> linkNoteEnds (const juce::MidiMessageSequence& sequence)
{
    const auto count = sequence.getNumEvents();
    // An entry of -1 marks a note-on that nothing closes, as well as every index that is not a
    // note-on.
    std::vector<double> ends ((size_t) count, -1.0);
    // A malformed file may hold note numbers up to 255.
    std::vector<int> open (17 * 256, -1);

    for (int i = 0; i < count; ++i)
    {
        const auto& message = sequence.getEventPointer (i)->message;

        if (! message.isNoteOnOrOff())
            continue;

        // The slot index is the clamped channel times 256 plus the note; for example, channel 3,
        // note 60 gives 828.
        auto& slot = open[(size_t) (juce::jlimit (0, 16, message.getChannel()) * 256 + (message.getNoteNumber() & 0xff))];

        // Any note event on this channel and note closes the note that is open there at its own
        // time, so a second note-on ends the first one where it starts.
        if (slot >= 0)
            ends[(size_t) slot] = message.getTimeStamp();

        // A note-on reopens the slot with its own index, while a note-off closes it; isNoteOn
        // counts velocity 0 as a note-off.
        slot = message.isNoteOn() ? i : -1;
    }

    return ends;
}

/** Lyric text from the event's own bytes, invalid UTF-8 replaced, without
    line ends and BEL. */
juce::String lyricTextOf (const juce::MidiMessage& message)
{
    const auto text = decodeTextBytes (message.getMetaEventData(), (size_t) message.getMetaEventLength());
    return text.removeCharacters ("\n\r\x07");
}

juce::int64 gcdOfMagnitudes (juce::int64 a, juce::int64 b)
{
    // Magnitudes, so that negative onsets cannot make the divisor negative.
    auto magnitude = [] (juce::int64 v) { return v < 0 ? (juce::uint64) 0 - (juce::uint64) v : (juce::uint64) v; };
    // Negating through unsigned arithmetic keeps the magnitude of the most negative int64
    // representable; a zero argument leaves the other value as the result.
    return (juce::int64) std::gcd (magnitude (a), magnitude (b));
}
} // namespace

//==============================================================================
MidiProjectFormat::MidiProjectFormat() = default;

std::unique_ptr<Project> MidiProjectFormat::load (const juce::File& file)
{
    // A failed open returns no project and leaves the reason in the error set by openMidiFile.
    if (! openMidiFile (file))
        return {};

    return createProject (std::vector<bool> (trackInfos.size(), true));
}

bool MidiProjectFormat::openMidiFile (const juce::File& file)
{
    // A failed read clears the parsed file, which the entries point into.
    trackInfos.clear();
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
    {
        setError ("Failed to open file.");
        return false;
    }

    return openMidiStream (stream);
}

bool MidiProjectFormat::openMidiStream (juce::InputStream& stream)
{
    trackInfos.clear();

    // Note-ons are linked by linkNoteEnds, not by the framework.
    if (! midiFile.readFrom (stream, false) || midiFile.getTimeFormat() == 0)
    {
        setError ("Failed to open midi.");
        return false;
    }

    // A negative time format means SMPTE frame timing rather than ticks per quarter, so only a
    // positive ticks-per-quarter value gets past this point.
    if (midiFile.getTimeFormat() < 0)
    {
        setError ("SMPTE format is not supported.");
        return false;
    }

    if (midiFile.getNumTracks() == 0)
    {
        setError ("The Midi file is empty.");
        return false;
    }

    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* sequence = midiFile.getTrack (t);
        // Each MIDI track gets one candidate for channel 0 and one for each of channels 1 to 16;
        // channel 0 collects what reports no channel, including tempo events.
        MidiTrackInfo candidates[17];
        std::set<juce::int32> pitches[17], programs[17];

        for (int c = 0; c < 17; ++c)
        {
            candidates[c].sequence = sequence;
            candidates[c].channel = c;
        }

        for (const auto* event : *sequence)
        {
            const auto& message = event->message;
            const auto channel = juce::jlimit (0, 16, message.getChannel());

            if (message.isNoteOn())
            {
                ++candidates[channel].noteCount;
                ++candidates[channel].eventCount;
                pitches[channel].insert (message.getNoteNumber());
            }
            else if (isTempoEvent (message))
            {
                // Tempo events count toward channel 0, so a track that holds only tempo events
                // still yields a channel 0 entry.
                ++candidates[0].eventCount;
            }
            else if (message.isProgramChange())
            {
                // Program changes are recorded but are not counted as events, so a channel with
                // only program changes yields no entry.
                programs[channel].insert (message.getProgramChangeNumber());
            }
        }

        for (int c = 0; c < 17; ++c)
        {
            // Entries are appended per MIDI track in ascending channel order, and the selection
            // given to createProject is indexed in that same order.
            if (candidates[c].eventCount <= 0)
                continue;

            // The sets give sorted, duplicate-free pitch and program lists.
            candidates[c].pitches.assign (pitches[c].begin(), pitches[c].end());
            candidates[c].programs.assign (programs[c].begin(), programs[c].end());
            trackInfos.push_back (std::move (candidates[c]));
        }
    }

    return true;
}

std::unique_ptr<Project> MidiProjectFormat::createProject (const std::vector<bool>& selection)
{
    auto project = std::make_unique<Project>();
    // A selection shorter than trackInfos treats the missing entries as not chosen.
    auto chosen = [&selection] (size_t i) { return i < selection.size() && selection[i]; };
    bool anyChosen = false;

    for (size_t i = 0; i < trackInfos.size(); ++i)
        anyChosen = anyChosen || chosen (i);

    if (! anyChosen)
    {
        setError ("No track is selected for loading.");
        return {};
    }

    project->timeAxis.clearTempoMarks();

    while (project->getNumTracks() > 0)
        project->removeTrack (project->getNumTracks() - 1, false);

    // This is positive here: trackInfos is only filled after openMidiStream has rejected formats
    // of zero or below.
    const auto ticksPerQuarter = (double) midiFile.getTimeFormat();

    // Gathered first and installed once: adding marks one by one would
    // recompute the time axis' caches each time.
    std::map<Blick::Time, double> tempoMarks;

    // Tempo events are collected from every entry, chosen or not. Since emplace keeps the first
    // value stored at a position, later tempo events at the same blick, such as those met again
    // through another channel of the same MIDI track, are ignored.
    for (size_t i = 0; i < trackInfos.size(); ++i)
    {
        const auto& info = trackInfos[i];
        const auto& sequence = *info.sequence;

        for (const auto* event : sequence)
        {
            if (! isTempoEvent (event->message))
                continue;

            // The tempo is rounded to hundredths of a BPM; for example, 666,667 µs per quarter
            // gives 89.99996, which rounds to 90.00.
            const auto bpm = std::nearbyint (60.0 / event->message.getTempoSecondsPerQuarterNote() * 100.0) / 100.0;
            tempoMarks.emplace (toBlick (event->message.getTimeStamp(), ticksPerQuarter), FormatValues::repairTempo (bpm));
        }

        if (tempoMarks.empty() || tempoMarks.begin()->first > 0)
            tempoMarks.emplace (0, 120.0);

        if (! chosen (i))
            continue;

        auto track = Track::createInProject (*project);
        // Track names follow entry indices, so entries that were not chosen leave gaps in the
        // numbering.
        track->name = "Track " + juce::String ((int) i + 1);
        auto* added = track.get();
        project->addTrack (std::move (track), -1, false);

        // Lyrics are used when there are enough of them to be meant.
        int lyricCount = 0, noteOnCount = 0;

        for (const auto* event : sequence)
        {
            // Lyric events of at most 31 bytes and note-ons are counted across the whole sequence,
            // on every channel.
            if (isLyricEvent (event->message) && event->message.getMetaEventLength() <= 31)
                ++lyricCount;
            else if (event->message.isNoteOn())
                ++noteOnCount;
        }

        // For example, 3 lyrics with 12 note-ons enables lyrics, while 3 lyrics with 40 note-ons
        // does not; any count of lyrics above 5 always does.
        const bool useLyrics = lyricCount > 5 || (noteOnCount < 20 && lyricCount > 0);
        const auto ends = linkNoteEnds (sequence);
        const auto lastTime = sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
        juce::String pending, fallback = defaultLyric;
        std::vector<std::unique_ptr<Note>> notes;

        for (int e = 0; e < sequence.getNumEvents(); ++e)
        {
            const auto& message = sequence.getEventPointer (e)->message;

            // Only note-ons on this entry's channel become notes, although the ends were linked
            // for every channel.
            if (message.isNoteOn() && message.getChannel() == info.channel)
            {
                // Left open: it ends with its track's last event.
                const auto endTick = ends[(size_t) e] >= 0.0 ? ends[(size_t) e] : lastTime;
                auto note = std::make_unique<Note> (&added->mainGroup);
                note->onset = toBlick (message.getTimeStamp(), ticksPerQuarter);
                // For example, at 480 ticks per quarter, an onset at tick 0 ending at tick 480
                // gives a duration of 705,600,000 blicks.
                note->duration = FormatValues::clampBlick (
                    FormatValues::saturateToInt64 (blickTimeOf (endTick, ticksPerQuarter) - (double) note->onset));
                note->pitch = message.getNoteNumber();

                // Only an unclosed note of zero or negative length is dropped; a closed note of
                // length zero is kept.
                if (note->duration <= 0 && ends[(size_t) e] < 0.0)
                    continue;

                // A pending lyric goes to the next accepted note only. Without one, a note gets
                // defaultLyric until the first accepted lyric, and "-" after it; lyrics of 32
                // characters or more are ignored.
                if (pending.isNotEmpty())
                {
                    note->lyrics = pending;
                    pending = {};
                }
                else
                {
                    note->lyrics = fallback;
                }

                notes.push_back (std::move (note));
            }
            else if (useLyrics && isLyricEvent (message))
            {
                const auto text = lyricTextOf (message);

                if (text.length() < 32)
                {
                    pending = text;
                    fallback = "-";
                }
            }
        }

        // A channel's notes come in time order.
        added->mainGroup.appendNotes (std::move (notes));
    }

    // The map yields marks in ascending blick order, and the axis is then repaired as a whole.
    for (const auto& [position, bpm] : tempoMarks)
        project->timeAxis.tempoMarks.add (new TempoMark { position, bpm });

    FormatValues::repairTimeAxis (project->timeAxis);
    return project;
}

//==============================================================================
bool MidiProjectFormat::writeMidi (const Project& project, juce::OutputStream& stream) const
{
    // Instrumental tracks are left out of the export, both from the grid and from the written
    // tracks.
    std::vector<const Track*> exported;

    for (int i = 0; i < project.getNumTracks(); ++i)
        if (const auto* track = project.getTrack (i); ! track->isInstrumental())
            exported.push_back (track);

    // The coarsest grid that holds every time exactly.
    juce::int64 g = blicksPerQuarter;

    auto addGroup = [&g] (const NoteGroup& group) {
        for (int n = 0; n < group.getNumNotes(); ++n)
        {
            g = gcdOfMagnitudes (g, group.getNote (n)->onset);
            g = gcdOfMagnitudes (g, group.getNote (n)->duration);
        }
    };

    for (const auto* track : exported)
    {
        addGroup (track->mainGroup);

        for (int r = 1; r <= track->getNumReferences(); ++r)
            g = gcdOfMagnitudes (g, track->getGroupReference (r)->timeOffset);
    }

    for (int i = 0; i < project.getNumNoteGroupsInLibrary(); ++i)
        addGroup (*project.getNoteGroup (i));

    // For example, if every time is a multiple of 176,400,000, g gives 4 ticks per quarter, which
    // is doubled up to 128. A g of 1 would give 705,600,000, which is capped at 1440.
    auto ticksPerQuarter = blicksPerQuarter / std::max<juce::int64> (1, g);

    if (ticksPerQuarter >= 1440)
        ticksPerQuarter = 1440;
    else
        while (ticksPerQuarter <= 119)
            ticksPerQuarter *= 2;

    const auto blicksPerTick = blicksPerQuarter / ticksPerQuarter;

    // A time before the start is written at tick 0.
    auto tickOf = [blicksPerTick] (Blick::Time blick) { return (double) std::max<juce::int64> (0, blick / blicksPerTick); };
    auto sum = [] (Blick::Time a, Blick::Time b) { return FormatValues::saturatingAdd (a, b); };

    juce::MidiFile file;
    file.setTicksPerQuarterNote ((int) ticksPerQuarter);

    juce::MidiMessageSequence tempoTrack;

    for (int i = 0; i < project.timeAxis.getNumTempoMarks(); ++i)
    {
        const auto* mark = project.timeAxis.getTempoMark (i);

        // Three bytes hold the microseconds; a slow tempo would wrap.
        const auto microseconds = juce::jlimit (1.0, 16777215.0, std::floor (60000000.0 / mark->bpm));
        // For example, 120 BPM gives 500,000 µs per quarter.
        auto message = juce::MidiMessage::tempoMetaEvent ((int) microseconds);
        message.setTimeStamp (tickOf (mark->position));
        tempoTrack.addEvent (message);
    }

    // The tempo track is always the first track, even when no track is exported.
    file.addTrack (tempoTrack);

    for (const auto* track : exported)
    {
        juce::MidiMessageSequence sequence;

        // Each note becomes a lyric event, a note-on and a note-off, all on channel 1 at velocity
        // 127, with the pitch clamped to 0–127; the offset is added with saturation.
        auto addNotes = [&] (const NoteGroup& group, Blick::Time offset) {
            for (int n = 0; n < group.getNumNotes(); ++n)
            {
                const auto* note = group.getNote (n);
                const auto pitch = juce::jlimit (0, 127, (int) note->pitch);
                const auto start = tickOf (sum (offset, note->onset));
                const auto end = tickOf (sum (sum (offset, note->onset), note->duration));

                sequence.addEvent (juce::MidiMessage::textMetaEvent (0x05, note->lyrics).withTimeStamp (start));
                sequence.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 127).withTimeStamp (start));
                sequence.addEvent (juce::MidiMessage::noteOff (1, pitch, (juce::uint8) 127).withTimeStamp (end));
            }
        };

        addNotes (track->mainGroup, 0);

        for (int r = 1; r <= track->getNumReferences(); ++r)
        {
            const auto* reference = track->getGroupReference (r);

            // References without a target contribute no notes.
            if (const auto* target = reference->getTarget())
                addNotes (*target, reference->timeOffset);
        }

        file.addTrack (sequence);
    }

    // Writes the file as MIDI format 1, with multiple simultaneous tracks.
    return file.writeTo (stream, 1);
}

std::unique_ptr<juce::OutputStream> MidiProjectFormat::createOutputStream (const juce::File& file)
{
    // The stream is opened with a 32,768-byte buffer; a stream that fails to open is reported as
    // null.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

    if (! stream->openedOk())
        return {};

    return stream;
}

bool MidiProjectFormat::save (const Project& project, const juce::File& file)
{
    FileReplacement how;
    how.writeContent = [&] (juce::OutputStream& stream) { return writeMidi (project, stream); };
    how.openStream = [this] (const juce::File& temporary) { return createOutputStream (temporary); };
    how.writeFailedMessage = [] (const juce::File& target) {
        return fillMessageTemplate ("Failed to write the file '_'.", { target.getFileName() });
    };
    how.cannotOverwriteMessage = [] (const juce::File& target) {
        // Unlike the write failure message, this one names the target by its full path.
        return fillMessageTemplate ("Can't overwrite the existing file '_'.", { target.getFullPathName() });
    };

    return replaceFileSafely (file, how, errorMessage);
}
