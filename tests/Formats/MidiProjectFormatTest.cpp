/*
 * Checks MIDI import and export of the project format. Import takes two steps. First,
 * openMidiStream or openMidiFile parses a file and fills trackInfos with entries that record
 * channel, note and event counts, pitches and programs. Then createProject takes one bool per
 * entry and builds a project from the chosen ones; a failed open leaves trackInfos empty. The
 * tests build MIDI files in memory with midiBytes, at and lyricSequence, and replay the fuzz
 * corpus found in MIDI_CORPUS_DIR. Export goes through writeMidi into a stream or through save to
 * a file, using ExportScene for a one-track project and FailingStream to make writes fail after a
 * set number of bytes.
 */
#include "Formats/MidiProjectFormat.h"
#include "CorpusReplay.h"
#include "Formats/FormatValues.h"
#include "Model/Project.h"
#include "NoteRows.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace
{
// Project time units per quarter note; 705,600,000 / 1,440 = 490,000, the tick length named in the
// 1/1,500 grid case below.
constexpr juce::int64 quarter = 705600000;

const juce::File corpus { MIDI_CORPUS_DIR };

using Tempos = std::vector<std::pair<juce::int64, double>>;

// Lists the project's tempo marks in index order as (position, bpm) pairs, so a whole tempo map
// can be compared with one EXPECT_EQ.
Tempos temposOf (const Project& p)
{
    Tempos marks;

    for (int i = 0; i < p.timeAxis.getNumTempoMarks(); ++i)
        marks.emplace_back (p.timeAxis.getTempoMark (i)->position, p.timeAxis.getTempoMark (i)->bpm);

    return marks;
}

/** A MIDI file of the given tracks, as bytes. */
juce::MemoryBlock midiBytes (const std::vector<juce::MidiMessageSequence>& tracks, int ticksPerQuarter = 480)
{
    juce::MidiFile file;
    // Files default to 480 ticks per quarter, which matches the 480-tick spacing used by
    // lyricSequence.
    file.setTicksPerQuarterNote (ticksPerQuarter);

    for (const auto& t : tracks)
        file.addTrack (t);

    juce::MemoryOutputStream out;
    // The second argument asks for a type 1 file, which keeps each sequence as its own track.
    EXPECT_TRUE (file.writeTo (out, 1));
    return out.getMemoryBlock();
}

bool open (MidiProjectFormat& format, const juce::MemoryBlock& bytes)
{
    // The stream reads the block in place without copying it; this is fine because the stream
    // lives only for this call and bytes stays valid throughout.
    juce::MemoryInputStream in (bytes, false);
    return format.openMidiStream (in);
}

// Opens the bytes and selects every entry. It returns null when either opening or building fails,
// and errorMessage then holds the reason.
std::unique_ptr<Project> importAll (MidiProjectFormat& format, const juce::MemoryBlock& bytes)
{
    if (! open (format, bytes))
        return {};

    return format.createProject (std::vector<bool> (format.trackInfos.size(), true));
}

juce::MidiMessage at (juce::MidiMessage m, double tick)
{
    m.setTimeStamp (tick);
    return m;
}

juce::MidiMessage lyric (const char* text, double tick)
{
    // Meta event type 0x05 is the MIDI lyric event.
    return at (juce::MidiMessage::textMetaEvent (0x05, juce::CharPointer_UTF8 (text)), tick);
}

/** n notes of pitch 60 on channel 1, one per quarter, with lyric events
    before the first `lyrics` of them. */
juce::MidiMessageSequence lyricSequence (int notes, std::vector<const char*> lyrics)
{
    juce::MidiMessageSequence s;

    for (int i = 0; i < notes; ++i)
    {
        // A note's lyric is placed at the same tick as the note and added before its note-on.
        if ((size_t) i < lyrics.size())
            s.addEvent (lyric (lyrics[(size_t) i], i * 480.0));

        s.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i * 480.0));
        // Each note lasts 240 ticks, half of the 480-tick spacing between notes.
        s.addEvent (at (juce::MidiMessage::noteOff (1, 60), i * 480.0 + 240.0));
    }

    return s;
}

