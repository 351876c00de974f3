/*
 * Checks the VSQX importer against a folder of sample files, against small documents built in
 * memory, and against a missing file and an attempt to save. The main test walks a table that
 * pairs each corpus file with a check on the loaded Project. A row with no check means loading
 * must fail with the standard error message. The test then requires the table to cover every file
 * in the folder. A second table builds a one-track document for each case to show which mixer
 * element names each root dialect accepts.
 */
#include "Formats/VSQXProjectFormat.h"
#include "Model/Project.h"
#include "NoteRows.h"
#include "ScratchFolder.h"
#include "TimeMarkRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Positions in the model are counted in these units per quarter note. quarter / tick is 705600000
// / 1470000 = 480, which matches the 480 ticks per quarter that the resolution-zero case keeps.
constexpr juce::int64 quarter = 705600000;
constexpr juce::int64 tick = 1470000;

const juce::File corpus { VSQX_CORPUS_DIR };

using Points = std::vector<Automation::Point>;

// Dereferences the group's parameter directly and returns its points as (position, value) pairs,
// which is the form the expectations below compare.
Points curveOf (const NoteGroup& group, int type)
{
    return group.getParameter (type)->getAllPoints();
}

/** A single point with a value near `value`. */
void expectSinglePoint (const NoteGroup& group, int type, float value, juce::int64 position = 0, float tolerance = 0.001f)
{
    // The trace names the parameter type in any failure. An ASSERT failing here ends only this
    // helper, and the calling test goes on.
    SCOPED_TRACE (type);
    const auto points = curveOf (group, type);
    ASSERT_EQ (points.size(), 1u);
    EXPECT_EQ (points[0].first, position);
    EXPECT_NEAR (points[0].second, value, tolerance);
}

// Expectations shared by both mixer files: one track named "Voice" holding one reference to the
// only group, one note, 120 bpm in 3/4, and the mixer values.
void expectNoteExample (const Project& p)
{
    ASSERT_EQ (p.getNumTracks(), 1);
    const auto* track = p.getTrack (0);
    EXPECT_EQ (track->name, "Voice");
    ASSERT_EQ (track->getNumReferences(), 1);
    // 2822400000 is 4 × 705600000, so the part starts four quarters in.
    EXPECT_EQ (track->getGroupReference (1)->timeOffset, 2822400000);
    ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 1);
    EXPECT_EQ (track->getGroupReference (1)->getTarget(), p.getNoteGroup (0));
    EXPECT_EQ (p.getNoteGroup (0)->getName(), "Musical Part 1");
    // One note at the first quarter, lasting an eighth (quarter / 2), key 60, lyric "la".
    EXPECT_EQ (notesOf (*p.getNoteGroup (0)), (std::vector<NoteRow> { { quarter, quarter / 2, 60, "la" } }));
    EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { 0, 120.0 } }));
    EXPECT_EQ (signaturesOf (p.timeAxis), (SignatureRows { { 0, 3, 4 } }));

    // Gain "vol" / 10, pan centred at 64, mute 1.
    EXPECT_DOUBLE_EQ (track->mixer.gain, -3.5);
    EXPECT_DOUBLE_EQ (track->mixer.pan, 0.0);
    EXPECT_TRUE (track->mixer.mute);
    EXPECT_FALSE (track->mixer.solo);
}

