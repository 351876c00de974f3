/*
 * Checks the CCS importer against its fuzz corpus and against hand-written unreadable inputs. The
 * corpus test pairs each seed file with either a lambda that inspects the loaded project or the
 * exact message of a refused load. replayCorpus also requires every file in the corpus directory
 * to have a row. Small helpers flatten the time axis into vectors so that whole mark lists compare
 * in one expectation.
 */
#include "Formats/CCSProjectFormat.h"
#include "CorpusReplay.h"
#include "Formats/FormatValues.h"
#include "Model/Project.h"
#include "NoteRows.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Note onsets and durations in the expected rows are written as multiples of this length.
constexpr juce::int64 quarter = 705600000;

// Directory of the fuzz corpus, named by the CCS_CORPUS_DIR macro; replayCorpus looks up each
// case's file name inside it.
const juce::File corpus { CCS_CORPUS_DIR };

using Tempos = std::vector<std::pair<juce::int64, double>>;
using Signatures = std::vector<std::tuple<int, int, int>>; // measure, numerator, denominator

// Copies tempo marks in the axis's own order as (position, bpm) pairs, so both order and count
// take part in the comparison.
Tempos temposOf (const Project& p)
{
    Tempos marks;

    for (int i = 0; i < p.timeAxis.getNumTempoMarks(); ++i)
        marks.emplace_back (p.timeAxis.getTempoMark (i)->position, p.timeAxis.getTempoMark (i)->bpm);

    return marks;
}

// Like temposOf, but for measure marks; the first tuple element is the mark's measure position.
Signatures signaturesOf (const Project& p)
{
    Signatures marks;

    for (int i = 0; i < p.timeAxis.getNumMeasureMarks(); ++i)
    {
        const auto* m = p.timeAxis.getMeasureMark (i);
        marks.emplace_back (m->position, m->numerator, m->denominator);
    }

    return marks;
}