//==============================================================================
TEST (MidiImport, TimesTemposAndEntries)
{
    juce::MidiMessageSequence one;
    // 500,000 µs per quarter is 120 bpm. The second tempo, 666,667 µs at tick 1,920 (four quarters
    // at 480), gives 60,000,000 / 666,667 = 89.99995, which reads back as 90.0.
    one.addEvent (at (juce::MidiMessage::tempoMetaEvent (500000), 0));
    one.addEvent (at (juce::MidiMessage::tempoMetaEvent (666667), 1920));
    // Program changes 40, 0 and 40 on channel 1; the entry below lists each program once, in
    // ascending order.
    one.addEvent (at (juce::MidiMessage::programChange (1, 40), 0));
    one.addEvent (at (juce::MidiMessage::programChange (1, 0), 0));
    one.addEvent (at (juce::MidiMessage::programChange (1, 40), 0));
    one.addEvent (at (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 960));
    one.addEvent (at (juce::MidiMessage::noteOff (1, 64), 1440));
    one.addEvent (at (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 1440));
    one.addEvent (at (juce::MidiMessage::noteOff (1, 57), 1920));

    MidiProjectFormat format;
    ASSERT_TRUE (open (format, midiBytes ({ one })));
    // The file's single track yields two entries: one holding the two tempo events under channel 0
    // with no notes, and one holding the channel-1 notes.
    ASSERT_EQ (format.trackInfos.size(), 2u);
    EXPECT_EQ (format.trackInfos[0].channel, 0);
    EXPECT_EQ (format.trackInfos[0].noteCount, 0);
    EXPECT_EQ (format.trackInfos[0].eventCount, 2);
    EXPECT_EQ (format.trackInfos[1].channel, 1);
    EXPECT_EQ (format.trackInfos[1].noteCount, 2);
    EXPECT_EQ (format.trackInfos[1].pitches, (std::vector<juce::int32> { 57, 64 }));
    EXPECT_EQ (format.trackInfos[1].programs, (std::vector<juce::int32> { 0, 40 }));
    EXPECT_EQ (format.trackInfos[1].getInstrumentNames(), juce::StringArray ({ "Piano", "Strings" }));
    // The lowest and highest pitches, 57 and 64, are named A3 and E4, counting C4 as 60.
    EXPECT_EQ (format.trackInfos[1].getLowestNoteName(), "A3");
    EXPECT_EQ (format.trackInfos[1].getHighestNoteName(), "E4");

    auto project = format.createProject ({ true, true });
    ASSERT_NE (project, nullptr);
    ASSERT_EQ (project->getNumTracks(), 2);
    EXPECT_EQ (project->getTrack (0)->name, "Track 1");
    EXPECT_EQ (project->getTrack (0)->mainGroup.getNumNotes(), 0);
    EXPECT_EQ (project->getTrack (1)->name, "Track 2");
    // The note-on at tick 960 and note-off at 1,440 map to quarter 2 through quarter 3; every
    // imported note without a lyric gets "la".
    EXPECT_EQ (notesOf (project->getTrack (1)->mainGroup),
               (std::vector<NoteRow> { { 2 * quarter, quarter, 64, "la" }, { 3 * quarter, quarter, 57, "la" } }));
    EXPECT_EQ (temposOf (*project), (Tempos { { 0, 120.0 }, { 4 * quarter, 90.0 } }));
    ASSERT_EQ (project->timeAxis.getNumMeasureMarks(), 1);

    // Only the second entry: its name keeps its position in the list.
    auto second = format.createProject ({ false, true });
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (second->getNumTracks(), 1);
    EXPECT_EQ (second->getTrack (0)->name, "Track 2");

    // Selecting nothing fails with the message below, and an empty selection vector also gives
    // null.
    EXPECT_EQ (format.createProject ({ false, false }), nullptr);
    EXPECT_EQ (format.errorMessage, "No track is selected for loading.");
    EXPECT_EQ (format.createProject ({}), nullptr);
}