// Each row of the table is loaded with a fresh VSQXProjectFormat, so an error message from one
// file cannot leak into the next row.
TEST (VSQXImport, EveryCorpusFileGivesItsResult)
{
    struct Case
    {
        const char* file;
        std::function<void (const Project&)> check; // empty: the file fails
    };

    const Case cases[] = {
        { "v3-mixer.vsqx", [] (const Project& p) {
             expectNoteExample (p);
             expectSinglePoint (*p.getNoteGroup (0), ParameterType::loudness, 0.0f);
             expectSinglePoint (*p.getNoteGroup (0), ParameterType::pitchDelta, 100.0f);
         } },
        { "v4-mixer.vsqx", [] (const Project& p) {
             expectNoteExample (p);
             const auto& group = *p.getNoteGroup (0);
             expectSinglePoint (group, ParameterType::loudness, -6.0206f);
             // The v4 pitch curve has its single point at the note's onset (quarter), not at 0 as
             // in v3, so the position is checked apart from the value.
             ASSERT_EQ (curveOf (group, ParameterType::pitchDelta).size(), 1u);
             EXPECT_EQ (curveOf (group, ParameterType::pitchDelta)[0].first, quarter);
             EXPECT_NEAR (curveOf (group, ParameterType::pitchDelta)[0].second, 1199.85f, 0.01f);

             // vibLen 40 of a quarter at 120 bpm (0.25 s): the last 40 percent.
             EXPECT_NEAR (group.getNote (0)->attributes.tF0VbrStart, 0.15f, 1e-6f);
         } },
        { "resolution-zero.vsqx", [] (const Project& p) {
             // A resolution of 0 is ignored: 480 ticks per quarter stay.
             EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { quarter, 90.0 } }));
             // The offset of 4 × quarter equals the 2822400000 of the note example. The note row
             // also matches that example, so positions are read at 480 ticks per quarter.
             EXPECT_EQ (p.getTrack (0)->getGroupReference (1)->timeOffset, 4 * quarter);
             EXPECT_EQ (notesOf (*p.getNoteGroup (0)), (std::vector<NoteRow> { { quarter, quarter / 2, 60, "la" } }));
         } },
        { "resolution-960.vsqx", [] (const Project& p) {
             // The resolution acts on the ticks read after it only.
             EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { quarter / 2, 60.0 }, { quarter, 90.0 } }));
             // With resolution 960, the part offset and the note come out at half the values of
             // the resolution-zero file: 2 × quarter, and a note at quarter / 2 lasting quarter /
             // 4.
             EXPECT_EQ (p.getTrack (0)->getGroupReference (1)->timeOffset, 2 * quarter);
             EXPECT_EQ (notesOf (*p.getNoteGroup (0)), (std::vector<NoteRow> { { quarter / 2, quarter / 4, 60, "la" } }));
         } },
        { "controllers.vsqx", [] (const Project& p) {
             ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 4);

             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ (p.getNoteGroup (i)->getName(), "Musical Part " + juce::String (i + 1));

             const auto& first = *p.getNoteGroup (0);
             expectSinglePoint (first, ParameterType::loudness, 0.0f);
             expectSinglePoint (first, ParameterType::tension, 0.25f);
             expectSinglePoint (first, ParameterType::gender, -0.8f);
             expectSinglePoint (first, ParameterType::pitchDelta, 100.0f);
             expectSinglePoint (first, ParameterType::breathiness, 0.5f);

             const auto& second = *p.getNoteGroup (1);
             expectSinglePoint (second, ParameterType::loudness, -6.0206f);
             expectSinglePoint (second, ParameterType::tension, -0.5f);
             expectSinglePoint (second, ParameterType::gender, 0.7875f);

             // 0 would be -80 dB, held at the curve's floor.
             const auto& third = *p.getNoteGroup (2);
             expectSinglePoint (third, ParameterType::loudness, -48.0f);
             expectSinglePoint (third, ParameterType::tension, 0.0f);
             // No pitch points at all in the third part, unlike the first part, which has one
             // point at 100.
             EXPECT_TRUE (curveOf (third, ParameterType::pitchDelta).empty());

             const auto& fourth = *p.getNoteGroup (3);
             // The fourth part's pitch point sits at the first quarter and is compared within
             // 0.01.
             expectSinglePoint (fourth, ParameterType::pitchDelta, 1199.85f, quarter, 0.01f);
         } },
        { "vibrato.vsqx", [] (const Project& p) {
             const auto& group = *p.getNoteGroup (0);
             ASSERT_EQ (group.getNumNotes(), 3);
             EXPECT_NEAR (group.getNote (0)->attributes.tF0VbrStart, 0.6f, 1e-6f); // one second at 120 bpm
             EXPECT_FALSE (NoteAttributes::isSet (group.getNote (0)->attributes.dF0Vbr));
             // A depth explicitly read as 0 counts as set, unlike the unset depth of note 0.
             EXPECT_EQ (group.getNote (1)->attributes.dF0Vbr, 0.0f);
             EXPECT_FALSE (NoteAttributes::isSet (group.getNote (1)->attributes.tF0VbrStart));
             EXPECT_EQ (group.getNote (2)->attributes.tF0VbrStart, 0.0f); // 250 held at 100

             // The later part sounds at 60 bpm: its note lasts two seconds.
             EXPECT_NEAR (p.getNoteGroup (1)->getNote (0)->attributes.tF0VbrStart, 1.0f, 1e-6f);
         } },
        { "two-voice-tracks.vsqx", [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             ASSERT_EQ (p.getNumNoteGroupsInLibrary(), 2);

             for (int i = 0; i < 2; ++i)
             {
                 const auto* track = p.getTrack (i);
                 // The second track gets the name "Voice 1", and each track references the group
                 // at its own index.
                 EXPECT_EQ (track->name, i == 0 ? "Voice" : "Voice 1");
                 ASSERT_EQ (track->getNumReferences(), 1);
                 EXPECT_EQ (track->getGroupReference (1)->getTarget(), p.getNoteGroup (i));
                 EXPECT_EQ (p.getNoteGroup (i)->getName(), "Musical Part " + juce::String (i + 1));
             }
         } },
        { "reverse-notes.vsqx", [] (const Project& p) {
             // The expected notes are listed in onset order. The last one has zero length and the
             // largest int key, and both pass through unchanged.
             EXPECT_EQ (notesOf (*p.getNoteGroup (0)),
                        (std::vector<NoteRow> { { 0, quarter, 60, "a" }, { quarter, quarter, 62, "b" }, { 2 * quarter, 0, 2147483647, "c" } }));

             // Pitch events out of order are read in time order.
             const auto& pitch = *p.getNoteGroup (0)->getParameter (ParameterType::pitchDelta);
             EXPECT_EQ (pitch.getAllPoints().front(), (Automation::Point { 0, 0.0f }));
             EXPECT_EQ (pitch.getAllPoints().back().first, 2 * quarter);
         } },
        { "empty-document.vsqx", [] (const Project& p) {
             // A document with no content still yields the defaults: 120 bpm, 4/4, one track and
             // no groups.
             EXPECT_EQ (temposOf (p.timeAxis), (TempoRows { { 0, 120.0 } }));
             EXPECT_EQ (signaturesOf (p.timeAxis), (SignatureRows { { 0, 4, 4 } }));
             ASSERT_EQ (p.getNumTracks(), 1);
             EXPECT_EQ (p.getNumNoteGroupsInLibrary(), 0);
         } },
        { "doctype-entity.vsqx", {} },
        { "nested-10000.vsqx", {} },
        { "not-xml.vsqx", {} },
    };

    int listed = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // An ASSERT here stops the whole test, so a missing corpus file is reported before any
        // other row runs.
        ASSERT_TRUE (corpus.getChildFile (c.file).existsAsFile());
        VSQXProjectFormat format;
        auto project = format.load (corpus.getChildFile (c.file));
        ++listed;

        // With a check, a null project fails the row and prints the loader's error message.
        if (c.check)
        {
            ASSERT_NE (project, nullptr) << format.errorMessage;
            c.check (*project);
        }
        else
        {
            EXPECT_EQ (project, nullptr);
            // Every failing file gives the same message, built from the bare file name.
            EXPECT_EQ (format.errorMessage, "Failed to open file '" + juce::String (c.file) + "'.");
        }
    }

    // Every seed of the fuzz corpus has its row here.
    EXPECT_EQ (listed, corpus.getNumberOfChildFiles (juce::File::findFiles));
}

