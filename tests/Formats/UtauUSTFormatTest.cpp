/*
 * Tests UST text in both directions: the section parser, import of corpus files into one track's
 * main group, load failures and their messages, tempo marks, and export of a track's main
 * reference. Import tests load named corpus files and compare the notes and tempo marks as rows.
 * Export tests build a project in ExportScene, change it, and compare the exported text line by
 * line.
 */
#include "Formats/UtauUSTFormat.h"
#include "Formats/FormatValues.h"
#include "Formats/TextDecoding.h"
#include "Model/Project.h"
#include "NoteRows.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace
{
// A quarter in model units. Imported 480-tick notes are expected to span one quarter, and export
// writes a quarter as Length=480.
constexpr juce::int64 quarter = 705600000;

const juce::File corpus { UST_CORPUS_DIR };

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

using Tempos = std::vector<std::pair<juce::int64, double>>;

// Collects each tempo mark's position and bpm in index order.
Tempos temposOf (const Project& project)
{
    Tempos marks;

    for (int i = 0; i < project.timeAxis.getNumTempoMarks(); ++i)
        marks.emplace_back (project.timeAxis.getTempoMark (i)->position, project.timeAxis.getTempoMark (i)->bpm);

    return marks;
}

std::unique_ptr<Project> readCorpusFile (UtauUSTFormat& format, const char* name)
{
    return format.load (corpus.getChildFile (name));
}

TEST (USTSections, HeadersKeysAndQuotes)
{
    // Worked input: the line before the first header and the empty header "[]" give no section. k
    // keeps its last value, 2. "empty=" keeps an empty value, and the quoted lyric keeps its
    // quotes. "x=y=z" and "noequals" are dropped. Lines end with \r\n, \n or a lone \r.
    const auto sections = UtauUSTFormat::parseSections (UtauUSTFormat::splitLines (
        "Lyric=before\r\n[]\n[#A]\nk=1\nk=2\nempty=\nLyric=\"a=b\"\nx=y=z\nnoequals\n[#B]\r\rq=1"));

    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].name, "#A");
    EXPECT_EQ (sections[0].values, (std::map<juce::String, juce::String> { { "k", "2" }, { "empty", "" }, { "Lyric", "\"a=b\"" } }));
    EXPECT_EQ (sections[1].name, "#B");
    EXPECT_EQ (sections[1].values, (std::map<juce::String, juce::String> { { "q", "1" } }));

    EXPECT_EQ (UtauUSTFormat::splitLines ("a\rb\r\nc\nd"), juce::StringArray ({ "a", "b", "c", "d" }));
    // A trailing line break gives no empty last line, while an empty line between two others is
    // kept.
    EXPECT_EQ (UtauUSTFormat::splitLines ("a\n\nb\n"), juce::StringArray ({ "a", "", "b" }));
}

