/*
 * Tests QMRProjectFormat in two stages. The static convertDocument and convertNote turn a QMR JSON
 * value into the native shape: tracks with mainGroup, parameter curves and notes, a time section
 * and instTrack. Loading then passes that value to the native reader, which adds its own defaults
 * and refusals. The tests check conversion member by member, loading from text and from files, the
 * error messages, the refusal to save and a replay of every seed in the corpus folder. The helpers
 * parse JSON through GuardedJson and flatten arrays and object member names, so results can be
 * compared in order.
 */
#include "Formats/QMRProjectFormat.h"
#include "CorpusReplay.h"
#include "Formats/FormatValues.h"
#include "Formats/GuardedJson.h"
#include "Model/Project.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// The "a note" case gives a duration of 705600000, so comparing with this value shows the duration
// comes through unchanged.
constexpr juce::int64 quarter = 705600000;

// Folder of seed files that the last test replays, given at build time by QMR_CORPUS_DIR.
const juce::File corpus { QMR_CORPUS_DIR };

// A failed parse is reported at once but still returns the void value, so the caller goes on and
// fails in its own checks.
juce::var parse (const juce::String& json)
{
    const auto value = GuardedJson::parse (json);
    EXPECT_FALSE (value.isVoid()) << json;
    return value;
}

// A non-array gives an empty vector, so a missing points array shows up as a size mismatch.
std::vector<double> numbers (const juce::var& array)
{
    std::vector<double> result;

    if (auto* elements = array.getArray())
        for (const auto& e : *elements)
            result.push_back ((double) e);

    return result;
}

// Expects an object. Names come back in insertion order, which the tests compare to check member
// ordering.
std::vector<juce::String> memberNames (const juce::var& object)
{
    std::vector<juce::String> names;

    for (const auto& member : object.getDynamicObject()->getProperties())
        names.push_back (member.name.toString());

    return names;
}

// Path of a converted curve: tracks[track].mainGroup.parameters[name].
juce::var curveOf (const juce::var& converted, int track, const char* name)
{
    return converted["tracks"][track]["mainGroup"]["parameters"][name];
}