TEST (MidiImport, TempoMarksFirstWinsAndDefaultsAfterEachEntry)
{
    struct Case
    {
        const char* label;
        std::vector<std::vector<std::pair<int, double>>> tracks; // microseconds at tick, per track
        Tempos expected;
    };

    // 600,000 µs is 100 bpm. The cases check five rules. A first tempo after tick 0 still gets 120
    // bpm at 0. A later track's tempo at tick 0 is dropped because the first one wins. 0 µs falls
    // back to 120 bpm. 1 µs gives 10,000 bpm, not 60,000,000. 499,999 µs gives 120.00024, which is
    // rounded to 120.0 at two decimals.
    const Case cases[] = {
        { "a first tempo at 480 also gets 120 at 0", { { { 600000, 480 } } }, { { 0, 120.0 }, { quarter, 100.0 } } },
        { "a later track's tempo at 0 is refused", { { { 600000, 480 } }, { { 600000, 0 } } }, { { 0, 120.0 }, { quarter, 100.0 } } },
        { "0 microseconds read as 120", { { { 0, 0 } } }, { { 0, 120.0 } } },
        { "1 microsecond reads as 10,000", { { { 1, 0 } } }, { { 0, 10000.0 } } },
        { "two decimals, halves to even", { { { 499999, 0 } } }, { { 0, 120.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::vector<juce::MidiMessageSequence> sequences;

        for (const auto& marks : c.tracks)
        {
            juce::MidiMessageSequence s;

            for (const auto& [microseconds, tick] : marks)
            {
                // The framework's factory cannot make 0 µs; write the bytes.
                const juce::uint8 bytes[] = { 0xff, 0x51, 0x03, (juce::uint8) (microseconds >> 16),
                                              (juce::uint8) (microseconds >> 8), (juce::uint8) microseconds };
                // The six bytes are the tempo meta header with length 3, then the microseconds
                // high byte first; each cast keeps only the low eight bits.
                s.addEvent (at (juce::MidiMessage (bytes, 6), tick));
            }

            sequences.push_back (s);
        }

        MidiProjectFormat format;
        // All tracks go into one type 1 file, so the order of c.tracks decides which tempo comes
        // first.
        auto project = importAll (format, midiBytes (sequences));
        ASSERT_NE (project, nullptr) << format.errorMessage;
        EXPECT_EQ (temposOf (*project), c.expected);
    }
}

TEST (MidiImport, LyricsAreUsedWhenThereAreEnough)
{
    struct Case
    {
        const char* label;
        juce::MidiMessageSequence sequence;
        std::vector<juce::String> lyrics; // of the first notes; the rest are `rest`
        juce::String rest;
    };

    // 100 notes with no lyrics, then six lyrics k0 to k5, each placed one tick before notes 10 to
    // 15, so the lyrics fall between notes and not on them.
    auto laterLyrics = [] {
        auto s = lyricSequence (100, {});

        for (int i = 0; i < 6; ++i)
            s.addEvent (lyric (juce::String ("k" + juce::String (i)).toRawUTF8(), (10 + i) * 480.0 - 1.0));

        // updateMatchedPairs links each note-on to its note-off again after the extra events were
        // inserted.
        s.updateMatchedPairs();
        return s;
    };

    // Lyrics are used only when there are enough of them: five for 100 notes are refused, while
    // six for 100 and one for 19 are accepted. When lyrics are used, notes before the first lyric
    // keep "la" and later notes without one get "-"; when refused, every note is "la". Line ends
    // and BEL are stripped, a 40-character lyric is dropped, and invalid UTF-8 is replaced.
    const Case cases[] = {
        { "six short lyrics with 100 notes", laterLyrics(), { "la", "la", "la", "la", "la", "la", "la", "la", "la", "la", "k0", "k1", "k2", "k3", "k4", "k5" }, "-" },
        { "five with 100: ignored", lyricSequence (100, { "a", "b", "c", "d", "e" }), {}, "la" },
        { "one with 19: used", lyricSequence (19, { "a" }), { "a" }, "-" },
        { "line ends and BEL removed", lyricSequence (2, { "ka\r\n", "\x07sa" }), { "ka", "sa" }, "-" },
        { "a 40-character lyric is ignored", lyricSequence (2, { "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" }), {}, "la" },
        { "invalid UTF-8 is replaced", lyricSequence (1, { "\xff"
                                                           "a" }),
          { juce::CharPointer_UTF8 ("\xef\xbf\xbd"
                                    "a") },
          "-" },
    };

    // A fresh format imports each case as one track; each note's lyric is checked against the
    // list, falling back to rest past its end.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        MidiProjectFormat format;
        auto project = importAll (format, midiBytes ({ c.sequence }));
        ASSERT_NE (project, nullptr) << format.errorMessage;
        const auto& group = project->getTrack (0)->mainGroup;
        ASSERT_GT (group.getNumNotes(), 0);

        for (int i = 0; i < group.getNumNotes(); ++i)
            EXPECT_EQ (group.getNote (i)->lyrics, (size_t) i < c.lyrics.size() ? c.lyrics[(size_t) i] : c.rest)
                << "note " << i;
    }

    // Invalid UTF-8 bytes written straight into the event.
    juce::MidiMessageSequence raw;
    // A lyric meta event of length 3 whose first and last bytes are not valid UTF-8 here; each one
    // becomes a replacement sequence on either side of the 'a'.
    const juce::uint8 bytes[] = { 0xff, 0x05, 0x03, 0xc0, 'a', 0xed };
    raw.addEvent (at (juce::MidiMessage (bytes, 6), 0));
    raw.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0));
    raw.addEvent (at (juce::MidiMessage::noteOff (1, 60), 480));
    MidiProjectFormat format;
    auto project = importAll (format, midiBytes ({ raw }));
    ASSERT_NE (project, nullptr);
    EXPECT_EQ (project->getTrack (0)->mainGroup.getNote (0)->lyrics,
               juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd"
                                                     "a"
                                                     "\xef\xbf\xbd")));
}