TEST (USTImport, NotesRestsAndTempos)
{
    constexpr auto tick = UtauUSTFormat::blicksPerTick;

    struct Case
    {
        const char* file;
        std::vector<NoteRow> notes;
        Tempos tempos;
    };

    // Each row pairs a corpus file with the notes and tempo marks its import must give. A negative
    // length gives a zero-length note that leaves the next onset at 0. A huge length is clamped to
    // FormatValues::blickLimit, and an out-of-range NoteNum saturates to the int maximum.
    const Case cases[] = {
        { "tempo-140.ust", { { 0, quarter, 60, "a" } }, { { 0, 140.0 } } },
        // No "NoteNum" still advances; "r" is a rest; a tempo key marks its section's start.
        { "rests-and-tempo.ust", { { quarter, quarter, 62, "sa" }, { 3 * quarter, quarter, 64, "ta" } }, { { 0, 120.0 }, { quarter, 100.0 } } },
        { "setting-without-tempo.ust", {}, { { 0, 120.0 } } },
        { "trackend-early.ust", { { 0, quarter, 60, "a" } }, { { 0, 120.0 } } },
        { "before-header-duplicates-quotes.ust", { { 0, quarter, 67, "\"a=b\"" } }, { { 0, 130.0 } } },
        { "cr-only.ust", { { 0, quarter, 60, "a" }, { quarter, quarter, 62, "i" } }, { { 0, 120.0 } } },
        { "crlf.ust", { { 0, quarter, 60, "a" }, { quarter, quarter, 62, "i" } }, { { 0, 120.0 } } },
        { "tempo-zero.ust", { { 0, quarter, 60, "a" } }, { { 0, 120.0 } } },
        { "negative-length.ust", { { 0, 0, 60, "a" }, { 0, quarter, 62, "b" } }, { { 0, 120.0 } } },
        { "huge-length.ust",
          { { 0, FormatValues::blickLimit, 60, "a" }, { FormatValues::blickLimit, 480 * tick, 2147483647, "b" } },
          { { 0, 120.0 } } },
        { "utf8-bom.ust", { { 0, quarter, 60, utf8 ("\xe3\x81\x82") }, { quarter, quarter / 2, 62, utf8 ("\xe3\x81\x8b") } }, { { 0, 120.0 } } },
        { "utf16le-bom.ust",
          { { 0, quarter, 60, utf8 ("\xe3\x81\x82") }, { quarter, quarter / 2, 62, utf8 ("\xe3\x81\x8b") } },
          { { 0, 120.0 } } },
        { "utf16be-bom.ust",
          { { 0, quarter, 60, utf8 ("\xe3\x81\x82") }, { quarter, quarter / 2, 62, utf8 ("\xe3\x81\x8b") } },
          { { 0, 120.0 } } },
        // Not UTF-8: read as Shift-JIS; a byte pair it can't read either is replaced.
        { "shift-jis.ust",
          { { 0, quarter, 60, utf8 ("\xe3\x81\x82") },
            { quarter, quarter / 2, 62, utf8 ("\xe3\x81\x8b") },
            { quarter * 3 / 2, 2 * quarter, 64, utf8 ("\xe3\x83\xbc") },
            { quarter * 7 / 2, quarter, 65, utf8 ("\xef\xbf\xbd\xef\xbf\xbd") } },
          { { 0, 120.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        UtauUSTFormat format;
        auto project = readCorpusFile (format, c.file);
        ASSERT_NE (project, nullptr) << format.errorMessage;
        EXPECT_EQ (notesOf (project->getTrack (0)->mainGroup), c.notes);
        EXPECT_EQ (temposOf (*project), c.tempos);
        // Every import is expected to give exactly one measure mark, with 4 as numerator, and
        // exactly one track.
        ASSERT_EQ (project->timeAxis.getNumMeasureMarks(), 1);
        EXPECT_EQ (project->timeAxis.getMeasureMark (0)->numerator, 4);
        EXPECT_EQ (project->getNumTracks(), 1);

        // Lyrics from every encoding, including the Shift-JIS pair that could not be read, must
        // come out as valid UTF-8.
        for (const auto& note : notesOf (project->getTrack (0)->mainGroup))
            EXPECT_TRUE (isValidUtf8 (note.lyrics.toRawUTF8(), note.lyrics.getNumBytesAsUTF8()));
    }
}

TEST (USTImport, FailuresSayWhy)
{
    const ScratchFolder scratch;
    // An empty file is reported with the same open-failure message as a missing file, not as a
    // parse failure.
    const auto empty = scratch.write ("empty.ust", "");

    struct Case
    {
        const char* label;
        juce::File file;
        juce::String message;
    };

    const Case cases[] = {
        { "no header", corpus.getChildFile ("no-header.ust"), "Failed to parse the UST file." },
        { "an empty file", empty, "Failed to open file '" + empty.getFullPathName() + "'." },
        { "a missing file", scratch.file ("gone.ust"), "Failed to open file '" + scratch.file ("gone.ust").getFullPathName() + "'." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        UtauUSTFormat format;
        EXPECT_EQ (format.load (c.file), nullptr);
        EXPECT_EQ (format.errorMessage, c.message);
    }

    UtauUSTFormat format;
    // Saving UST is refused: save returns false, sets no error message and creates no file.
    EXPECT_FALSE (format.save (Project(), scratch.file ("x.ust")));
    EXPECT_TRUE (format.errorMessage.isEmpty());
    EXPECT_FALSE (scratch.file ("x.ust").exists());
}

TEST (USTImport, ManyTempoKeysKeepTheFirstAtEachPosition)
{
    // Tempo on a zero-length section lands where the next one does.
    std::string text = "[#SETTING]\nTempo=150\n[#0]\nLength=0\nLyric=R\nTempo=90\n";

    // Adds 20000 sections of one tick each, with tempos cycling from 60 to 159. The loop's first
    // section reuses the name #0 and also starts at 0, because #0 before it has length 0. Position
    // 0 therefore has tempos 150, 90 and 60 and keeps 150. Section i = 1 sits at one tick with 61.
    // That gives one mark at 0 plus 19999 later marks, 20000 in all.
    for (int i = 0; i < 20000; ++i)
        text += "[#" + std::to_string (i) + "]\nLength=1\nLyric=R\nTempo=" + std::to_string (60 + i % 100) + "\n";

    UtauUSTFormat format;
    auto project = format.readText (juce::String (text), "many.ust");
    ASSERT_NE (project, nullptr);
    ASSERT_EQ (project->timeAxis.getNumTempoMarks(), 20000);
    EXPECT_DOUBLE_EQ (project->timeAxis.getTempoMark (0)->bpm, 150.0);
    EXPECT_DOUBLE_EQ (project->timeAxis.getTempoMark (1)->bpm, 61.0);
    EXPECT_EQ (project->timeAxis.getTempoMark (1)->position, UtauUSTFormat::blicksPerTick);
}

//==============================================================================
/** A project whose first track's main reference is exported. */
struct ExportScene
{
    // getTrack (0) is called on a default-constructed Project, so every scene relies on such a
    // project having a first track.
    void addNote (juce::int64 onset, juce::int64 duration, const char* lyrics, int pitch)
    {
        auto note = std::make_unique<Note> (&group());
        note->onset = onset;
        note->duration = duration;
        note->lyrics = juce::CharPointer_UTF8 (lyrics);
        note->pitch = pitch;
        group().addNote (std::move (note), -1, false);
    }

    NoteGroup& group() { return project.getTrack (0)->mainGroup; }
    NoteGroupReference& reference() { return project.getTrack (0)->mainReference; }

    // Exports the reference's target and requires a final newline. That newline is dropped before
    // splitting, so the list has no empty last element.
    juce::StringArray exportedLines()
    {
        const auto text = UtauUSTFormat().exportGroupText (reference());
        EXPECT_TRUE (text.endsWith ("\n"));
        juce::StringArray lines;
        lines.addTokens (text.upToLastOccurrenceOf ("\n", false, false), "\n", {});
        return lines;
    }

    // The header lines the exporter writes. Only the tempo line varies between cases.
    static juce::StringArray header (const char* tempo = "Tempo=120")
    {
        return { "[#VERSION]", "UST Version1.2", "[#SETTING]", tempo, "Tracks=1", "VoiceDir=" };
    }

    // A rest section as export writes it: lyric R, NoteNum 60, and a length in ticks.
    static juce::StringArray rest (int number, int length)
    {
        return { "[#" + juce::String (number) + "]", "Lyric=R", "NoteNum=60", "Length=" + juce::String (length) };
    }

    static juce::StringArray join (std::initializer_list<juce::StringArray> parts)
    {
        juce::StringArray all;

        for (const auto& part : parts)
            all.addArray (part);

        return all;
    }

    Project project;
};

TEST (USTExport, SectionsRestsAndTempos)
{
    ExportScene scene;
    auto reference = [&scene]() -> NoteGroupReference& { return scene.reference(); };
    auto header = [] { return ExportScene::header(); };
    auto rest = ExportScene::rest;
    auto join = ExportScene::join;
    // Notes at 0 and 2 quarters, 480 ticks each. The 480-tick gap becomes rest #1, and a 480-tick
    // rest #3 follows the last note. Sections are numbered from 0 in order.
    const juce::StringArray laRa = join ({ header(), { "[#0]", "Lyric=la", "NoteNum=64", "Length=480" }, rest (1, 480), { "[#2]", "Lyric=ra", "NoteNum=65", "Length=480" }, rest (3, 480) });
    scene.addNote (0, quarter, "la", 64);
    scene.addNote (2 * quarter, quarter, "ra", 65);
    EXPECT_EQ (scene.exportedLines(), laRa);

    // An offset adds a first rest; the pitch offset is not applied.
    reference().timeOffset = quarter;
    // The added rest #0 of 480 ticks shifts every later section number up by one.
    reference().pitchOffset = 5;
    EXPECT_EQ (scene.exportedLines(), join ({ header(), rest (0, 480), { "[#1]", "Lyric=la", "NoteNum=64", "Length=480" }, rest (2, 480), { "[#3]", "Lyric=ra", "NoteNum=65", "Length=480" }, rest (4, 480) }));
}

TEST (USTExport, LeadingRestsShortNotesEmptyGroupsAndTempoText)
{
    using T = ExportScene;
    auto header = [] (const char* tempo = "Tempo=120") { return ExportScene::header (tempo); };
    auto rest = ExportScene::rest;
    auto join = ExportScene::join;

    struct Case
    {
        const char* label;
        std::function<void (ExportScene&)> setUp;
        juce::StringArray lines;
    };

    // Each case changes a fresh scene and lists the exact lines expected. Every output ends with a
    // 480-tick rest, even for an empty group or a reference with no target. A note of 1000000
    // units is shorter than one tick (705600000 / 480 = 1470000), so it is written with Length=0.
    const Case cases[] = {
        { "a group rest, then the offset rest",
          [] (T& t) {
              t.addNote (quarter, quarter, "a", 60);
              // The note's onset of one quarter gives a 480-tick rest first. The offset of two
              // quarters then gives a 960-tick rest before the note's section.
              t.reference().timeOffset = 2 * quarter;
          },
          join ({ header(), rest (0, 480), rest (1, 960), { "[#2]", "Lyric=a", "NoteNum=60", "Length=480" }, rest (3, 480) }) },
        { "a short note is cut to 0", [] (T& t) { t.addNote (0, 1000000, "a", 60); },
          join ({ header(), { "[#0]", "Lyric=a", "NoteNum=60", "Length=0" }, rest (1, 480) }) },
        { "an empty group", [] (T&) {}, join ({ header(), rest (0, 480) }) },
        { "a fractional tempo",
          [] (T& t) {
              t.project.timeAxis.clearTempoMarks();
              // A tempo of 125.5 is written with its fraction. With no tempo mark at all, the
              // header still reads Tempo=120.
              t.project.timeAxis.addTempoMark (false, { 0, 125.5 });
          },
          join ({ header ("Tempo=125.5"), rest (0, 480) }) },
        { "no tempo mark at all", [] (T& t) { t.project.timeAxis.clearTempoMarks(); t.addNote (0, quarter, "a", 60); },
          join ({ header(), { "[#0]", "Lyric=a", "NoteNum=60", "Length=480" }, rest (1, 480) }) },
        { "a tempo change is written after the next note",
          [] (T& t) {
              // The change at half a quarter falls inside note a, and rest #1 starts after it. Yet
              // Tempo=90 is expected only on section #2, the next note b.
              t.project.timeAxis.addTempoMark (false, { quarter / 2, 90.0 });
              t.addNote (0, quarter, "a", 60);
              t.addNote (2 * quarter, quarter, "b", 62);
              t.addNote (3 * quarter, quarter, "c", 64);
          },
          join ({ header(), { "[#0]", "Lyric=a", "NoteNum=60", "Length=480" }, rest (1, 480), { "[#2]", "Lyric=b", "NoteNum=62", "Length=480", "Tempo=90" }, { "[#3]", "Lyric=c", "NoteNum=64", "Length=480" }, rest (4, 480) }) },
        { "a reference without a target",
          [] (T& t) {
              t.addNote (0, quarter, "a", 60);
              // With no target, none of the group's notes are exported and only the closing rest
              // remains.
              t.reference().setTarget (nullptr);
          },
          join ({ header(), rest (0, 480) }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ExportScene scene;
        // Each case gets its own scene, so changes never carry over between cases.
        c.setUp (scene);
        EXPECT_EQ (scene.exportedLines(), c.lines);
    }
}

TEST (USTExport, FilesHaveCrLfAndNoByteOrderMarkAndFailuresKeepTheOldFile)
{
    ExportScene scene;
    const ScratchFolder scratch;
    const auto target = scratch.write ("song.ust", "old bytes");
    // The lyric bytes are UTF-8 and must appear unchanged in the file, followed by CRLF.
    scene.addNote (0, quarter, "\xe3\x81\x82", 64);

    UtauUSTFormat format;
    ASSERT_TRUE (format.exportGroup (scene.reference(), target)) << format.errorMessage;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    const std::string written (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // rfind from position 0 can match only at offset 0. This checks that the file begins with the
    // header and that no byte-order mark comes before it.
    EXPECT_EQ (written.rfind ("[#VERSION]\r\nUST Version1.2\r\n", 0), 0u);
    EXPECT_NE (written.find ("Lyric=\xe3\x81\x82\r\n"), std::string::npos);
    const std::string ending = "[#1]\r\nLyric=R\r\nNoteNum=60\r\nLength=480\r\n";
    ASSERT_GE (written.size(), ending.size());
    EXPECT_EQ (written.substr (written.size() - ending.size()), ending);

    // Walks every LF and requires a CR just before it, so no bare LF line ending is left.
    for (size_t at = written.find ('\n'); at != std::string::npos; at = written.find ('\n', at + 1))
        EXPECT_TRUE (at > 0 && written[at - 1] == '\r') << "at " << at;

    // A read-only target and a target inside a missing folder fail, keep
    // whatever was there and leave no temporary file.
    const auto readOnly = scratch.write ("locked.ust", "locked bytes");
    // Makes the file read-only. The third target below, scratch.get(), is the scratch folder
    // itself.
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);

    for (const auto& file : { readOnly, scratch.file ("missing/song.ust"), scratch.get() })
    {
        SCOPED_TRACE (file.getFullPathName());
        UtauUSTFormat failing;
        EXPECT_FALSE (failing.exportGroup (scene.reference(), file));
        // Every kind of write failure gives this same message.
        EXPECT_EQ (failing.errorMessage, "Failed to write file.");
    }

    EXPECT_EQ (readOnly.loadFileAsString(), "locked bytes");
    // Only song.ust and locked.ust remain, so no failed write left an extra file behind.
    EXPECT_EQ (scratch.files().size(), 2);
}
} // namespace
