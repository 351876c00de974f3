/*
 * Checks how MPJProjectFormat turns JSON project text into a Project. Some inputs fail the whole
 * load with a message, some drop only the bad part and leave a message, older file versions are
 * converted, and out-of-range values are clamped or defaulted. Most tests build JSON text, load it
 * through loadText with the fixture's scratch folder and inspect the resulting Project.
 * Table-driven tests give each case a fresh MPJProjectFormat so one case's errorMessage cannot
 * carry into the next. One test writes a project with toText and reads it back to check that
 * display orders survive.
 */
#include "Formats/FormatValues.h"
#include "TestProjects.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Blick count of one quarter-note beat, as the expected values use it: a measure mark at index 4
// under 4/4 sits at 4 * 4 * quarter, and one second at the default 120 bpm is 2 * quarter.
constexpr juce::int64 quarter = 705600000;

// Fixture owning one scratch folder and one MPJProjectFormat; load() goes through that shared
// format so a test can read its errorMessage or fileVersion afterwards, while cases needing an
// untouched message create their own format.
class MPJReader : public ::testing::Test
{
protected:
    // The loaded project takes its file name from the scratch folder's input.mpj, as the
    // empty-object test expects of getFileName().
    std::unique_ptr<Project> load (const juce::String& text) { return loadText (format, scratch, text); }

    /** A text that must load, and what the loaded project must hold. */
    struct LoadCase
    {
        const char* label;
        juce::String text;
        // Called only after a non-null load, so it may dereference the project without checking.
        std::function<void (const Project&)> check;
    };

    // The array-reference parameter lets the compiler deduce the case count from the array itself,
    // so no separate size is passed.
    template <size_t numCases>
    void expectEachLoads (const LoadCase (&cases)[numCases])
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            MPJProjectFormat f;
            auto project = loadText (f, scratch, c.text);
            // ASSERT returns from this helper on a null project, so the check never sees a failed
            // load and the remaining cases are skipped.
            ASSERT_NE (project, nullptr) << c.label << ": " << f.errorMessage;
            c.check (*project);
        }
    }

    ScratchFolder scratch;
    MPJProjectFormat format;
};

// Shared by every unreadable input: empty text, broken JSON, too-deep nesting, overflowing numbers
// and a missing file all give exactly this text, while a valid non-object top level appends its
// own JSON after it.
const juce::String nullMessage = "Expected Project object, got: null";

TEST_F (MPJReader, UnreadableFilesFailWithTheProjectTypeMessage)
{
    struct Case
    {
        const char* label;
        juce::String text;
    };

    // The integer and exponent cases are valid JSON whose numbers overflow; the last case balances
    // its brackets but nests 64 arrays inside the outer object, 65 levels in all, and must still
    // fail.
    const Case cases[] = {
        { "empty", "" },
        { "not JSON", "{\"version\": " },
        { "nested 100,000 deep", juce::String::repeatedString ("[", 100000) },
        { "an integer beyond 64 bits", "{\"version\": 113, \"tracks\": [], \"m\": 99999999999999999999}" },
        { "an exponent beyond the parser's int", "{\"version\": 113, \"o\": 1e222222222}" },
        { "nested 65 deep in a valid object",
          "{\"a\": " + juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64) + "}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        MPJProjectFormat f;
        EXPECT_EQ (loadText (f, scratch, c.text), nullptr);
        EXPECT_EQ (f.errorMessage, nullMessage);
    }

    MPJProjectFormat missing;
    EXPECT_EQ (missing.load (scratch.file ("missing.mpj")), nullptr);
    EXPECT_EQ (missing.errorMessage, nullMessage);

    MPJProjectFormat array;
    EXPECT_EQ (loadText (array, scratch, "[1, 2]"), nullptr);
    // Only the prefix is compared; the array's JSON text follows it.
    EXPECT_TRUE (array.errorMessage.startsWith ("Expected Project object, got: ["));
}

TEST_F (MPJReader, NewerVersionsAreRefused)
{
    // Version 149 loads and is recorded in fileVersion.
    auto accepted = load ("{\"version\": 149, \"tracks\": []}");
    ASSERT_NE (accepted, nullptr);
    EXPECT_EQ (format.fileVersion, 149);

    MPJProjectFormat newer;
    // Version 150 is refused even though its 'tracks' value is not an array, so the version check
    // runs before tracks are read and its message is the one reported.
    EXPECT_EQ (loadText (newer, scratch, "{\"version\": 150, \"tracks\": 5}"), nullptr);
    EXPECT_EQ (newer.errorMessage, "This project is created with a newer version of Marovel Atelier.\n\nPlease check for updates.");
}