TEST (MidiImport, EveryCorpusFileGivesItsResult)
{
    using Case = CorpusCase;

    // Checks the notes of the last track, so the same check works whether or not a tempo-only
    // entry comes before it.
    auto singleTrack = [] (std::vector<NoteRow> rows) {
        return [rows] (const Project& p) {
            ASSERT_GE (p.getNumTracks(), 1);
            EXPECT_EQ (notesOf (p.getTrack (p.getNumTracks() - 1)->mainGroup), rows);
        };
    };

    // Each row gives a corpus file and either the error message it must fail with or a check on
    // the project it loads.
    const Case cases[] = {
        { "one-track-tempo-notes.mid", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 0);
             EXPECT_EQ (notesOf (p.getTrack (1)->mainGroup),
                        (std::vector<NoteRow> { { 0, quarter, 60, "la" }, { 2 * quarter, quarter, 62, "la" } }));
             EXPECT_EQ (temposOf (p), (Tempos { { 0, 120.0 } }));
         } },
        { "two-tracks-tempo.mid", {}, [] (const Project& p) {
             EXPECT_EQ (temposOf (p), (Tempos { { 0, 120.0 }, { quarter, 100.0 } }));
             ASSERT_EQ (p.getNumTracks(), 3);
             EXPECT_EQ (notesOf (p.getTrack (2)->mainGroup), (std::vector<NoteRow> { { 0, quarter, 64, "la" } }));
         } },
        { "running-status.mid", {}, singleTrack ({ { 0, quarter, 60, "la" }, { quarter / 2, quarter, 62, "la" } }) },
        { "velocity-zero-off.mid", {}, singleTrack ({ { 0, quarter, 67, "la" } }) },
        // 60 ends with the track's last event; 67 has nothing after it.
        { "note-on-without-off.mid", {}, singleTrack ({ { 0, 2 * quarter, 60, "la" }, { 0, 2 * quarter, 64, "la" } }) },
        { "repeated-note-on.mid", {}, singleTrack ({ { 0, quarter, 60, "la" }, { quarter, quarter, 60, "la" } }) },
        { "lyric-crlf.mid", {}, singleTrack ({ { 0, quarter, 60, "ka" } }) },
        { "lyric-40-bytes.mid", {}, singleTrack ({ { 0, quarter, 60, "la" } }) },
        { "lyric-invalid-utf8.mid", {}, singleTrack ({ { 0, quarter, 60, juce::CharPointer_UTF8 ("\xef\xbf\xbd"
                                                                                                 "a"
                                                                                                 "\xef\xbf\xbd") } }) },
        { "smpte.mid", "SMPTE format is not supported.", {} },
        { "time-format-0.mid", "Failed to open midi.", {} },
        { "no-tracks.mid", "The Midi file is empty.", {} },
        { "truncated-chunk.mid", "Failed to open midi.", {} },
        { "trailing-bytes.mid", "Failed to open midi.", {} },
        // A fuzzed file: note number 252 on channel 16 must not reach past the link table.
        { "note-number-above-127.mid", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             EXPECT_EQ (notesOf (p.getTrack (0)->mainGroup), (std::vector<NoteRow> { { 0, 185220000, 60, "la" } }));
             EXPECT_EQ (notesOf (p.getTrack (1)->mainGroup),
                        (std::vector<NoteRow> { { 182280000, 2940000, 252, "la" } }));
         } },
        // Tempo events of the wrong length are not tempo events.
        { "tempo-length-0-and-1.mid", {}, [] (const Project& p) {
             EXPECT_EQ (temposOf (p), (Tempos { { 0, 120.0 } }));
             ASSERT_EQ (p.getNumTracks(), 1);
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
         } },
    };

    // Every seed of the fuzz corpus has its row here; a refused file leaves no track information.
    replayCorpus<MidiProjectFormat> (corpus, cases, [] (const MidiProjectFormat& format) { EXPECT_TRUE (format.trackInfos.empty()); });
}