TEST (VSQXImport, MixerNamesFollowTheDialect)
{
    // Each dialect's root reads only its own mixer names; the rest of the
    // document takes both.
    struct Case
    {
        const char* root;
        const char* unit;
        bool muted, solo;
        double gain;
    };

    const Case cases[] = {
        { "vsq3", "<vsTrackNo>0</vsTrackNo><mute>1</mute><solo>1</solo><vol>-35</vol>", true, true, -3.5 },
        { "vsq3", "<tNo>0</tNo><m>1</m><s>1</s><vol>-35</vol>", false, false, 0.0 },
        { "vsq4", "<tNo>0</tNo><m>1</m><s>1</s><vol>-35</vol>", true, true, -3.5 },
        { "vsq4", "<vsTrackNo>0</vsTrackNo><mute>1</mute><vol>-35</vol>", false, false, 0.0 },
        { "vsq4", "<tNo>0</tNo><m>2</m><vol>9999</vol><pan>1e9</pan>", false, false, 24.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.root) + " " + c.unit);
        // A minimal document: one vsTrack with tNo 0 and one mixer unit, wrapped in the dialect's
        // root element.
        const auto text = juce::String ("<") + c.root + "><vsTrack><tNo>0</tNo><name>V</name></vsTrack><mixer><vsUnit>"
                          + c.unit + "</vsUnit></mixer></" + c.root + ">";
        VSQXProjectFormat format;
        auto project = format.loadFromText (text, juce::File ("/songs/x.vsqx"));
        ASSERT_NE (project, nullptr) << format.errorMessage;
        const auto& mixer = project->getTrack (0)->mixer;
        EXPECT_EQ (mixer.mute, c.muted);
        EXPECT_EQ (mixer.solo, c.solo);
        EXPECT_DOUBLE_EQ (mixer.gain, c.gain);
        // Pan is checked only against the range from -1 to 1, for every case.
        EXPECT_GE (mixer.pan, -1.0);
        EXPECT_LE (mixer.pan, 1.0);
    }
}

TEST (VSQXImport, SavingIsRefusedAndMissingFilesFail)
{
    const ScratchFolder scratch;
    VSQXProjectFormat format;
    // Loading a file that does not exist fails with the same message as an unreadable corpus file.
    EXPECT_EQ (format.load (scratch.file ("x.vsqx")), nullptr);
    EXPECT_EQ (format.errorMessage, "Failed to open file 'x.vsqx'.");

    VSQXProjectFormat saver;
    // Saving is refused with false and leaves errorMessage empty.
    EXPECT_FALSE (saver.save (Project(), scratch.file ("x.vsqx")));
    EXPECT_TRUE (saver.errorMessage.isEmpty());
}
} // namespace