TEST_F (MPJReader, EmptyObjectGivesDefaultMarksAndNothingElse)
{
    // No key is required: an empty object still yields one 120 bpm tempo mark, one measure mark
    // with numerator 4 and a render filename of 'untitled'.
    auto project = load ("{}");
    ASSERT_NE (project, nullptr);
    EXPECT_EQ (project->getNumTracks(), 0);
    EXPECT_EQ (project->getNumNoteGroupsInLibrary(), 0);
    ASSERT_EQ (project->timeAxis.getNumTempoMarks(), 1);
    EXPECT_EQ (project->timeAxis.getTempoMark (0)->bpm, 120.0);
    ASSERT_EQ (project->timeAxis.getNumMeasureMarks(), 1);
    EXPECT_EQ (project->timeAxis.getMeasureMark (0)->numerator, 4);
    EXPECT_EQ (project->renderConfiguration.filename, "untitled");
    EXPECT_EQ (project->getFileName(), scratch.file ("input.mpj").getFullPathName());
}

TEST_F (MPJReader, GroupReferencesResolveByUuid)
{
    MPJProjectFormat unknown;
    // An unknown groupID aborts the whole load, naming the missing id.
    EXPECT_EQ (loadText (unknown, scratch,
                         R"({"library": [{"uuid": "a"}], "tracks": [{"name": "T", "groups": [{"groupID": "b-123"}]}]})"),
               nullptr);
    EXPECT_EQ (unknown.errorMessage, "Note group 'b-123' is not found in the library.");

    // Two library groups share the uuid 'same'; the reference resolves to the first,
    // getNoteGroup(0), and its blickOffset becomes timeOffset 7. The first entry of 'groups' is
    // read through getGroupReference(1).
    auto project = load (R"({"library": [{"name": "first", "uuid": "same"}, {"name": "second", "uuid": "same"}],
                             "tracks": [{"name": "T", "groups": [{"groupID": "same", "blickOffset": 7}]}]})");
    ASSERT_NE (project, nullptr);
    auto* reference = project->getTrack (0)->getGroupReference (1);
    ASSERT_NE (reference, nullptr);
    EXPECT_EQ (reference->getTarget(), project->getNoteGroup (0));
    EXPECT_EQ (reference->timeOffset, 7);
}

TEST_F (MPJReader, ArrayAndCurveErrorsFailTheLoad)
{
    const auto longText = juce::String::repeatedString ("x", 200);
    MPJProjectFormat tracks;
    EXPECT_EQ (loadText (tracks, scratch, "{\"tracks\": \"" + longText + "\"}"), nullptr);
    // The 200-character string serialises to 202 characters with its quotes; the message keeps the
    // first 100, the opening quote plus 99 x's, and appends an ellipsis.
    EXPECT_EQ (tracks.errorMessage, "Expected Array on property 'tracks', got: \"" + longText.substring (0, 99) + "...");

    MPJProjectFormat odd;
    // Points are position/value pairs, so three entries cannot pair up and the whole load fails.
    EXPECT_EQ (loadText (odd, scratch, R"({"library": [{"parameters": {"loudness": {"points": [0, 1.5, 705600000]}}}]})"),
               nullptr);
    EXPECT_EQ (odd.errorMessage, "Automation point array has odd points.");

    MPJProjectFormat parameters;
    EXPECT_EQ (loadText (parameters, scratch, R"({"library": [{"parameters": 3}]})"), nullptr);
    EXPECT_EQ (parameters.errorMessage, "Expected Parameters object on property 'parameters', got: 3");

    MPJProjectFormat notArray;
    // A null points value fails with its own wording, not the generic array message.
    EXPECT_EQ (loadText (notArray, scratch, R"({"library": [{"parameters": {"tension": {"points": null}}}]})"), nullptr);
    EXPECT_EQ (notArray.errorMessage, "Property 'points' is not an array (null).");
}

TEST_F (MPJReader, NullNotesAreSkippedAndABadNoteEndsOnlyAMainGroup)
{
    // The null entry among the library group's notes is skipped, leaving 'a' and 'b'. In the main
    // group the note with attributes 5 is dropped together with the note after it, keeping only
    // onset 1, yet the load still succeeds.
    auto project = load (R"({"library": [{"notes": [{"onset": 0, "lyrics": "a"}, null, {"onset": 5, "lyrics": "b"}]}],
        "tracks": [{"name": "T", "mainGroup": {"notes": [{"onset": 1}, {"onset": 2, "attributes": 5}, {"onset": 3}]}}]})");
    ASSERT_NE (project, nullptr);
    ASSERT_EQ (project->getNoteGroup (0)->getNumNotes(), 2);
    EXPECT_EQ (project->getNoteGroup (0)->getNote (1)->lyrics, "b");
    ASSERT_EQ (project->getTrack (0)->mainGroup.getNumNotes(), 1);
    EXPECT_EQ (project->getTrack (0)->mainGroup.getNote (0)->onset, 1);

    // The same bad attribute record inside a library group fails the whole load instead.
    MPJProjectFormat library;
    EXPECT_EQ (loadText (library, scratch, R"({"library": [{"notes": [{"attributes": 5}]}]})"), nullptr);
}