TEST (MidiImport, NoteEndsEqualTheFrameworksMatching)
{
    // The one-pass linking must give what the framework's own matching of
    // note-ons to note-offs gives, on every corpus file that loads.
    for (const auto& file : corpus.findChildFiles (juce::File::findFiles, false))
    {
        SCOPED_TRACE (file.getFileName());
        MidiProjectFormat format;
        auto project = format.load (file);

        if (project == nullptr)
            continue;

        juce::FileInputStream in (file);
        juce::MidiFile matched;
        // Passing true makes the framework insert matching note-offs itself, which gives a
        // separate pairing to compare against the importer's.
        ASSERT_TRUE (matched.readFrom (in, true));
        // Ticks per quarter of this file, used to turn ticks into project time.
        const auto q = (double) matched.getTimeFormat();

        for (size_t entry = 0; entry < format.trackInfos.size(); ++entry)
        {
            const auto& info = format.trackInfos[entry];
            int trackIndex = 0;

            // Finds which file track this entry was built from by comparing sequence pointers; the
            // loop assumes the entry's sequence is one of the file's tracks.
            while (format.midiFile.getTrack (trackIndex) != info.sequence)
                ++trackIndex;

            const auto& sequence = *matched.getTrack (trackIndex);
            std::vector<std::tuple<juce::int64, juce::int64, int>> expected, actual;

            for (int i = 0; i < sequence.getNumEvents(); ++i)
            {
                const auto& m = sequence.getEventPointer (i)->message;

                if (! m.isNoteOn() || m.getChannel() != info.channel)
                    continue;

                const bool linked = sequence.getIndexOfMatchingKeyUp (i) >= 0;
                // A note-on with no matching note-off ends at the time of the sequence's last
                // event.
                const auto end = linked ? sequence.getTimeOfMatchingKeyUp (i) : sequence.getEndTime();
                // Ticks are scaled to project time and truncated: at 480 ticks per quarter, tick
                // 240 gives 352,800,000.
                const auto onset = (juce::int64) (m.getTimeStamp() / q * (double) quarter);
                const auto duration = (juce::int64) (end / q * (double) quarter - (double) onset);

                // A note-on with no note-off and zero length is left out of the expected list.
                if (linked || duration > 0)
                    expected.emplace_back (onset, duration, m.getNoteNumber());
            }

            const auto& group = project->getTrack ((int) entry)->mainGroup;

            for (int n = 0; n < group.getNumNotes(); ++n)
                actual.emplace_back (group.getNote (n)->onset, group.getNote (n)->duration, group.getNote (n)->pitch);

            // Both lists are sorted, so only the set of notes is compared and not their order.
            std::sort (expected.begin(), expected.end());
            std::sort (actual.begin(), actual.end());
            EXPECT_EQ (actual, expected) << "entry " << entry;
        }
    }
}

TEST (MidiImport, RepeatedNoteOnsOfOnePitchAreLinkedInOnePass)
{
    // The framework's matching would search forward from every note-on and
    // insert a note-off for each: quadratic, a hang on a large file.
    juce::MidiMessageSequence s;

    // 100,000 note-ons of pitch 60, 10 ticks apart, with no note-offs at all.
    for (int i = 0; i < 100000; ++i)
        s.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i * 10.0));

    MidiProjectFormat format;
    auto project = importAll (format, midiBytes ({ s }));
    ASSERT_NE (project, nullptr);
    const auto& group = project->getTrack (0)->mainGroup;

    // Each ends at the next; the last has nothing after it and is skipped.
    ASSERT_EQ (group.getNumNotes(), 99999);
    // 10 ticks at 480 per quarter is 1/48 of a quarter, 14,700,000 units, so note 99,998 starts at
    // 99,998 × 14,700,000.
    EXPECT_EQ (group.getNote (0)->duration, quarter / 48);
    EXPECT_EQ (group.getNote (99998)->onset, 99998 * (quarter / 48));
}