TEST (QMRConversion, CurvesHoldTheEarlierValueUntilOneIntervalBefore)
{
    // Taken as a double so it can be compared with point positions read back from JSON.
    constexpr auto limit = (double) FormatValues::blickLimit;

    struct Case
    {
        const char* label;
        const char* parameters;
        const char* curve;
        std::vector<double> points;
    };

    // Entry positions are multiplied by the interval, and voicing values get 1.0 added. A hold
    // point with the earlier value is added at one interval before each new position, but only
    // when that lies after the previous point. For example, 0 and 10 with interval 705600 give 0,
    // 7056000, and a hold at 6350400. Interval 1 with positions 0 and 1 gives no hold, and 10 then
    // -20 gives none because -30 is not after 10.
    const Case cases[] = {
        { "voicing gets 1.0 added", R"({"interval": 705600, "voicing": [0, 0.2, 10, 0.5]})", "voicing", { 0, 1.2, 6350400, 1.2, 7056000, 1.5 } },
        { "entries 5 blicks apart get no hold", R"({"interval": 1, "loudness": [0, -3, 1, -3]})", "loudness", { 0, -3, 1, -3 } },
        { "a trailing odd element is dropped", R"({"interval": 1, "loudness": [0, 1, 480, 2, 960]})", "loudness", { 0, 1, 479, 1, 480, 2 } },
        { "no interval reads as 1", R"({"tension": [0, 0.5, 100, 0.25]})", "tension", { 0, 0.5, 99, 0.5, 100, 0.25 } },
        { "an interval of 0 reads as 1", R"({"interval": 0, "tension": [0, 0.5, 100, 0.25]})", "tension", { 0, 0.5, 99, 0.5, 100, 0.25 } },
        { "a negative interval reads as 1", R"({"interval": -480, "tension": [0, 0.5, 100, 0.25]})", "tension", { 0, 0.5, 99, 0.5, 100, 0.25 } },
        { "fractions of entries are cut toward zero", R"({"interval": 10, "gender": [1.9, 0.1, -2.9, 0.2]})", "gender", { 10, 0.1, -20, 0.2 } },
        { "one element is an empty curve", R"({"loudness": [5]})", "loudness", {} },
        { "no elements is an empty curve", R"({"loudness": []})", "loudness", {} },
        { "a non-array is an empty curve", R"({"loudness": {"a": 1}})", "loudness", {} },
        { "huge entries and interval saturate into the blick range",
          R"({"interval": 1e300, "pitchDelta": [1e300, 1, -1e300, 2, 9223372036854775807, 3]})",
          "pitchDelta",
          { limit, 1, -limit, 2, limit - 2147483647.0, 2, limit, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Wraps the parameters into a one-track document so each case tests only curve conversion.
        const auto converted = QMRProjectFormat::convertDocument (
            parse (juce::String (R"({"tracks": [{"parameters": )") + c.parameters + "}]}"));
        const auto curve = curveOf (converted, 0, c.curve);

        // A curve object with mode "linear" and a points array is produced even for empty or
        // non-array input.
        ASSERT_TRUE (curve.getDynamicObject() != nullptr);
        EXPECT_EQ (curve["mode"].toString(), "linear");
        ASSERT_TRUE (curve["points"].isArray());
        const auto points = numbers (curve["points"]);
        ASSERT_EQ (points.size(), c.points.size());

        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_DOUBLE_EQ (points[i], c.points[i]) << "at " << i;
    }

    // "interval" itself is no curve.
    const auto converted = QMRProjectFormat::convertDocument (parse (R"({"tracks": [{"parameters": {"interval": 5}}]})"));
    // The parameters object ends up with no members at all, so the interval is used up rather than
    // copied.
    EXPECT_TRUE (memberNames (converted["tracks"][0]["mainGroup"]["parameters"]).empty());
}

TEST (QMRConversion, NotesSplitIntoNoteAndAttributeMembers)
{
    const auto note = QMRProjectFormat::convertNote (
        parse (R"({"lyric": "la", "sublib": "soft", "dF0Left": 0.3, "tF0Offset": 0.1, "onset": 0, "foo": 1,
                   "dF0Right": "0.6", "tSylCoda": 2, "DF0Left": 5, "Lyric": "x"})"));

    // Only exact-case names are moved: "lyric" is renamed to "lyrics" in place, while "DF0Left",
    // "Lyric" and unknown members stay as they are. attributes is appended last.
    EXPECT_EQ (memberNames (note), (std::vector<juce::String> { "lyrics", "onset", "foo", "DF0Left", "Lyric", "attributes" }));
    EXPECT_EQ (note["lyrics"].toString(), "la");
    EXPECT_EQ ((int) note["onset"], 0);
    EXPECT_EQ ((int) note["foo"], 1);

    const auto attributes = note["attributes"];
    EXPECT_EQ (memberNames (attributes),
               (std::vector<juce::String> { "exprGroup", "dF0Left", "tF0Offset", "dF0Right", "tSylCoda" }));
    EXPECT_EQ (attributes["exprGroup"].toString(), "soft");
    EXPECT_DOUBLE_EQ ((double) attributes["tF0Offset"], 0.1);
    EXPECT_DOUBLE_EQ ((double) attributes["dF0Left"], 0.3 / 1.5);
    EXPECT_DOUBLE_EQ ((double) attributes["dF0Right"], 0.4); // the framework reads a number text
    EXPECT_EQ ((int) attributes["tSylCoda"], 2);

    // Not a number reads as 0; not an object is no note at all.
    EXPECT_DOUBLE_EQ ((double) QMRProjectFormat::convertNote (parse (R"({"dF0Left": [1]})"))["attributes"]["dF0Left"], 0.0);
    EXPECT_TRUE (QMRProjectFormat::convertNote (7).isVoid());
    EXPECT_TRUE (QMRProjectFormat::convertNote (parse ("[1]")).isVoid());

    // In a document, note entries that are not objects (7, null, "x", [1]) are dropped, leaving
    // one note.
    const auto converted = QMRProjectFormat::convertDocument (parse (R"({"tracks": [{"notes": [7, null, "x", {"onset": 5}, [1]]}]})"));
    ASSERT_EQ (converted["tracks"][0]["mainGroup"]["notes"].size(), 1);
    EXPECT_EQ ((int) converted["tracks"][0]["mainGroup"]["notes"][0]["onset"], 5);
}

TEST (QMRConversion, DocumentTracksAndMixersKeepTheNativeOrder)
{
    const auto converted = QMRProjectFormat::convertDocument (parse (
        R"({"tracks": [{"name": "Lead", "dbName": "Alto", "color": "ff8000", "displayOrder": 2, "extra": 1,
                         "mixer": {"gainDecibel": -2, "muted": true, "pan": 0.1}}],
            "meter": [{}, {"measure": 2, "beatPerMeasure": 3, "beatGranularity": 8, "x": 1}],
            "tempo": [{"position": 480, "beatPerMinute": 90.5}], "unknown": 3})"));

    // Root members come out in this fixed order, and unknown root members such as "unknown" are
    // dropped.
    EXPECT_EQ (memberNames (converted), (std::vector<juce::String> { "version", "time", "library", "tracks", "instTrack" }));
    EXPECT_TRUE (converted["version"].isString());
    EXPECT_EQ (converted["version"].toString(), "100");
    EXPECT_EQ (converted["library"].size(), 0);

    const auto time = converted["time"];
    // An empty meter entry becomes zeros here; the 4/4 default comes from the native reader at
    // load time. The renames are measure to index, beatPerMeasure to nominator, beatGranularity to
    // denominator and beatPerMinute to bpm, and extra members are dropped.
    EXPECT_EQ (juce::JSON::toString (time, true),
               R"({"meter": [{"index": 0, "nominator": 0, "denominator": 0}, {"index": 2, "nominator": 3, "denominator": 8}], )"
               R"("tempo": [{"position": 480, "bpm": 90.5}]})");

    const auto track = converted["tracks"][0];
    EXPECT_EQ (memberNames (track), (std::vector<juce::String> { "name", "database", "dispColor", "dispOrder", "mixer",
                                                                 "mainGroup", "groups" }));
    // muted becomes mute, and the track's "extra" member is not carried over.
    EXPECT_EQ (juce::JSON::toString (track["mixer"], true), R"({"gainDecibel": -2, "mute": true, "pan": 0.1})");
    EXPECT_EQ (track["database"]["name"].toString(), "Alto");
    EXPECT_EQ (track["dispColor"].toString(), "ff8000");
    EXPECT_EQ ((int) track["dispOrder"], 2);
    EXPECT_EQ (track["mainGroup"]["name"].toString(), "main");
    EXPECT_EQ (track["groups"].size(), 0);

    // Without instrumental and mixer, and a track with none of its members.
    const auto bare = QMRProjectFormat::convertDocument (parse (R"({"tracks": [{}]})"));
    // Without instrumental or root mixer members, instTrack gets an empty file name, offset 0,
    // gain 0 and not muted.
    EXPECT_EQ (juce::JSON::toString (bare["instTrack"], true),
               R"({"filename": "", "timeOffset": 0, "mixer": {"gainDecibel": 0, "mute": false}})");
    // A track without a mixer gets an empty mixer object rather than default values, and a track
    // without a color gets the text "0".
    EXPECT_EQ (juce::JSON::toString (bare["tracks"][0], true),
               R"({"name": "", "database": {"name": ""}, "dispColor": "0", "dispOrder": 0, "mixer": {}, )"
               R"("mainGroup": {"name": "main", "parameters": {}, "notes": []}, "groups": []})");

    const auto instrumental = QMRProjectFormat::convertDocument (
        parse (R"({"instrumental": {"filename": "a.wav", "offset": 1.5}, "mixer": {"gainInstrumentalDecibel": -6,
                   "instrumentalMuted": true}})"));
    // The root mixer's gainInstrumentalDecibel and instrumentalMuted feed the instTrack mixer, and
    // offset becomes timeOffset.
    EXPECT_EQ (juce::JSON::toString (instrumental["instTrack"], true),
               R"({"filename": "a.wav", "timeOffset": 1.5, "mixer": {"gainDecibel": -6, "mute": true}})");
}

