/*
 * Checks how the project format writes its JSON text: the exact minimal file, which note
 * attributes appear, how colours, tempos and voice values are printed, ASCII escaping of lyrics,
 * golden-file comparisons and a full save-and-load round trip. Tests build a project with
 * makeEmptyProject or makeFullProject. They then call toText for the in-memory text, or set a file
 * name and call saveProject to check the bytes on disk. The round-trip test saves with one
 * MPJProjectFormat and loads with a fresh one, then compares every field through the expectSame
 * helpers, which use sameBits so floats must match bit for bit.
 */
#include "TestProjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Builds an empty project holding one track named "T" with a single note, and lets the caller set
// that note's fields before it is inserted. It returns the one-line text of the whole project, so
// each case sees only the effect of its own edit.
juce::String noteText (const std::function<void (Note&)>& edit)
{
    MPJProjectFormat format;
    auto project = makeEmptyProject();
    auto track = Track::createInProject (*project);
    track->name = "T";
    auto* note = new Note (&track->mainGroup);
    edit (*note);
    track->mainGroup.getNoteList().insertNote (note);
    project->addTrack (std::move (track), -1, false);
    return format.toText (*project);
}

TEST (MPJWriter, EmptyProjectIsExactlyTheMinimalDocument)
{
    ScratchFolder scratch;
    auto project = makeEmptyProject();
    // saveProject writes to the file name stored in the project, so the name is set before saving.
    project->setFileName (scratch.file ("empty.mpj").getFullPathName());

    MPJProjectFormat format;
    ASSERT_TRUE (format.saveProject (*project)) << format.errorMessage;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (scratch.file ("empty.mpj").loadFileAsData (bytes));
    const std::string expected = R"({"version": 113, "time": {"meter": [], "tempo": []}, "library": [], "tracks": [], )"
                                 R"("renderConfig": {"destination": "./", "filename": "untitled", "numChannels": 1, )"
                                 R"("aspirationFormat": "noAspiration", "bitDepth": 16, "sampleRate": 44100, "exportMixDown": true}})";
    // The file holds the expected text plus exactly one more byte, which the last check requires
    // to be a zero terminator.
    ASSERT_EQ (bytes.getSize(), expected.size() + 1);
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), expected.size()), expected);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[expected.size()], 0);
}

TEST (MPJWriter, MembersWrittenOnlyWhenSet)
{
    struct Case
    {
        const char* label;
        std::function<void (Note&)> edit;
        const char* expected;
    };

    // Each case edits one note, and the expected fragment closes the attribute object, so it also
    // proves no other attribute was written. Floats are widened to double before printing, which
    // is why 0.1f appears as 0.1000000014901161 while 2.0f stays 2.0.
    const Case cases[] = {
        { "nothing set", [] (Note&) {}, R"("attributes": {}})" },
        { "one float", [] (Note& n) { n.attributes.tF0Offset = 0.1f; }, R"("attributes": {"tF0Offset": 0.1000000014901161}})" },
        { "lists and group", [] (Note& n) {
             n.attributes.dur = { 0.07f, 2.0f };
             n.attributes.alt = { 1 };
             n.attributes.exprGroup = "g";
         },
          R"("attributes": {"dur": [0.07000000029802322, 2.0], "alt": [1], "exprGroup": "g"}})" },
    };

    // On failure noteText runs a second time, only to print the whole text beside the label.
    for (const auto& c : cases)
        EXPECT_TRUE (noteText (c.edit).contains (c.expected)) << c.label << ": " << noteText (c.edit);
}

TEST (MPJWriter, VoiceColourAndNumbers)
{
    MPJProjectFormat format;
    auto project = makeEmptyProject();
    project->timeAxis.addTempoMark (false, { 0, 120.0 });
    auto track = Track::createInProject (*project);
    track->name = "T";
    // The colour is written as hex digits inside a string, here ff00ff00.
    track->displayColor = 0xff00ff00;
    track->mainReference.voice.paramTension = 0.5f;
    project->addTrack (std::move (track), -1, false);

    const auto text = format.toText (*project);
    EXPECT_TRUE (text.contains (R"("voice": {"paramTension": 0.5})")) << text;
    EXPECT_TRUE (text.contains (R"("dispColor": "ff00ff00")")) << text;
    EXPECT_TRUE (text.contains (R"("tempo": [{"position": 0, "bpm": 120.0}])")) << text;
}