TEST_F (MPJReader, PartOnlyFailuresKeepTheLoadGoing)
{
    // Each broken piece here (meter 7, renderConfig 5, instTrack [], mixer 3, mainRef "x",
    // parameters 2) is dropped on its own: the tempo of 90 survives, the measure marks fall back
    // to the single default and the track is still added.
    auto project = load (R"({"time": {"tempo": [{"position": 0, "bpm": 90}], "meter": 7},
        "renderConfig": 5, "instTrack": [], "tracks": [{"name": "T", "mixer": 3, "mainRef": "x",
        "groups": [], "mainGroup": {"name": "main", "parameters": 2}}]})");
    ASSERT_NE (project, nullptr);
    EXPECT_EQ (project->timeAxis.getTempoMark (0)->bpm, 90.0);
    EXPECT_EQ (project->timeAxis.getNumMeasureMarks(), 1);
    EXPECT_EQ (project->getNumTracks(), 1);
}

TEST_F (MPJReader, OlderVersionsAreConverted)
{
    auto firstNote = [] (const Project& p) { return p.getTrack (0)->mainGroup.getNote (0); };
    // A main-group vibratoEnv curve with a single point of value 0 at position 0, written under
    // the given version.
    auto vibrato = [] (int version) {
        return "{\"version\": " + juce::String (version)
               + R"(, "tracks": [{"name": "T", "mainGroup": {"parameters": {"vibratoEnv": {"points": [0, 0.0]}}}}]})";
    };
    // A note whose lyric begins with a dot and whose comment holds 'ah', written under the given
    // version.
    auto dotted = [] (int version) {
        return "{\"version\": " + juce::String (version)
               + R"(, "tracks": [{"name": "T", "mainGroup": {"notes": [{"lyrics": ".la", "comment": "ah"}]}}]})";
    };
    // Ten points a quarter apart, all at the default: nothing worth keeping inside.
    auto flatCurve = [] (int version) {
        juce::String points;

        // Produces "0, 0.0, 705600000, 0.0, ..." up to 9 * quarter; the cast keeps the product in
        // 64 bits, since 9 * quarter is 6350400000 and exceeds the int range.
        for (int i = 0; i < 10; ++i)
            points << (i > 0 ? ", " : "") << juce::String ((juce::int64) i * quarter) << ", 0.0";

        return "{\"version\": " + juce::String (version)
               + R"(, "tracks": [{"name": "T", "mainGroup": {"parameters": {"loudness": {"points": [)" + points + "]}}}}]}";
    };
    auto loudnessPoints = [] (const Project& p) {
        return p.getTrack (0)->mainGroup.getParameter (ParameterType::loudness)->getCommittedPoints().size();
    };
    auto vibratoAt0 = [] (const Project& p) {
        return p.getTrack (0)->mainGroup.getParameter (ParameterType::vibratoEnv)->getCommittedPoints().at (0);
    };

    // Each pair marks a version boundary: at 103 a vibratoEnv value of 0 becomes 1 but at 104 it
    // stays; at 106 a dotted lyric moves without its dot into phonemes and the comment becomes the
    // lyric, but not at 107; at 112 'nominator' is read as the numerator, but not at 113.
    const LoadCase cases[] = {
        { "v103 vibrato gets 1", vibrato (103), [&] (const Project& p) { EXPECT_EQ (vibratoAt0 (p), 1.0f); } },
        { "v104 vibrato stays", vibrato (104), [&] (const Project& p) { EXPECT_EQ (vibratoAt0 (p), 0.0f); } },
        { "v106 dotted lyrics", dotted (106), [&] (const Project& p) {
             EXPECT_EQ (firstNote (p)->phonemes, "la");
             EXPECT_EQ (firstNote (p)->lyrics, "ah");
         } },
        { "v107 dotted lyrics", dotted (107), [&] (const Project& p) {
             EXPECT_EQ (firstNote (p)->phonemes, "");
             EXPECT_EQ (firstNote (p)->lyrics, ".la");
         } },
        { "v112 nominator", R"({"version": 112, "time": {"meter": [{"index": 4, "nominator": 3}]}})", [] (const Project& p) {
             // Reading 'nominator' also fills the absent denominator with 4, and
             // getMeasureMarkAt(4) finds the mark placed at measure 4.
             const auto* mark = p.timeAxis.getMeasureMarkAt (4);
             EXPECT_EQ (mark->position, 4);
             EXPECT_EQ (mark->numerator, 3);
             EXPECT_EQ (mark->denominator, 4);
         } },
        { "v113 nominator", R"({"version": 113, "time": {"meter": [{"index": 4, "nominator": 3}]}})", [] (const Project& p) { EXPECT_EQ (p.timeAxis.getMeasureMarkAt (4)->numerator, 4); } },
        { "nominator before the version", R"({"time": {"meter": [{"index": 4, "nominator": 3}]}, "version": 112})", [] (const Project& p) { EXPECT_EQ (p.timeAxis.getMeasureMarkAt (4)->numerator, 4); } },
        { "v101 references by name",
          R"({"version": 101, "library": [{"name": "chorus"}],
              "tracks": [{"name": "T", "groups": [{"name": "chorus", "groupID": "ignored"}]}]})",
          [] (const Project& p) {
              // At 101 a library group without a uuid takes its name as uuid, and the reference
              // matches by name while its groupID is ignored.
              EXPECT_EQ (p.getNoteGroup (0)->getUUID(), "chorus");
              EXPECT_EQ (p.getTrack (0)->getGroupReference (1)->getTarget(), p.getNoteGroup (0));
          } },
        { "v100 track database",
          R"({"version": 100, "library": [{"name": "g"}],
              "tracks": [{"name": "T", "database": {"name": "Ayame", "language": "ja", "phoneset": "kana"},
                          "groups": [{"name": "g", "database": {"name": "ignored"}}, {"name": "g"}]}]})",
          [] (const Project& p) {
              // At 100 the track-level database is copied to the main reference and to both group
              // references; a group's own database entry is ignored, and two entries naming the
              // same group 'g' both resolve.
              const DatabaseInfo expected { "Ayame", "ja", "kana" };
              const auto* track = p.getTrack (0);
              EXPECT_EQ (track->mainReference.database, expected);
              ASSERT_EQ (track->getNumReferences(), 2);
              EXPECT_EQ (track->getGroupReference (1)->database, expected);
              EXPECT_EQ (track->getGroupReference (2)->database, expected);
          } },
        { "v100 curves are simplified", flatCurve (100), [&] (const Project& p) { EXPECT_LT (loudnessPoints (p), 10u); } },
        { "v101 curves are kept", flatCurve (101), [&] (const Project& p) { EXPECT_EQ (loudnessPoints (p), 10u); } },
        { "v101 ignores the track database", R"({"version": 101, "tracks": [{"name": "T", "database": 5}]})", [] (const Project& p) { EXPECT_EQ (p.getTrack (0)->mainReference.database.name, ""); } },
    };

    // Same loop as expectEachLoads, with a fresh format per case so each message belongs to its
    // own case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        MPJProjectFormat f;
        auto project = loadText (f, scratch, c.text);
        ASSERT_NE (project, nullptr) << c.label << ": " << f.errorMessage;
        c.check (*project);
    }
}

