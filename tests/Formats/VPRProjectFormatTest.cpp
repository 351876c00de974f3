/*
 * Tests VPR import. Corpus files are replayed against expected results or error messages,
 * pitch-bend controllers become held cent values, out-of-range JSON values are repaired, and
 * saving is refused. Inline cases build an in-memory zip with one sequence.json entry and read it
 * through loadFromStream, without touching a file.
 */
#include "Formats/VPRProjectFormat.h"
#include "CorpusReplay.h"
#include "Formats/ControllerCurve.h"
#include "Formats/FormatValues.h"
#include "Model/Project.h"
#include "NoteRows.h"
#include "ScratchFolder.h"
#include "TimeMarkRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// At 1470000 units per tick, a quarter of 705600000 units is 480 ticks.
constexpr juce::int64 quarter = 705600000;
constexpr juce::int64 tick = 1470000;

const juce::File corpus { VPR_CORPUS_DIR };

using Points = std::vector<Automation::Point>;

Points pitchOf (const NoteGroup& group)
{
    // The imported pitch-bend curve, as stored in the group's pitchDelta automation.
    return group.getParameter (ParameterType::pitchDelta)->getAllPoints();
}

/** An archive holding one entry, as the VPR editor writes it. */
juce::MemoryBlock zipWith (const juce::String& json, const juce::String& entryName = "Project\\sequence.json")
{
    // By default the entry name uses a backslash separator. The slash-entry.vpr corpus file covers
    // the forward-slash form.
    juce::ZipFile::Builder builder;
    // The stream keeps its own copy of the JSON bytes, and compression level 9 is used.
    builder.addEntry (new juce::MemoryInputStream (json.toRawUTF8(), json.getNumBytesAsUTF8(), true), 9, entryName,
                      juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

std::unique_ptr<Project> loadBytes (VPRProjectFormat& format, const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    // Reads the archive from memory through loadFromStream, rather than from a file path as load
    // does.
    return format.loadFromStream (stream);
}

TEST (VPRImport, EveryCorpusFileGivesItsResult)
{
    using Case = CorpusCase;

    // Expects one track with one non-main reference to the single library group "Part 1". The
    // offset is 2822400000, which is 4 quarters or 1920 ticks. The group holds one half-quarter
    // note at one quarter, with 120 bpm and 4/4.
    const auto noteExample = [] (const Project& p) {
        ASSERT_EQ (p.getNumTracks(), 1);
        const auto* track = p.getTrack (0);
        EXPECT_EQ (track->name, "Voice");
        ASSERT_EQ (track->getNumReferences(), 1);
        const auto* reference = track->getGroupReference (1);
        EXPECT_EQ (reference->timeOffset, 2822400000);
        EXPECT_FALSE (reference->isMain);
        ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 1);
        EXPECT_EQ (reference->getTarget(), p.getNoteGroup (0));
        EXPECT_EQ (p.getNoteGroup (0)->getName(), "Part 1");
        EXPECT_EQ (notesOf (*p.getNoteGroup (0)), (std::vector<NoteRow> { { quarter, quarter / 2, 60, "la" } }));
        EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { 0, 120.0 } }));
        EXPECT_EQ (signaturesOf (p.timeAxis), (SignatureRows { { 0, 4, 4 } }));
    };

    const auto oneEmptyTrack = [] (const Project& p) {
        ASSERT_EQ (p.getNumTracks(), 1);
        EXPECT_EQ (p.getTrack (0)->getNumReferences(), 0);
        EXPECT_EQ (p.getNumNoteGroupsInLibrary(), 0);
    };

    // The first text is for a missing sequence entry, which includes a file that is not a zip. The
    // second is for content that does not parse: a missing master track, non-JSON, an oversized
    // declared entry and a compression bomb.
    const juce::String noSequence = "Failed to locate the project sequence.", unparsed = "Failed to parse the content.";

    // Each row pairs a corpus file with either an expected error message and no check, or no
    // message and a check on the loaded project.
    const Case cases[] = {
        { "note-example.vpr", {}, noteExample },
        { "slash-entry.vpr", {}, noteExample },
        { "tempo-global-and-event.vpr", {}, [] (const Project& p) {
             // The enabled global tempo wins over the event at 0.
             EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { 0, 120.0 }, { 1920 * tick, 90.0 } }));
             EXPECT_EQ (signaturesOf (p.timeAxis), (SignatureRows { { 0, 4, 4 } }));
         } },
        { "tempo-disabled.vpr", {}, [] (const Project& p) {
             EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { 0, 120.0 } }));
             EXPECT_EQ (signaturesOf (p.timeAxis), (SignatureRows { { 0, 4, 4 } }));
         } },
        { "tempo-zero.vpr", {}, [] (const Project& p) {
             // A zero tempo is expected to read as 120 at its own position, rather than being
             // dropped.
             EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { 0, 120.0 }, { quarter, 120.0 } }));
         } },
        { "denominator-zero.vpr", {}, [] (const Project& p) {
             // The repaired 3/0 is still the first at measure 2.
             EXPECT_EQ (signaturesOf (p.timeAxis), (SignatureRows { { 0, 3, 4 }, { 2, 3, 4 } }));
         } },
        { "volume-panpot.vpr", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 1);
             EXPECT_DOUBLE_EQ (p.getTrack (0)->mixer.gain, -3.5);
             EXPECT_DOUBLE_EQ (p.getTrack (0)->mixer.pan, -0.5);
             EXPECT_FALSE (p.getTrack (0)->mixer.mute);
         } },
        { "pitch-bend.vpr", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 1);
             EXPECT_EQ (pitchOf (*p.getNoteGroup (0)), (Points { { 0, 100.0f } }));
         } },
        { "pitch-bend-sensitivity.vpr", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 1);
             const auto points = pitchOf (*p.getNoteGroup (0));
             ASSERT_FALSE (points.empty());
             EXPECT_EQ (points.back().first, quarter);
             EXPECT_NEAR (points.back().second, 1199.85f, 0.01f);
         } },
        { "pitch-bend-reverse.vpr", {}, [] (const Project& p) {
             // The same events in time order give the same curve.
             ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 1);
             // Builds the expected curve from the same two events given in time order.
             Automation inOrder (ParameterType::pitchDelta);
             importControllerCurve (inOrder, { { 0, 0.0f }, { 1000 * tick, 100.0f } });
             EXPECT_EQ (pitchOf (*p.getNoteGroup (0)), inOrder.getAllPoints());
         } },
        { "empty-tracks.vpr", {}, oneEmptyTrack },
        { "two-voice-tracks.vpr", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 2);
             EXPECT_EQ (p.getNoteGroup (0)->getName(), "Part 1");
             EXPECT_EQ (p.getNoteGroup (1)->getName(), "Part 2");

             for (int i = 0; i < 2; ++i)
             {
                 const auto* track = p.getTrack (i);
                 EXPECT_EQ (track->name, i == 0 ? "Voice" : "Voice 1");
                 ASSERT_EQ (track->getNumReferences(), 1);
                 EXPECT_EQ (track->getGroupReference (1)->getTarget(), p.getNoteGroup (i));
                 // Track i's part starts i × 1920 ticks in, that is, i × 4 quarters.
                 EXPECT_EQ (track->getGroupReference (1)->timeOffset, i * 1920 * tick);
             }
         } },
        { "track-without-parts.vpr", "Missing property 'parts'.", {} },
        { "tracks-not-array.vpr", "Expected 'tracks' to be an array.", {} },
        { "no-master-track.vpr", unparsed, {} },
        { "entry-not-json.vpr", unparsed, {} },
        { "declared-4gib.vpr", unparsed, {} },
        { "bomb.vpr", unparsed, {} },
        { "not-a-zip.vpr", noSequence, {} },
        { "no-sequence-entry.vpr", noSequence, {} },
    };

    // Every seed of the fuzz corpus has its row here.
    replayCorpus<VPRProjectFormat> (corpus, cases);
}