TEST (MPJWriter, JapaneseLyricsAreEscapedToPureAscii)
{
    ScratchFolder scratch;
    auto project = makeFullProject();
    // Sets the first note's lyrics to non-ASCII text given as UTF-8 bytes; the checks below
    // require the saved file to contain none of those bytes.
    project->getTrack (0)->mainGroup.getNote (0)->lyrics = juce::String::fromUTF8 ("\xe3\x81\x82\xe3\x81\x84 \xf0\x9f\x8e\xb5");
    project->setFileName (scratch.file ("take1.mpj").getFullPathName());

    MPJProjectFormat format;
    ASSERT_TRUE (format.saveProject (*project));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (scratch.file ("take1.mpj").loadFileAsData (bytes));
    const auto* data = static_cast<const unsigned char*> (bytes.getData());

    // Every byte except the last must be printable ASCII, 32 through 126; the last byte is the
    // zero terminator checked next.
    for (size_t i = 0; i + 1 < bytes.getSize(); ++i)
        ASSERT_TRUE (data[i] >= 32 && data[i] <= 126) << "byte " << i;

    EXPECT_EQ (data[bytes.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()));
    EXPECT_TRUE (text.contains (R"("lyrics": "\u3042\u3044 \ud83c\udfb5")")) << text;
}

/** The golden text; with ATELIER_UPDATE_GOLDEN set, the text is written as the new golden file. */
juce::String readGolden (const char* name, const juce::String& text)
{
    const auto file = juce::File (FORMATS_GOLDEN_DIR).getChildFile (name);

    // When the variable is set, the current text overwrites the golden file before it is read
    // back, so the comparison passes and the new file is left in place; it is written without
    // Unicode header bytes.
    if (std::getenv ("ATELIER_UPDATE_GOLDEN") != nullptr)
        file.replaceWithText (text, false, false, nullptr);

    return file.loadFileAsString();
}

// The text of saved files comes from the framework's JSON writer; these
// catch an upgrade that changes any byte of it.
TEST (MPJWriter, FullProjectMatchesTheGoldenText)
{
    // The same project is compared twice: once as the default one-line text and once with
    // prettyPrint, each against its own golden file.
    auto project = makeFullProject();
    MPJProjectFormat oneLine;
    const auto line = oneLine.toText (*project);
    EXPECT_EQ (line, readGolden ("full.mpj", line));

    MPJProjectFormat indented;
    indented.prettyPrint = true;
    const auto text = indented.toText (*project);
    EXPECT_EQ (text, readGolden ("full-indented.json", text));
}

TEST (MPJWriter, DoublesPrintAsTheFrameworkPrintsThem)
{
    struct Case
    {
        double value;
        const char* text;
    };

    // Each value is printed by the framework's JSON writer inside a one-element array. This pins
    // its exact forms: a trailing .0 on whole numbers, exponent notation for 1e6 and 1e-5 but
    // plain digits for 1.5e-5, and null for infinity.
    const Case cases[] = {
        { 0.0, "0.0" },
        { (double) 0.1f, "0.1000000014901161" },
        { (double) 0.07f, "0.07000000029802322" },
        { 120.0, "120.0" },
        { -48.0, "-48.0" },
        { 1e6, "1.0e6" },
        { 1e-5, "1.0e-5" },
        { 1.5e-5, "0.000015" },
        { std::numeric_limits<double>::infinity(), "null" },
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::var> array { c.value };
        // Passing true asks for the array on one line, so the only text around the number is the
        // two brackets.
        EXPECT_EQ (juce::JSON::toString (array, true), juce::String ("[") + c.text + "]") << c.text;
    }
}