TEST_F (MPJReader, OutOfRangeValuesAreRepaired)
{
    // The bpm is spliced in as raw JSON text, so quoted strings such as "inf" can be fed to the
    // reader.
    auto tempo = [] (const char* bpm) { return juce::String (R"({"time": {"tempo": [{"position": 0, "bpm": )") + bpm + "}]}}"; };
    auto bpmIs = [] (double expected) { return [expected] (const Project& p) { EXPECT_EQ (p.timeAxis.getTempoMark (0)->bpm, expected); }; };
    auto curve = [] (const char* points) {
        return juce::String (R"({"tracks": [{"name": "T", "mainGroup": {"parameters": {"loudness": {"points": )") + points + "}}}}]}";
    };
    auto loudness = [] (const Project& p) { return p.getTrack (0)->mainGroup.getParameter (ParameterType::loudness)->getCommittedPoints(); };

    // Zero, negative, null and non-number bpm fall back to 120, while finite out-of-range values
    // clamp: 1e9 to 10000 and 0.5 to 1.
    const LoadCase cases[] = {
        { "bpm 0", tempo ("0"), bpmIs (120.0) },
        { "bpm -5", tempo ("-5"), bpmIs (120.0) },
        { "bpm null", tempo ("null"), bpmIs (120.0) },
        { "bpm inf", tempo ("\"inf\""), bpmIs (120.0) },
        { "bpm 1e9", tempo ("1e9"), bpmIs (10000.0) },
        { "bpm 0.5", tempo ("0.5"), bpmIs (1.0) },
        { "denominator 0", R"({"time": {"meter": [{"index": 0, "numerator": 3, "denominator": 0}]}})",
          [] (const Project& p) {
              EXPECT_EQ (p.timeAxis.getMeasureMark (0)->numerator, 3);
              EXPECT_EQ (p.timeAxis.getMeasureMark (0)->denominator, 4);
          } },
        { "huge signature and measure", R"({"time": {"meter": [{"index": 1e12, "numerator": 5000, "denominator": -1}]}})",
          [] (const Project& p) {
              EXPECT_EQ (p.timeAxis.getMeasureMark (0)->position, 1000000);
              EXPECT_EQ (p.timeAxis.getMeasureMark (0)->numerator, 1024);
              EXPECT_EQ (p.timeAxis.getMeasureMark (0)->denominator, 4);
          } },
        { "marks at 4, 0, 4",
          R"({"time": {"meter": [{"index": 4, "numerator": 3}, {"index": 0}, {"index": 4, "numerator": 6}],
                       "tempo": [{"position": 9, "bpm": 90}, {"position": 0, "bpm": 100}, {"position": 9, "bpm": 80}]}})",
          [] (const Project& p) {
              ASSERT_EQ (p.timeAxis.getNumMeasureMarks(), 2);
              EXPECT_EQ (p.timeAxis.getMeasureMark (0)->position, 0);
              EXPECT_EQ (p.timeAxis.getMeasureMark (1)->numerator, 3);
              // Measure 4 under the default 4/4 mark at 0 starts after four measures of four
              // quarters.
              EXPECT_EQ (p.timeAxis.getMeasureMark (1)->positionBlick, 4 * 4 * quarter);
              ASSERT_EQ (p.timeAxis.getNumTempoMarks(), 2);
              EXPECT_EQ (p.timeAxis.getTempoMark (1)->bpm, 90.0);
              // From 0 to 9 the tempo is 100 bpm, 0.6 s per quarter, so 9 blicks last 9 / quarter
              // * 0.6 s, written here as 9 / (2 * quarter) * 1.2.
              EXPECT_DOUBLE_EQ (p.timeAxis.getTempoMark (1)->positionSeconds, 9.0 / (2.0 * quarter) * 1.2);
          } },
        { "empty object", "{}", [] (const Project& p) {
             ASSERT_EQ (p.timeAxis.getNumTempoMarks(), 1);
             EXPECT_EQ (p.timeAxis.getTempoMark (0)->position, 0);
             EXPECT_EQ (p.timeAxis.getTempoMark (0)->bpm, 120.0);
             ASSERT_EQ (p.timeAxis.getNumMeasureMarks(), 1);
             EXPECT_EQ (p.timeAxis.getMeasureMark (0)->position, 0);
             EXPECT_EQ (p.timeAxis.getMeasureMark (0)->denominator, 4);
         } },
        { "loudness 500 and -60", curve ("[0, 500, 10, -60, 20, \"inf\"]"), [&] (const Project& p) {
             const auto points = loudness (p);
             EXPECT_EQ (points.at (0), 12.0f);
             EXPECT_EQ (points.at (10), -48.0f);
             EXPECT_EQ (points.at (20), 0.0f);
         } },
        { "curve positions", curve ("[1e300, 1, -1e300, 2]"), [&] (const Project& p) {
             const auto points = loudness (p);
             EXPECT_EQ (points.at (FormatValues::blickLimit), 1.0f);
             EXPECT_EQ (points.at (-FormatValues::blickLimit), 2.0f);
         } },
        { "duplicate curve positions keep the first", curve ("[10, 1, 0, 2, 10, 3]"), [&] (const Project& p) {
             const auto points = loudness (p);
             ASSERT_EQ (points.size(), 2u);
             EXPECT_EQ (points.at (10), 1.0f);
         } },
        { "mixer", R"({"tracks": [{"name": "T", "mixer": {"gainDecibel": 400, "pan": -3}},
                                  {"name": "U", "mixer": {"gainDecibel": "nan", "pan": "inf"}}]})",
          [] (const Project& p) {
              EXPECT_EQ (p.getTrack (0)->mixer.gain, 24.0);
              EXPECT_EQ (p.getTrack (0)->mixer.pan, -1.0);
              EXPECT_EQ (p.getTrack (1)->mixer.gain, 0.0);
              EXPECT_EQ (p.getTrack (1)->mixer.pan, 0.0);
          } },
        { "pitch and blicks", R"({"tracks": [{"name": "T", "mainRef": {"blickOffset": -1e300},
                                   "mainGroup": {"notes": [{"pitch": 1e300, "onset": 1e300, "duration": 1e300,
                                                            "attributes": {"tF0Left": "inf", "dF0Vbr": "0.5",
                                                                           "dur": ["-inf", 0.5]}}]}}]})",
          [] (const Project& p) {
              const auto* note = p.getTrack (0)->mainGroup.getNote (0);
              EXPECT_EQ (note->pitch, 2147483647);
              EXPECT_EQ (note->onset, FormatValues::blickLimit);
              EXPECT_EQ (note->duration, FormatValues::blickLimit);
              EXPECT_GT (note->getEnd(), note->onset);
              EXPECT_FALSE (NoteAttributes::isSet (note->attributes.tF0Left));
              EXPECT_EQ (note->attributes.dF0Vbr, 0.5f);
              EXPECT_EQ (note->attributes.dur, (std::vector<float> { 1.0f, 0.5f })); // a scale can't be unset: neutral
              EXPECT_EQ (p.getTrack (0)->mainReference.timeOffset, -FormatValues::blickLimit);
          } },
        { "two tracks Voice",
          R"({"tracks": [{"name": "Voice", "mainGroup": {"notes": [{"lyrics": "a"}]}},
                         {"name": "Voice", "mainGroup": {"notes": [{"lyrics": "b"}]}},
                         {"name": "Voice 1"}]})",
          [] (const Project& p) {
              ASSERT_EQ (p.getNumTracks(), 3);
              EXPECT_EQ (p.getTrack (0)->name, "Voice");
              EXPECT_EQ (p.getTrack (0)->mainGroup.getNote (0)->lyrics, "a");
              EXPECT_EQ (p.getTrack (1)->name, "Voice 1");
              EXPECT_EQ (p.getTrack (1)->mainGroup.getNote (0)->lyrics, "b");
              EXPECT_EQ (p.getTrack (2)->name, "Voice 1 1");
          } },
        { "colours", R"({"tracks": [{"name": "A", "dispColor": "7db235"}, {"name": "B", "dispColor": "FF7DB235"},
                                    {"name": "C", "dispColor": "12-34-56-78-9a"}]})",
          [] (const Project& p) {
              EXPECT_EQ (p.getTrack (0)->displayColor, 0xff7db235u);
              EXPECT_EQ (p.getTrack (1)->displayColor, 0xff7db235u);
              EXPECT_EQ (p.getTrack (2)->displayColor, 0xff56789au);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        MPJProjectFormat f;
        auto project = loadText (f, scratch, c.text);
        ASSERT_NE (project, nullptr) << c.label << ": " << f.errorMessage;
        c.check (*project);
    }
}