TEST (VPRImport, PitchBendBecomesHeldCents)
{
    // Before thinning: each value is held until a sixteenth before the next.
    const juce::int64 p = 1000 * tick;
    // A sixteenth is 705600000 / 16 = 44100000. So a step at p is held at 0 until p − 44100000,
    // then jumps to 100.
    EXPECT_EQ (holdControllerPoints ({ { 0, 0.0f }, { p, 100.0f } }),
               (Points { { 0, 0.0f }, { p - 44100000, 0.0f }, { p, 100.0f } }));
    // Points that are already only a sixteenth apart get no extra hold point.
    EXPECT_EQ (holdControllerPoints ({ { 0, 1.0f }, { 44100000, 2.0f } }), (Points { { 0, 1.0f }, { 44100000, 2.0f } }));

    struct Case
    {
        const char* label;
        const char* controllers;
        Points expected; // values within 0.01
    };

    // 4096 at the default sensitivity gives 100 cents. 8191 with sensitivity 12 gives about
    // 1199.85, which is 8191/8192 of 1200. A non-object entry, other controller names and a
    // pitchBend with no events add no points.
    const Case cases[] = {
        { "default sensitivity", R"([{"name":"pitchBend","events":[{"pos":0,"value":4096}]}])", { { 0, 100.0f } } },
        // A sensitivity at the bend's own position applies to later bends only.
        { "sensitivity in force",
          R"([{"name":"pitchBendSens","events":[{"pos":0,"value":12},{"pos":480,"value":1}]},
              {"name":"pitchBend","events":[{"pos":480,"value":8191}]}])",
          { { 480 * tick, 1199.85f } } },
        { "other controllers ignored", R"([{"name":"dynamics","events":[{"pos":0,"value":64}]}, 5, {"name":"pitchBend"}])", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        VPRProjectFormat format;
        // A minimal sequence with an empty tempo and time signature, and one track holding one
        // part at position 0. The case's controllers are spliced into that part.
        const auto json = juce::String (R"({"masterTrack":{"tempo":{},"timeSig":{}},"tracks":[{"parts":[{"pos":0,"controllers":)")
                          + c.controllers + "}]}]}";
        auto project = loadBytes (format, zipWith (json));
        ASSERT_NE (project, nullptr) << format.errorMessage;
        const auto points = pitchOf (*project->getNoteGroup (0));
        // Sizes are checked first, so the loop can index both vectors.
        ASSERT_EQ (points.size(), c.expected.size());

        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_EQ (points[i].first, c.expected[i].first);
            EXPECT_NEAR (points[i].second, c.expected[i].second, 0.01f);
        }
    }
}