TEST (CCSImport, EveryCorpusFileGivesItsResult)
{
    using Case = CorpusCase;

    const juce::String openFailure = "Failed to open file '_'.";

    // An empty message means the file must load and its lambda runs on the project. A message
    // means load must return null with exactly that text, and the lambda is left empty.
    const Case cases[] = {
        { "note-example.ccs", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 1);
             EXPECT_EQ (p.getTrack (0)->name, "Singer");
             // One note two quarters in, one quarter long, at pitch 60 with the lyric "la", on the
             // single track's main group.
             EXPECT_EQ (notesOf (p.getTrack (0)->mainGroup), (std::vector<NoteRow> { { 2 * quarter, quarter, 60, "la" } }));
             EXPECT_EQ (temposOf (p), (Tempos { { 0, 150.0 }, { 1411567500, 90.0 } }));
             EXPECT_EQ (signaturesOf (p), (Signatures { { 0, 4, 4 } }));
         } },
        { "two-units-one-group.ccs", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 1);
             EXPECT_EQ (notesOf (p.getTrack (0)->mainGroup),
                        (std::vector<NoteRow> { { 0, quarter, 60, "a" }, { 4 * quarter, quarter, 62, "b" } }));
         } },
        { "song-without-beat.ccs", {}, [] (const Project& p) {
             EXPECT_EQ (temposOf (p), (Tempos { { 0, 120.0 } }));
             EXPECT_EQ (signaturesOf (p), (Signatures { { 0, 4, 4 } }));
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
         } },
        { "non-singing-unknown-group.ccs", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 1);
             EXPECT_EQ (notesOf (p.getTrack (0)->mainGroup), (std::vector<NoteRow> { { 0, quarter, 60, "a" } }));
         } },
        { "unknown-group-id.ccs", "Invalid target group ID.", {} },
        { "missing-scene.ccs", "Failed to open file 'missing-scene.ccs'.", {} },
        { "two-groups-voice.ccs", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             EXPECT_EQ (p.getTrack (0)->name, "Voice");
             // The two tracks come out with distinct names, the second carrying a " 1" suffix.
             EXPECT_EQ (p.getTrack (1)->name, "Voice 1");
             EXPECT_EQ (notesOf (p.getTrack (0)->mainGroup), (std::vector<NoteRow> { { 0, quarter, 60, "a" } }));
             EXPECT_EQ (notesOf (p.getTrack (1)->mainGroup), (std::vector<NoteRow> { { quarter, quarter, 62, "b" } }));
         } },
        { "signatures.ccs", {}, [] (const Project& p) {
             // 3/4 at tick 7,680 is two 4/4 bars in; 6/8 at tick 9,000 is
             // one bar of 3/4 (2,880 ticks) later, rounded up to the bar line.
             EXPECT_EQ (signaturesOf (p), (Signatures { { 0, 4, 4 }, { 2, 3, 4 }, { 3, 6, 8 } }));
         } },
        { "repairs.ccs", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 1);
             // This file is expected to give gain 24 and pan -1 on the track, one 120 bpm tempo
             // and a single 3/4 mark at measure 0.
             EXPECT_DOUBLE_EQ (p.getTrack (0)->mixer.gain, 24.0);
             EXPECT_DOUBLE_EQ (p.getTrack (0)->mixer.pan, -1.0);
             EXPECT_EQ (temposOf (p), (Tempos { { 0, 120.0 } }));
             EXPECT_EQ (signaturesOf (p), (Signatures { { 0, 3, 4 } }));
             // The negative onset and the zero duration pass through unchanged, while the large
             // note is expected with its onset at FormatValues::blickLimit and its pitch at the
             // int32 maximum.
             EXPECT_EQ (notesOf (p.getTrack (0)->mainGroup),
                        (std::vector<NoteRow> { { -5 * 735000, 0, 60, "neg" },
                                                { FormatValues::blickLimit, 735000, 2147483647, "big" } }));
         } },
        { "no-singing-group.ccs", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 1);
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 0);
             EXPECT_EQ (temposOf (p), (Tempos { { 0, 120.0 } }));
         } },
        { "doctype-entity.ccs", "Failed to open file 'doctype-entity.ccs'.", {} },
        { "nested-10000.ccs", "Failed to open file 'nested-10000.ccs'.", {} },
        // Found by fuzzing: a broken quote hid 9,000 nested tags from the depth count.
        { "broken-quote-deep-nesting.ccs", "Failed to open file 'broken-quote-deep-nesting.ccs'.", {} },
        // Found by fuzzing: the framework's parser hangs on it.
        { "processing-instruction-in-element.ccs", "Failed to open file 'processing-instruction-in-element.ccs'.", {} },
    };

    // Every seed of the fuzz corpus has its row here.
    replayCorpus<CCSProjectFormat> (corpus, cases);
}

// Every refusal here must name only the file's last path component, whether the text comes from
// loadFromText or from load on a file that does not exist.
TEST (CCSImport, UnreadableInputFailsWithTheFileName)
{
    const ScratchFolder scratch;

    struct Case
    {
        const char* label;
        juce::String text;
    };

    // Each text lacks a different level the importer needs: any XML at all, Sequence, Units or
    // Groups.
    const Case cases[] = {
        { "empty", "" },
        { "not XML", "not xml" },
        { "no Sequence", "<Scenario><Scene><Units/><Groups/></Scene></Scenario>" },
        { "no Units", "<Scenario><Sequence><Scene><Groups/></Scene></Sequence></Scenario>" },
        { "no Groups", "<Scenario><Sequence><Scene><Units/></Scene></Sequence></Scenario>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        CCSProjectFormat format;
        // A full path is given so that the message check below shows only "x.ccs" is kept.
        EXPECT_EQ (format.loadFromText (c.text, juce::File ("/songs/x.ccs")), nullptr);
        EXPECT_EQ (format.errorMessage, "Failed to open file 'x.ccs'.");
    }

    CCSProjectFormat missing;
    EXPECT_EQ (missing.load (scratch.file ("x.ccs")), nullptr);
    EXPECT_EQ (missing.errorMessage, "Failed to open file 'x.ccs'.");

    // Saving an empty project is expected to fail and to leave errorMessage empty.
    CCSProjectFormat format;
    EXPECT_FALSE (format.save (Project(), scratch.file ("x.ccs")));
    EXPECT_TRUE (format.errorMessage.isEmpty());
}
} // namespace