TEST_F (MPJReader, VoiceInfoReadsSetValuesOnly)
{
    VoiceInfo voice;
    // readVoiceInfo keeps finite numbers, leaves the non-finite "inf" unset and ignores unknown
    // keys such as 'other'.
    EXPECT_TRUE (format.readVoiceInfo (voice, juce::JSON::parse (R"({"paramTension": 0.25, "fF0Vbr": 6, "paramGender": "inf", "other": 1})")));
    EXPECT_EQ (voice.paramTension, 0.25f);
    EXPECT_EQ (voice.fF0Vbr, 6.0f);
    EXPECT_FALSE (VoiceInfo::isSet (voice.paramGender));

    // A non-object returns false and leaves its message on the fixture's format.
    EXPECT_FALSE (format.readVoiceInfo (voice, juce::var (3)));
    EXPECT_EQ (format.errorMessage, "Expected VoiceInfo object, got: 3");
}
} // namespace

namespace
{
// Found by fuzzing: adding the tracks one by one moved the earlier ones up
// whenever a later one took their order, so a saved arrangement came back in
// another order.
TEST_F (MPJReader, StoredDisplayOrdersComeBackAsTheyWere)
{
    struct Case
    {
        const char* orders;        // dispOrder of tracks A, B, C ("" leaves it out)
        std::vector<int> expected; // A, B, C
    };

    // For '5,5,0', A takes 5, B's equal 5 moves to 6 and C keeps 0. For ',0,', B takes 0, then A
    // and C fill 1 and 2 in file order. For ',,', nothing is placed, giving 0, 1, 2.
    const Case cases[] = {
        { "1,0,2", { 1, 0, 2 } },
        { "2,0,1", { 2, 0, 1 } },
        { "7,3,9", { 7, 3, 9 } },
        { "5,5,0", { 5, 6, 0 } }, // equal orders keep the file's order
        { ",0,", { 1, 0, 2 } },   // unplaced tracks follow the placed ones
        { ",,", { 0, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.orders);
        // No quote characters are given, so each comma separates a token and an empty token leaves
        // out dispOrder for that track.
        const auto orders = juce::StringArray::fromTokens (c.orders, ",", "");
        juce::String tracks;

        // Builds {"name": "A", "dispOrder": 1}, ... for tracks A, B and C.
        for (int i = 0; i < 3; ++i)
            tracks << (i > 0 ? "," : "") << "{\"name\": \"" << juce::String::charToString ('A' + i) << "\""
                   << (orders[i].isEmpty() ? juce::String() : ", \"dispOrder\": " + orders[i]) << "}";

        auto project = load ("{\"tracks\": [" + tracks + "]}");
        ASSERT_NE (project, nullptr) << format.errorMessage;
        ASSERT_EQ (project->getNumTracks(), 3);
        std::vector<int> read;

        for (int i = 0; i < 3; ++i)
            read.push_back (project->getTrack (i)->displayOrder);

        EXPECT_EQ (read, c.expected);

        // Written and read again, the orders stay.
        MPJProjectFormat again;
        // A fresh format reads the written text, so no state from the first read can carry over
        // into the second.
        auto copy = again.readText (format.toText (*project));
        ASSERT_NE (copy, nullptr);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (copy->getTrack (i)->displayOrder, c.expected[(size_t) i]);
    }
}

TEST_F (MPJReader, InstrumentalTrackBecomesATrackOfItsOwn)
{
    // The instrumental track is appended after the file's tracks, and its name clashes with the
    // existing 'Instrumental'. Its timeOffset is in seconds: 1.0 s at the default 120 bpm is two
    // quarters. Its audio path is resolved against the project's folder, and its gain clamps from
    // 400 to 24.
    auto project = load (R"({"instTrack": {"filename": "backing.wav", "timeOffset": 1.0,
                                           "mixer": {"gainDecibel": 400, "pan": 0.5, "mute": true}},
                             "tracks": [{"name": "Instrumental"}]})");
    ASSERT_NE (project, nullptr) << format.errorMessage;
    ASSERT_EQ (project->getNumTracks(), 2);