TEST (VPRImport, HostileValuesAreRepaired)
{
    VPRProjectFormat format;
    // Hostile values and what they become: the tempo at 1e300 with the text "x" becomes 120 at
    // blickLimit. Bar −5 with 99999/−1 becomes 1024/4 at 0. Volume 1e9 becomes 24 and pan −1e9
    // becomes −1. The part at −1e300 moves to −blickLimit. The numeric lyric 7 becomes "7", and
    // the bend of 1e39 becomes 1200 cents.
    auto project = loadBytes (format, zipWith (R"({"masterTrack":{"tempo":{"events":[{"pos":1e300,"value":"x"}]},
        "timeSig":{"events":[{"bar":-5,"numer":99999,"denom":-1}]}},
        "tracks":[{"name":"T","volume":{"events":[{"value":1e9}]},"panpot":{"events":[{"value":-1e9}]},
        "parts":[{"pos":-1e300,"notes":[{"pos":5,"duration":-3,"number":1e12,"lyric":7},
        {"pos":2,"duration":1,"number":61}],"controllers":[{"name":"pitchBend","events":[{"pos":0,"value":1e39}]}]}]}]})"));
    ASSERT_NE (project, nullptr) << format.errorMessage;

    EXPECT_EQ (temposOf (project->timeAxis), (TempoRows { { FormatValues::blickLimit, 120.0 } }));
    EXPECT_EQ (signaturesOf (project->timeAxis), (SignatureRows { { 0, 1024, 4 } }));
    const auto* track = project->getTrack (0);
    EXPECT_DOUBLE_EQ (track->mixer.gain, 24.0);
    EXPECT_DOUBLE_EQ (track->mixer.pan, -1.0);
    EXPECT_EQ (track->getGroupReference (1)->timeOffset, -FormatValues::blickLimit);

    // Sorted by onset; a negative duration reads as 0 and the pitch saturates.
    EXPECT_EQ (notesOf (*project->getNoteGroup (0)),
               (std::vector<NoteRow> { { 2 * tick, tick, 61, "" }, { 5 * tick, 0, 2147483647, "7" } }));
    EXPECT_EQ (pitchOf (*project->getNoteGroup (0)), (Points { { 0, 1200.0f } }));
}

TEST (VPRImport, SavingIsRefusedAndMissingFilesFail)
{
    const ScratchFolder scratch;
    VPRProjectFormat format;
    EXPECT_EQ (format.load (scratch.file ("missing.vpr")), nullptr);
    // A missing file is reported the same way as an archive with no sequence entry.
    EXPECT_EQ (format.errorMessage, "Failed to locate the project sequence.");

    VPRProjectFormat saver;
    // Saving VPR is refused: save returns false, sets no message and writes no file.
    EXPECT_FALSE (saver.save (Project(), scratch.file ("x.vpr")));
    EXPECT_TRUE (saver.errorMessage.isEmpty());
    EXPECT_FALSE (scratch.file ("x.vpr").exists());
}
} // namespace