TEST (MidiImport, FailuresSayWhyAndLeaveNoEntries)
{
    const ScratchFolder scratch;
    MidiProjectFormat format;

    // A missing file fails before any parsing, with a message of its own.
    EXPECT_FALSE (format.openMidiFile (scratch.file ("missing.mid")));
    EXPECT_EQ (format.errorMessage, "Failed to open file.");

    ASSERT_TRUE (format.openMidiFile (corpus.getChildFile ("one-track-tempo-notes.mid")));
    ASSERT_FALSE (format.trackInfos.empty());

    // A failed second open clears the parsed file the entries pointed into.
    EXPECT_FALSE (format.openMidiFile (scratch.write ("text.mid", "not a midi file at all")));
    EXPECT_EQ (format.errorMessage, "Failed to open midi.");
    EXPECT_TRUE (format.trackInfos.empty());
}

TEST (MidiNames, NotesAndInstruments)
{
    // Names count C4 as 60, so 0 is C-1, 11 is B-1 and 127 is G9; 128 is out of range and gets an
    // empty name.
    const std::pair<int, const char*> notes[] = { { 60, "C4" }, { 61, "C#4" }, { 69, "A4" }, { 0, "C-1" }, { 127, "G9" }, { 128, "" }, { 11, "B-1" } };

    for (const auto& [pitch, name] : notes)
        EXPECT_EQ (getMidiNoteName (pitch), name) << pitch;

    MidiTrackInfo empty;
    // With no pitches recorded, both names are those of pitch 0.
    EXPECT_EQ (empty.getLowestNoteName(), "C-1");
    EXPECT_EQ (empty.getHighestNoteName(), "C-1");

    MidiTrackInfo info;
    // Program 128 is out of range and gets an empty name; 0, 8 and 127 map to the names listed.
    info.programs = { 0, 8, 127, 128 };
    EXPECT_EQ (info.getInstrumentNames(), juce::StringArray ({ "Piano", "Chromatic Percussion", "Sound Effects", "" }));
}

//==============================================================================
/** A project with one singing track, 120 bpm unless told. */
struct ExportScene
{
    // Names the default project's first track, the track every helper below writes into.
    ExportScene() { project.getTrack (0)->name = "Voice"; }

    // Adds one note with the given time span, pitch and lyric to the first track's main group.
    void addNote (juce::int64 onset, juce::int64 duration, int pitch = 60, const char* lyrics = "la")
    {
        auto note = std::make_unique<Note> (&project.getTrack (0)->mainGroup);
        note->onset = onset;
        note->duration = duration;
        note->pitch = pitch;
        note->lyrics = lyrics;
        project.getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    }

    // Writes the project to memory and reads it back with false, so the framework adds no
    // note-offs and only the events that were written are seen.
    juce::MidiFile written()
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (MidiProjectFormat().writeMidi (project, out));
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        juce::MidiFile file;
        EXPECT_TRUE (file.readFrom (in, false));
        return file;
    }

    Project project;
};