    const auto* track = project->getTrack (1);
    EXPECT_EQ (track->name, "Instrumental 1");
    EXPECT_TRUE (track->mainReference.isInstrumental);
    EXPECT_EQ (track->mainReference.timeOffset, 2 * quarter); // one second at 120 bpm
    EXPECT_EQ (track->mixer.gain, 24.0);
    EXPECT_EQ (track->mixer.pan, 0.5);
    EXPECT_TRUE (track->mixer.mute);
    EXPECT_EQ (track->mainReference.getAudioFile(), scratch.file ("backing.wav"));

    // Without a filename no instrumental track is created.
    auto none = load (R"({"instTrack": {"timeOffset": 1.0}})");
    ASSERT_NE (none, nullptr);
    EXPECT_EQ (none->getNumTracks(), 0);
}
} // namespace

namespace
{
TEST_F (MPJReader, AbortingFailuresFailTheWholeLoad)
{
    struct Case
    {
        const char* text;
        const char* message;
    };

    // Failures in the library, the track list, a group reference or a v100 track database abort
    // the load, naming the expected type and the offending JSON. A non-object group reference has
    // no id, so it fails as a lookup of the empty id.
    const Case cases[] = {
        { R"({"library": 5})", "Expected Array on property 'library', got: 5" },
        { R"({"library": [5]})", "Expected NoteGroup object, got: 5" },
        { R"({"library": [{"notes": [5]}]})", "Expected Note object, got: 5" },
        { R"({"library": [{"parameters": {"loudness": 5}}]})", "Expected Automation object, got: 5" },
        // A bad attribute record fails its note without a word of its own.
        { R"({"library": [{"notes": [{"attributes": 5}]}]})", "" },
        { R"({"tracks": [5]})", "Expected Track object, got: 5" },
        { R"({"tracks": [{"name": "T", "groups": 5}]})", "Expected Array on property 'groups', got: 5" },
        { R"({"tracks": [{"name": "T", "groups": [5]}]})", "Note group '' is not found in the library." },
        // Value texts are indented JSON with the framework's CR LF line ends.
        { R"({"tracks": [{"name": "T", "groups": {"a": [1]}}]})",
          "Expected Array on property 'groups', got: {\r\n  \"a\": [\r\n    1\r\n  ]\r\n}" },
        { R"({"version": 100, "tracks": [{"name": "T", "database": 5}]})", "Expected DBInfo object, got: 5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        MPJProjectFormat f;
        EXPECT_EQ (loadText (f, scratch, c.text), nullptr);
        EXPECT_EQ (f.errorMessage, c.message);
    }
}

TEST_F (MPJReader, PartOnlyFailuresLeaveTheirMessageAndKeepTheRest)
{
    struct Case
    {
        const char* text;
        const char* message;
        std::function<void (const Project&)> check;
    };

    // For cases where only the message and a non-null project matter.
    auto nothingMore = [] (const Project&) {};
    // Each case loads despite its bad part: a bad tempo or meter element is skipped and the next
    // is used, a bad track mixer still lets dispOrder 4 through, an instTrack with a bad mixer
    // adds no track, bad audio or voice records still add their reference, and bad attribute
    // fields are emptied without a message while dF0Vbr is still read.
    const Case cases[] = {
        { R"({"time": 5})", "Expected TimeAxis object, got: 5", nothingMore },
        { R"({"time": {"tempo": [5, {"position": 0, "bpm": 90}]}})", "Expected TempoMark object, got: 5",
          [] (const Project& p) { EXPECT_EQ (p.timeAxis.getTempoMark (0)->bpm, 90.0); } },
        { R"({"time": {"meter": [null, {"index": 0, "numerator": 3}]}})", "Expected MeasureMark object, got: null",
          [] (const Project& p) { EXPECT_EQ (p.timeAxis.getMeasureMark (0)->numerator, 3); } },
        { R"({"time": {"tempo": [{"position": 0, "bpm": 90}], "meter": 7}})", "Property 'meter' is not an array (7).",
          [] (const Project& p) { EXPECT_EQ (p.timeAxis.getTempoMark (0)->bpm, 90.0); } },
        { R"({"renderConfig": 5, "instTrack": []})", "", nothingMore },
        { R"({"instTrack": {"filename": "a.wav", "mixer": 3}})", "Expected TrackMixer object, got: 3",
          [] (const Project& p) { EXPECT_EQ (p.getNumTracks(), 0); } },
        { R"({"tracks": [{"name": "T", "mixer": 3, "dispOrder": 4}]})", "Expected TrackMixer object, got: 3",
          [] (const Project& p) { EXPECT_EQ (p.getTrack (0)->displayOrder, 4); } },
        { R"({"tracks": [{"name": "T", "mainRef": "x"}]})", "Expected NoteGroupReference object, got: \"x\"", nothingMore },
        { R"({"tracks": [{"name": "T", "mainGroup": {"parameters": 2, "notes": [{"onset": 1}]}}]})",
          "Expected Parameters object on property 'parameters', got: 2", nothingMore },
        { R"({"library": [{"uuid": "g"}], "tracks": [{"name": "T", "groups": [{"groupID": "g", "audio": 5}]}]})",
          "Expected EmbeddedAudio object, got: 5",
          [] (const Project& p) { EXPECT_EQ (p.getTrack (0)->getNumReferences(), 1); } },
        { R"({"library": [{"uuid": "g"}], "tracks": [{"name": "T", "groups": [{"groupID": "g", "voice": [],
                                                                          "pitchOffset": 2}]}]})",
          "Expected VoiceInfo object, got: []",
          [] (const Project& p) { EXPECT_EQ (p.getTrack (0)->getNumReferences(), 1); } },
        { R"({"tracks": [{"name": "T", "mainGroup": {"notes": [{"attributes": {"dur": 5, "alt": "x", "dF0Vbr": 2}}]}}]})",
          "",
          [] (const Project& p) {
              const auto& attributes = p.getTrack (0)->mainGroup.getNote (0)->attributes;
              EXPECT_TRUE (attributes.dur.empty());
              EXPECT_TRUE (attributes.alt.empty());
              EXPECT_EQ (attributes.dF0Vbr, 2.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        MPJProjectFormat f;
        auto project = loadText (f, scratch, c.text);
        // A message next to a non-null project marks a partial load, so callers cannot treat a
        // non-empty errorMessage alone as failure.
        ASSERT_NE (project, nullptr) << f.errorMessage;
        EXPECT_EQ (f.errorMessage, c.message);
        c.check (*project);
    }
}
} // namespace