// Compares raw bits instead of values, so a NaN matches an identical NaN and 0.0f does not match
// -0.0f; == would get both of these cases wrong.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Compares two groups by name, UUID, each note field by field in index order, and every parameter
// curve's interpolation and committed points. The ASSERT on note count returns only from this
// helper, so the calling test still runs its later checks.
void expectSameGroup (const NoteGroup& a, const NoteGroup& b)
{
    EXPECT_EQ (a.getName(), b.getName());
    EXPECT_EQ (a.getUUID(), b.getUUID());
    ASSERT_EQ (a.getNumNotes(), b.getNumNotes());

    for (int i = 0; i < a.getNumNotes(); ++i)
    {
        const auto *x = a.getNote (i), *y = b.getNote (i);
        EXPECT_EQ (x->onset, y->onset);
        EXPECT_EQ (x->duration, y->duration);
        EXPECT_EQ (x->lyrics, y->lyrics);
        EXPECT_EQ (x->phonemes, y->phonemes);
        EXPECT_EQ (x->pitch, y->pitch);

        // Float attributes are read by index through getFloat and compared bitwise, so an unset
        // attribute must also come back with the same bits.
        for (int f = 0; f < NoteAttributes::numFloats; ++f)
            EXPECT_TRUE (sameBits (x->attributes.getFloat (f), y->attributes.getFloat (f))) << f;

        EXPECT_EQ (x->attributes.dur, y->attributes.dur);
        EXPECT_EQ (x->attributes.alt, y->attributes.alt);
        EXPECT_EQ (x->attributes.exprGroup, y->attributes.exprGroup);
    }

    for (int type = 0; type < ParameterType::count; ++type)
    {
        EXPECT_EQ (a.getParameter (type)->getInterpolationMethod(), b.getParameter (type)->getInterpolationMethod());
        EXPECT_EQ (a.getParameter (type)->getCommittedPoints(), b.getParameter (type)->getCommittedPoints());
    }
}

// Compares every stored field of two references, with voice values compared by bits; whether the
// target resolves correctly is checked separately by the caller.
void expectSameReference (const NoteGroupReference& a, const NoteGroupReference& b)
{
    EXPECT_EQ (a.targetUuid, b.targetUuid);
    EXPECT_EQ (a.timeOffset, b.timeOffset);
    EXPECT_EQ (a.pitchOffset, b.pitchOffset);
    EXPECT_EQ (a.isInstrumental, b.isInstrumental);
    EXPECT_EQ (a.database, b.database);
    EXPECT_EQ (a.audioPath, b.audioPath);
    EXPECT_EQ (a.audioDuration, b.audioDuration);
    EXPECT_EQ (a.dictionary, b.dictionary);

    for (int i = 0; i < VoiceInfo::numValues; ++i)
        EXPECT_TRUE (sameBits (a.voice.getValue (i), b.voice.getValue (i))) << i;
}

TEST (MPJWriter, RoundTripKeepsEveryValue)
{
    ScratchFolder scratch;
    auto original = makeFullProject();
    original->setFileName (scratch.file ("take1.mpj").getFullPathName());

    MPJProjectFormat writer;
    ASSERT_TRUE (writer.saveProject (*original));

    MPJProjectFormat reader;
    // A fresh format object loads the file, so no state from the writer can carry over.
    auto copy = reader.load (scratch.file ("take1.mpj"));
    ASSERT_NE (copy, nullptr) << reader.errorMessage;

    ASSERT_EQ (copy->timeAxis.getNumTempoMarks(), original->timeAxis.getNumTempoMarks());
    for (int i = 0; i < copy->timeAxis.getNumTempoMarks(); ++i)
    {
        EXPECT_EQ (copy->timeAxis.getTempoMark (i)->position, original->timeAxis.getTempoMark (i)->position);
        EXPECT_EQ (copy->timeAxis.getTempoMark (i)->bpm, original->timeAxis.getTempoMark (i)->bpm);
    }

    ASSERT_EQ (copy->timeAxis.getNumMeasureMarks(), original->timeAxis.getNumMeasureMarks());
    for (int i = 0; i < copy->timeAxis.getNumMeasureMarks(); ++i)
    {
        const auto *x = copy->timeAxis.getMeasureMark (i), *y = original->timeAxis.getMeasureMark (i);
        EXPECT_EQ (x->position, y->position);
        EXPECT_EQ (x->numerator, y->numerator);
        EXPECT_EQ (x->denominator, y->denominator);
        EXPECT_EQ (x->positionBlick, y->positionBlick);
    }

    ASSERT_EQ (copy->getNumNoteGroupsInLibrary(), original->getNumNoteGroupsInLibrary());
    for (int i = 0; i < copy->getNumNoteGroupsInLibrary(); ++i)
        expectSameGroup (*copy->getNoteGroup (i), *original->getNoteGroup (i));

    ASSERT_EQ (copy->getNumTracks(), original->getNumTracks());
    for (int i = 0; i < copy->getNumTracks(); ++i)
    {
        const auto *x = copy->getTrack (i), *y = original->getTrack (i);
        EXPECT_EQ (x->name, y->name);
        EXPECT_EQ (x->displayColor, y->displayColor);
        EXPECT_EQ (x->displayOrder, y->displayOrder);
        EXPECT_EQ (x->renderEnabled, y->renderEnabled);
        EXPECT_EQ (x->mixer.gain, y->mixer.gain);
        EXPECT_EQ (x->mixer.pan, y->mixer.pan);
        EXPECT_EQ (x->mixer.mute, y->mixer.mute);
        EXPECT_EQ (x->mixer.solo, y->mixer.solo);
        EXPECT_EQ (x->mixer.display, y->mixer.display);
        expectSameGroup (x->mainGroup, y->mainGroup);
        expectSameReference (x->mainReference, y->mainReference);
        ASSERT_EQ (x->getNumReferences(), y->getNumReferences());

        // References are taken by indices 1 through getNumReferences() inclusive; the main
        // reference was compared above.
        for (int r = 1; r <= x->getNumReferences(); ++r)
        {
            expectSameReference (*x->getGroupReference (r), *y->getGroupReference (r));
            // The copy's reference must resolve to the copy's own library group that has the
            // original's UUID, so targets are linked again after loading and not just stored as
            // UUIDs.
            EXPECT_EQ (x->getGroupReference (r)->getTarget(), copy->getNoteGroupByUUID (y->getGroupReference (r)->targetUuid));
        }
    }

    const auto &c = copy->renderConfiguration, &o = original->renderConfiguration;
    EXPECT_EQ (c.destination, o.destination);
    EXPECT_EQ (c.filename, o.filename);
    EXPECT_EQ (c.numChannels, o.numChannels);
    EXPECT_EQ (c.aspirationFormat, o.aspirationFormat);
    EXPECT_EQ (c.bitDepth, o.bitDepth);
    EXPECT_EQ (c.sampleRate, o.sampleRate);
    EXPECT_EQ (c.exportMixDown, o.exportMixDown);

    // Writing the copy gives the same text again.
    EXPECT_EQ (MPJProjectFormat().toText (*copy), MPJProjectFormat().toText (*original));
}
} // namespace