TEST (QMRLoading, TheNativeReaderAddsItsRules)
{
    struct Case
    {
        const char* label;
        const char* text;
        std::function<void (const Project&)> check;
    };

    // Expects exactly one tempo mark and one measure mark, both at position 0, with the given
    // values.
    auto expectMarks = [] (const Project& p, double bpm, int numerator, int denominator) {
        ASSERT_EQ (p.timeAxis.getNumTempoMarks(), 1);
        EXPECT_EQ (p.timeAxis.getTempoMark (0)->position, 0);
        EXPECT_DOUBLE_EQ (p.timeAxis.getTempoMark (0)->bpm, bpm);
        ASSERT_EQ (p.timeAxis.getNumMeasureMarks(), 1);
        EXPECT_EQ (p.timeAxis.getMeasureMark (0)->position, 0);
        EXPECT_EQ (p.timeAxis.getMeasureMark (0)->numerator, numerator);
        EXPECT_EQ (p.timeAxis.getMeasureMark (0)->denominator, denominator);
    };

    // These cases show the native reader's defaults: a zero or missing tempo reads as 120 bpm, and
    // an empty or missing meter reads as 4/4.
    const Case cases[] = {
        { "a legacy meter", R"({"meter": [{"measure": 0, "beatPerMeasure": 3, "beatGranularity": 4}]})",
          [&] (const Project& p) { expectMarks (p, 120.0, 3, 4); } },
        { "an empty meter", R"({"meter": [{}]})", [&] (const Project& p) { expectMarks (p, 120.0, 4, 4); } },
        { "a zero tempo", R"({"tempo": [{"position": 0, "beatPerMinute": 0}]})",
          [&] (const Project& p) { expectMarks (p, 120.0, 4, 4); } },
        { "an empty root", "{}",
          [&] (const Project& p) {
              EXPECT_EQ (p.getNumTracks(), 0);
              expectMarks (p, 120.0, 4, 4);
          } },
        { "a database name", R"({"tracks": [{"name": "T", "dbName": "Alto", "mixer": {}, "parameters": {}}]})",
          [] (const Project& p) {
              ASSERT_EQ (p.getNumTracks(), 1);
              EXPECT_EQ (p.getTrack (0)->mainReference.database.name, "Alto");
          } },
        { "a note", R"({"tracks": [{"notes": [{"lyric": "la", "sublib": "soft", "dF0Left": 0.3, "onset": 0,
                        "duration": 705600000, "pitch": 62}]}]})",
          [] (const Project& p) {
              ASSERT_EQ (p.getNumTracks(), 1);
              ASSERT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
              const auto* note = p.getTrack (0)->mainGroup.getNote (0);
              EXPECT_EQ (note->lyrics, "la");
              EXPECT_EQ (note->pitch, 62);
              EXPECT_EQ (note->duration, quarter);
              EXPECT_EQ (note->attributes.exprGroup, "soft");
              EXPECT_EQ (note->attributes.dF0Left, 0.2f);
          } },
        { "a short curve and a non-array curve",
          R"({"tracks": [{"parameters": {"loudness": [0], "tension": "x", "gender": [0, 0.5]}}]})",
          [] (const Project& p) {
              ASSERT_EQ (p.getNumTracks(), 1);
              const auto& group = p.getTrack (0)->mainGroup;
              // Single-element and non-array curves load as empty curves, while [0, 0.5] gives one
              // committed point.
              EXPECT_TRUE (group.getParameter (ParameterType::loudness)->getCommittedPoints().empty());
              EXPECT_TRUE (group.getParameter (ParameterType::tension)->getCommittedPoints().empty());
              EXPECT_EQ (group.getParameter (ParameterType::gender)->getCommittedPoints().size(), 1u);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        QMRProjectFormat format;
        auto project = format.loadFromText (c.text, {});
        ASSERT_NE (project, nullptr) << format.errorMessage;
        // Loading from text never sets a file name on the project.
        EXPECT_TRUE (project->getFileName().isEmpty());
        c.check (*project);
    }
}