namespace
{
TEST_F (MPJReader, NamedChoicesFallBackToTheFirst)
{
    struct Case
    {
        const char* mode;
        int method;
        const char* aspiration;
        int format;
    };

    // Interpolation names map linear 0, cosine 1, cubic 2, and aspiration names asChannels 1,
    // asFiles 2, asIsolatedFiles 4; matching is case-sensitive and bare numbers are not accepted,
    // so both fall back to 0.
    const Case cases[] = {
        { "\"linear\"", 0, "\"asChannels\"", 1 },
        { "\"cosine\"", 1, "\"asFiles\"", 2 },
        { "\"cubic\"", 2, "\"asIsolatedFiles\"", 4 },
        { "\"Cubic\"", 0, "\"AsFiles\"", 0 },
        { "3", 0, "2", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        MPJProjectFormat f;
        // Mode and aspiration texts are spliced in as raw JSON, so the quoted cases arrive as
        // strings and the last case as numbers.
        auto project = loadText (f, scratch, juce::String (R"({"renderConfig": {"aspirationFormat": )") + c.aspiration + R"(}, "tracks": [{"name": "T", "mainGroup": {"parameters": {"tension": {"mode": )" + c.mode + "}}}}]}");
        ASSERT_NE (project, nullptr) << f.errorMessage;
        const auto& group = project->getTrack (0)->mainGroup;
        EXPECT_EQ (group.getParameter (ParameterType::tension)->getInterpolationMethod(), c.method);
        EXPECT_EQ (group.getParameter (ParameterType::loudness)->getInterpolationMethod(), 2); // missing: cubic
        EXPECT_EQ (project->renderConfiguration.aspirationFormat, c.format);
    }
}
} // namespace