namespace
{
TEST (MPJWriter, PointsOfAnEditInProgressAreNotWritten)
{
    auto project = makeFullProject();
    // The pitchDelta curve of the first track has two committed points in the full project,
    // written as flat position, value pairs.
    auto* curve = project->getTrack (0)->mainGroup.getParameter (ParameterType::pitchDelta);
    MPJProjectFormat format;
    const auto before = format.toText (*project);

    ASSERT_TRUE (before.contains (R"("pitchDelta": {"mode": "cubic", "points": [0, 12.25, 2116800000, -0.5]})"));

    // The dragged point is neither at its origin nor at its new place.
    curve->beginEdit ({ 0 });
    // Moves the selected point by +1.0 in value and by a quarter of 705,600,000 in time: position
    // 0 becomes 176,400,000 and 12.25 becomes 13.25, as the last check shows.
    curve->moveEditedPoints (1.0f, 705600000 / 4);
    const auto during = format.toText (*project);
    // While the edit is open, only the untouched point is written.
    EXPECT_TRUE (during.contains (R"("pitchDelta": {"mode": "cubic", "points": [2116800000, -0.5]})")) << during;

    // finishEdit commits the moved point, so the text now holds it at its new place.
    curve->finishEdit();
    EXPECT_TRUE (format.toText (*project).contains (R"("pitchDelta": {"mode": "cubic", "points": [176400000, 13.25, 2116800000, -0.5]})"));
}
} // namespace

namespace
{
TEST (MPJWriter, ValuesWithoutANameOrDigitsWriteTheirFallback)
{
    auto project = makeEmptyProject();
    auto track = Track::createInProject (*project);
    track->name = "T";
    // The track is moved into the project, so a raw pointer is kept in order to change it
    // afterwards.
    auto* added = track.get();
    project->addTrack (std::move (track), -1, false);
    added->displayColor = 0;
    // 7 has no name as an aspiration format, so it is written as an empty string.
    project->renderConfiguration.aspirationFormat = 7;

    const auto text = MPJProjectFormat().toText (*project);
    // A zero colour is written as "0", with no padding to eight digits.
    EXPECT_TRUE (text.contains (R"("dispColor": "0")")) << text;
    EXPECT_TRUE (text.contains (R"("aspirationFormat": "")")) << text;

    added->displayColor = 0x0000ab0c;
    // Leading zero digits are dropped: 0x0000ab0c gives ab0c.
    EXPECT_TRUE (MPJProjectFormat().toText (*project).contains (R"("dispColor": "ab0c")"));
}
} // namespace