TEST (QMRLoading, FailuresSayWhy)
{
    const ScratchFolder scratch;
    const auto empty = scratch.write ("song.qmr", "");

    struct Case
    {
        const char* label;
        std::function<std::unique_ptr<Project> (QMRProjectFormat&)> load;
        juce::String message;
    };

    // An empty file, a missing file and a folder all give the open message, so an empty file is
    // refused before any parsing.
    const Case cases[] = {
        { "an empty file", [&] (QMRProjectFormat& f) { return f.load (empty); }, "Failed to open file 'song.qmr'." },
        { "a missing file", [&] (QMRProjectFormat& f) { return f.load (scratch.file ("gone.qmr")); },
          "Failed to open file 'gone.qmr'." },
        { "a folder", [&] (QMRProjectFormat& f) { return f.load (scratch.get()); },
          "Failed to open file '" + scratch.get().getFileName() + "'." },
        { "not JSON", [] (QMRProjectFormat& f) { return f.loadFromText ("not json", {}); }, "Failed to parse the QMR file." },
        { "an array root", [] (QMRProjectFormat& f) { return f.loadFromText ("[{}]", {}); }, "Failed to parse the QMR file." },
        { "a number root", [] (QMRProjectFormat& f) { return f.loadFromText ("42", {}); }, "Failed to parse the QMR file." },
        { "100,000 brackets",
          [] (QMRProjectFormat& f) { return f.loadFromText (juce::String::repeatedString ("[", 100000), {}); },
          "Failed to parse the QMR file." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        QMRProjectFormat format;
        EXPECT_EQ (c.load (format), nullptr);
        EXPECT_EQ (format.errorMessage, c.message);
    }
}

TEST (QMRLoading, TheNativeReadersRefusalIsPassedOn)
{
    // A converted legacy file never names a library group; a native value
    // that does, with an unknown UUID, fails in the native reader.
    QMRProjectFormat format;
    const auto native = parse (R"({"version": "100", "tracks": [{"name": "T", "groups": [{"name": "1234-abcd"}]}]})");
    // readConverted takes a value that is already in native shape, so it bypasses the conversion
    // stage.
    EXPECT_EQ (format.readConverted (native, {}), nullptr);
    EXPECT_EQ (format.errorMessage, "Note group '1234-abcd' is not found in the library.");
}

TEST (QMRLoading, SavingIsRefusedWithoutAWord)
{
    const ScratchFolder scratch;
    const auto target = scratch.file ("out.qmr");
    QMRProjectFormat format;
    Project project;

    // save returns false, creates no file and leaves errorMessage empty.
    EXPECT_FALSE (format.save (project, target));
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (format.errorMessage.isEmpty());
}

TEST (QMRLoading, EveryCorpusFileGivesItsResult)
{
    using Case = CorpusCase;

    // Used for rows whose expected result is a parse failure, where no project exists to check.
    const auto noCheck = [] (const Project&) {};
    const juce::String parseFailure = "Failed to parse the QMR file.";

    // Each row names a corpus file, the expected error message (empty means the load must succeed)
    // and a check on the loaded project.
    const Case cases[] = {
        { "minimal-full.qmr", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             const auto* lead = p.getTrack (0);
             EXPECT_EQ (lead->name, "Lead");
             EXPECT_EQ (lead->mainReference.database.name, "Alto");
             EXPECT_EQ (lead->displayColor, 0xffff8000u);
             EXPECT_DOUBLE_EQ (lead->mixer.gain, -2.0);
             EXPECT_TRUE (lead->mixer.mute);
             EXPECT_EQ (lead->mainGroup.getNumNotes(), 2);
             EXPECT_EQ (lead->mainGroup.getNote (1)->lyrics, "ra");
             EXPECT_FALSE (lead->mainGroup.getParameter (ParameterType::loudness)->getCommittedPoints().empty());
             EXPECT_DOUBLE_EQ (p.timeAxis.getTempoMark (0)->bpm, 90.0);
             EXPECT_EQ (p.timeAxis.getMeasureMark (0)->numerator, 3);

             const auto* instrumental = p.getTrack (1);
             // The instrumental part of the file loads as a second, instrumental track that
             // carries the instTrack mixer values.
             EXPECT_TRUE (instrumental->isInstrumental());
             EXPECT_DOUBLE_EQ (instrumental->mixer.gain, -6.0);
             EXPECT_TRUE (instrumental->mixer.mute);
             EXPECT_TRUE (p.getFileName().isEmpty());
         } },
        { "empty-root.qmr", {}, [] (const Project& p) { EXPECT_EQ (p.getNumTracks(), 0); } },
        { "meter-empty.qmr", {}, [] (const Project& p) {
             EXPECT_EQ (p.timeAxis.getMeasureMark (0)->numerator, 4);
             EXPECT_EQ (p.timeAxis.getMeasureMark (0)->denominator, 4);
         } },
        { "curves-voicing-loudness.qmr", {}, [] (const Project& p) { EXPECT_EQ (p.getNumTracks(), 2); } },
        { "curve-odd.qmr", {}, noCheck },
        { "curve-one-element.qmr", {}, [] (const Project& p) {
             EXPECT_TRUE (p.getTrack (0)->mainGroup.getParameter (ParameterType::loudness)->getCommittedPoints().empty());
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
         } },
        { "curve-not-array.qmr", {}, [] (const Project& p) {
             EXPECT_TRUE (p.getTrack (0)->mainGroup.getParameter (ParameterType::tension)->getCommittedPoints().empty());
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
         } },
        { "note-every-member.qmr", {}, [] (const Project& p) {
             // The two entries that are not objects are skipped.
             ASSERT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
             const auto* note = p.getTrack (0)->mainGroup.getNote (0);
             EXPECT_EQ (note->lyrics, "la");
             EXPECT_EQ (note->phonemes, "l a");
             EXPECT_EQ (note->attributes.exprGroup, "soft");
             EXPECT_EQ (note->attributes.dF0Left, 0.2f);
             EXPECT_EQ (note->attributes.dF0Right, 0.4f);
             EXPECT_EQ (note->attributes.fF0Vbr, 5.5f);
         } },
        { "track-without-mixer-parameters.qmr", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
             EXPECT_DOUBLE_EQ (p.getTrack (1)->mixer.gain, 0.0);
         } },
        { "two-voice-tracks.qmr", {}, [] (const Project& p) {
             ASSERT_EQ (p.getNumTracks(), 2);
             EXPECT_EQ (p.getTrack (0)->name, "Voice");
             // Two voice tracks in the file load as two tracks with distinct names, each keeping
             // its own note.
             EXPECT_EQ (p.getTrack (1)->name, "Voice 1");
             ASSERT_EQ (p.getTrack (0)->mainGroup.getNumNotes(), 1);
             ASSERT_EQ (p.getTrack (1)->mainGroup.getNumNotes(), 1);
             EXPECT_EQ (p.getTrack (0)->mainGroup.getNote (0)->lyrics, "a");
             EXPECT_EQ (p.getTrack (1)->mainGroup.getNote (0)->lyrics, "b");
         } },
        { "root-number.qmr", parseFailure, noCheck },
        { "root-array.qmr", parseFailure, noCheck },
        { "root-string.qmr", parseFailure, noCheck },
        { "not-json.qmr", parseFailure, noCheck },
        { "huge-time.qmr", {}, [] (const Project& p) {
             const auto& points = p.getTrack (0)->mainGroup.getParameter (ParameterType::pitchDelta)->getCommittedPoints();
             ASSERT_FALSE (points.empty());
             // Out-of-range times clamp to the blick limit on both sides, so the first and last
             // committed points sit exactly at -blickLimit and blickLimit.
             EXPECT_EQ (points.begin()->first, -FormatValues::blickLimit);
             EXPECT_EQ (points.rbegin()->first, FormatValues::blickLimit);
         } },
    };

    // Every seed of the fuzz corpus has its row here.
    replayCorpus<QMRProjectFormat> (corpus, cases);
}
} // namespace