TEST (MidiExport, TimeBaseTemposAndEventOrder)
{
    struct Case
    {
        const char* label;
        std::function<void (ExportScene&)> setUp;
        int ticksPerQuarter;
        std::vector<double> noteTicks; // note-on times of track 1
    };

    // Ticks per quarter follow the finest grid the notes need: 128 for whole quarters, and 192
    // when a time is a 24th of a quarter, so the onset at quarter/24 becomes tick 192 / 24 = 8.
    const Case cases[] = {
        { "quarter notes", [] (ExportScene& s) { s.addNote (0, quarter); s.addNote (quarter, 2 * quarter); }, 128, { 0, 128 } },
        { "a 24th of a quarter", [] (ExportScene& s) { s.addNote (quarter / 24, quarter / 24); }, 192, { 8 } },
        { "a 1/1,500 grid",
          [] (ExportScene& s) {
              // At 1,440 ticks per quarter each tick is 490,000 units. Onset 470,400 falls to tick
              // 0, and onset 1,411,200 gives 2.88, which is cut to tick 2.
              s.addNote (quarter / 1500, quarter / 1500);
              s.addNote (3 * quarter / 1500, quarter / 1500);
          },
          1440,
          { 0, 2 } }, // ticks of 490,000 blicks, cut
        { "a negative onset is written at tick 0", [] (ExportScene& s) { s.addNote (-quarter, 2 * quarter); }, 128, { 0 } },
        { "an instrumental track adds no time base",
          [] (ExportScene& s) {
              // The instrumental track's 1-unit note would need a much finer time base, yet the
              // base stays 128 and the file still has only two tracks.
              s.addNote (0, quarter);
              auto track = Track::createInProject (s.project);
              track->mainReference.isInstrumental = true;
              auto note = std::make_unique<Note> (&track->mainGroup);
              note->onset = 1;
              note->duration = 1;
              track->mainGroup.addNote (std::move (note), -1, false);
              s.project.addTrack (std::move (track), -1, false);
          },
          128,
          { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ExportScene scene;
        c.setUp (scene);
        const auto file = scene.written();
        EXPECT_EQ (file.getTimeFormat(), c.ticksPerQuarter);
        // Two tracks: the tempo track first, then the singing track's notes in track 1.
        ASSERT_EQ (file.getNumTracks(), 2);

        std::vector<double> onTicks;

        // Collects the tick of each note-on in the written notes track.
        for (const auto* e : *file.getTrack (1))
            if (e->message.isNoteOn())
                onTicks.push_back (e->message.getTimeStamp());

        EXPECT_EQ (onTicks, c.noteTicks);
    }
}

TEST (MidiExport, TempoBytesAndTheOrderAtOneTick)
{
    ExportScene scene;
    // Replaces the default tempo with 150 bpm at 0 and 2 bpm one quarter later.
    scene.project.timeAxis.clearTempoMarks();
    scene.project.timeAxis.addTempoMark (false, { 0, 150.0 });
    scene.project.timeAxis.addTempoMark (false, { quarter, 2.0 }); // 30,000,000 µs would not fit three bytes
    scene.addNote (0, quarter, 200, "ka");

    juce::MemoryOutputStream out;
    ASSERT_TRUE (MidiProjectFormat().writeMidi (scene.project, out));
    const std::string bytes (static_cast<const char*> (out.getData()), out.getDataSize());
    // 60,000,000 / 150 = 400,000 µs is written as a three-byte tempo event; the 2 bpm mark is held
    // to the largest three-byte value.
    EXPECT_NE (bytes.find ("\xff\x51\x03\x06\x1a\x80"), std::string::npos);
    EXPECT_NE (bytes.find ("\xff\x51\x03\xff\xff\xff"), std::string::npos);
    // Lyric, note-on, note-off at tick 0 and 128; the pitch is held to 127.
    EXPECT_NE (bytes.find (std::string ("\x00\xff\x05\x02ka\x00\x90\x7f\x7f\x81\x00\x80\x7f\x7f", 16)), std::string::npos);

    // At one tick the events keep the order they were added in: the first
    // note's note-off, then the next note's lyric and note-on.
    ExportScene adjacent;
    adjacent.addNote (0, quarter, 60, "a");
    adjacent.addNote (quarter, quarter, 62, "b");
    juce::MemoryOutputStream second;
    ASSERT_TRUE (MidiProjectFormat().writeMidi (adjacent.project, second));
    const std::string secondBytes (static_cast<const char*> (second.getData()), second.getDataSize());
    // The explicit lengths 16 and 14 keep the zero bytes inside these strings, where a plain C
    // string would end.
    EXPECT_NE (secondBytes.find (std::string ("\x81\x00\x80\x3c\x7f\x00\xff\x05\x01"
                                              "b\x00\x90\x3e\x7f",
                                              14)),
               std::string::npos);
}

TEST (MidiExport, ReadsBackTheSameNotes)
{
    ExportScene scene;
    scene.addNote (0, quarter / 2, 60, "a");
    scene.addNote (quarter, quarter, 64, "ka");
    scene.addNote (3 * quarter / 2, quarter / 4, 67, "sa");

    auto target = std::make_unique<NoteGroup> ("lib", &scene.project);
    auto note = std::make_unique<Note> (target.get());
    note->onset = 0;
    note->duration = quarter;
    note->pitch = 50;
    note->lyrics = "ta";
    target->addNote (std::move (note), -1, false);
    auto* group = target.get();
    scene.project.addNoteGroup (std::move (target), -1, false);
    // A reference to the library group, placed four quarters later on the first track; its note at
    // 0 must come back at 4 × quarter, after the three main-group notes.
    auto reference = NoteGroupReference::createForTarget (group, false);
    reference->timeOffset = 4 * quarter;
    reference->pitchOffset = 3;
    scene.project.getTrack (0)->addGroupReference (std::move (reference), 1, false);

    juce::MemoryOutputStream out;
    ASSERT_TRUE (MidiProjectFormat().writeMidi (scene.project, out));

    MidiProjectFormat format;
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    ASSERT_TRUE (format.openMidiStream (in));
    auto project = format.createProject (std::vector<bool> (format.trackInfos.size(), true));
    ASSERT_NE (project, nullptr);
    ASSERT_EQ (project->getNumTracks(), 2); // the tempo track's entry and the notes
    EXPECT_EQ (notesOf (project->getTrack (1)->mainGroup),
               (std::vector<NoteRow> { { 0, quarter / 2, 60, "a" },
                                       { quarter, quarter, 64, "ka" },
                                       { 3 * quarter / 2, quarter / 4, 67, "sa" },
                                       { 4 * quarter, quarter, 50, "ta" } }));
}

/** Writes the first `limit` bytes, then fails. */
class FailingStream : public juce::OutputStream
{
public:
    // Wraps a file stream and allows only limit bytes through before failing.
    FailingStream (const juce::File& file, size_t limit)
        : inner (file)
        , remaining (limit) {}

    void flush() override { inner.flush(); }
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }
    juce::int64 getPosition() override { return inner.getPosition(); }

    bool write (const void* data, size_t size) override
    {
        // Passes on at most the remaining allowance and reports failure as soon as a write is cut
        // short; with a limit of 0 the very first write fails.
        const auto taken = std::min (size, remaining);
        inner.write (data, taken);
        remaining -= taken;
        return taken == size;
    }

private:
    juce::FileOutputStream inner;
    size_t remaining;
};

// Overrides only the stream factory, so save runs its normal path but writes through a
// FailingStream.
class FailingMidiFormat : public MidiProjectFormat
{
public:
    explicit FailingMidiFormat (size_t limit)
        : bytesBeforeFailure (limit) {}

protected:
    std::unique_ptr<juce::OutputStream> createOutputStream (const juce::File& file) override
    {
        return std::make_unique<FailingStream> (file, bytesBeforeFailure);
    }

private:
    size_t bytesBeforeFailure;
};

TEST (MidiExport, SavingKeepsTheOldFileOnEveryFailure)
{
    const ScratchFolder scratch;
    ExportScene scene;
    scene.addNote (0, quarter);
    const std::string old = "old bytes of an earlier export";

    const auto target = scratch.write ("x.mid", old);
    MidiProjectFormat format;
    // A normal save replaces the old bytes; a MIDI file starts with the MThd header.
    ASSERT_TRUE (format.save (scene.project, target)) << format.errorMessage;
    EXPECT_TRUE (target.loadFileAsString().startsWith ("MThd"));

    // Limits of 0, 10 and 40 bytes make the write fail at different points in the file.
    for (size_t limit : { (size_t) 0, (size_t) 10, (size_t) 40 })
    {
        SCOPED_TRACE (limit);
        scratch.write ("x.mid", old);
        FailingMidiFormat failing (limit);
        // Each failure must report the file name, leave the old content unchanged and leave no
        // extra file in the folder.
        EXPECT_FALSE (failing.save (scene.project, target));
        EXPECT_EQ (failing.errorMessage, "Failed to write the file 'x.mid'.");
        EXPECT_EQ (target.loadFileAsString().toStdString(), old);
        EXPECT_EQ (scratch.files().size(), 1);
    }

    // Write bits cleared: refused with the full path, also as root.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0444), 0);
    MidiProjectFormat refused;
    EXPECT_FALSE (refused.save (scene.project, target));
    // This message carries the full path, while the write failures above give only the file name.
    EXPECT_EQ (refused.errorMessage, "Can't overwrite the existing file '" + target.getFullPathName() + "'.");
    EXPECT_EQ (target.loadFileAsString().toStdString(), old);
    EXPECT_EQ (scratch.files().size(), 1);
}
} // namespace
