/*
 * Tests the phoneme converter pool and its converters against fixture data written into a scratch
 * folder. The tests cover pool lookups and retries, phrase text with byte offsets, unit counting,
 * and how pronunciation units are spread over notes for English and Japanese lyrics. Each test
 * gets a fresh fixture whose SetUp writes the English and Japanese tables before any converter is
 * requested, and some tests add or remove tables afterwards. describe flattens convertNotes output
 * into one string per note, so expectations can be written as plain text.
 */
#include "Lyrics/PhonemeConverter.h"
#include "LyricsTestSupport.h"

#include <clf/environment.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each constant is built with fromUTF8 from three escaped bytes, so each one takes three bytes in
// a phrase; that is why the Japanese offsets below step by 3.
const juce::String A = juce::String::fromUTF8 ("\xE3\x81\x82"), KA = juce::String::fromUTF8 ("\xE3\x81\x8B"),
                   RA = juce::String::fromUTF8 ("\xE3\x82\x89"), O = juce::String::fromUTF8 ("\xE3\x81\x8A"),
                   KE = juce::String::fromUTF8 ("\xE3\x81\x91"), I = juce::String::fromUTF8 ("\xE3\x81\x84"),
                   NICHI = juce::String::fromUTF8 ("\xE6\x97\xA5");

// Converts each narrow literal with fromUTF8, in order, so lists of lyrics can be written inline
// in the case tables.
juce::StringArray texts (std::initializer_list<const char*> list)
{
    juce::StringArray result;
    for (auto* s : list)
        result.add (juce::String::fromUTF8 (s));
    return result;
}

// Units of a note as "ph on|ph on"; one string per note.
std::vector<std::string> describe (const juce::Array<PronunciationSet>& sets)
{
    std::vector<std::string> notes;
    for (const auto& set : sets)
    {
        juce::StringArray units;
        for (const auto& unit : set.words)
            units.add (unit.phonemes.joinIntoString (" "));
        // A set with no words joins to an empty string, which is how notes that receive no units
        // show up as "" in the expectations.
        notes.push_back (units.joinIntoString ("|").toStdString());
    }
    return notes;
}

class PhonemeConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clf::set_data_dir ("");
        // Writes the fixture tables the converters load; later tests add more through absent,
        // table or multidict after SetUp has run.
        data.english();
        data.japanese();
    }

    ScratchFolder scratch;
    // data takes scratch by reference, so scratch must stay declared above it and be constructed
    // first.
    FixtureData data { scratch };
    PhonemeConverterPool pool;
};

// Keeps every logged message in lines; juce holds only a pointer to the current logger, so the
// test sets it back to nullptr before this local object is destroyed.
class RecordingLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

// A converter is cached per exact language and phoneme-set pair: the same pointer comes back on a
// second request, and the lookup is case sensitive in both halves.
TEST_F (PhonemeConverterTest, PoolKeepsOneConverterPerExactPair)
{
    auto* english = pool.getConverter ("english", "arpabet");
    ASSERT_NE (english, nullptr);
    EXPECT_TRUE (english->isUsable());
    EXPECT_EQ (pool.getConverter ("english", "arpabet"), english);
    EXPECT_TRUE (english->getEnvironment()->options.empty());

    // Case matters: "English" is another, unknown, language.
    EXPECT_EQ (pool.getConverter ("English", "arpabet"), nullptr);
    EXPECT_EQ (pool.getConverter ("english", "ARPABET"), nullptr);

    auto* japanese = pool.getConverter ("japanese", "romaji");
    ASSERT_NE (japanese, nullptr);
    const auto& env = *japanese->getEnvironment();
    EXPECT_EQ (env.get_option ("isolate_cl_syllable", "unset"), "true");
    EXPECT_EQ (env.get_option ("resolve_ei_to_ee", "unset"), "false");
    EXPECT_EQ (env.get_option ("resolve_ou_to_oo", "unset"), "false");
    // Exactly three options, so the Japanese environment sets nothing beyond the three checked
    // above.
    EXPECT_EQ (env.options.size(), 3u);
}

// A failed load is not cached, so every request retries it, but the warning for a given pair is
// logged only once.
TEST_F (PhonemeConverterTest, PoolTriesAgainOnEveryRequestAndWarnsOncePerPair)
{
    RecordingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    EXPECT_EQ (pool.getConverter ("klingon", "x"), nullptr);
    EXPECT_EQ (pool.getConverter ("klingon", "x"), nullptr);

    // Missing phone list first, then the data arrives: the next request succeeds.
    data.absent ("mandarin-xsampa-phonemes");
    EXPECT_EQ (pool.getConverter ("mandarin", "xsampa"), nullptr);
    data.table ("mandarin-xsampa-phonemes", "a vowel\n");
    auto* mandarin = pool.getConverter ("mandarin", "xsampa");
    ASSERT_NE (mandarin, nullptr);
    EXPECT_TRUE (mandarin->isUsable());

    juce::Logger::setCurrentLogger (nullptr);
    // Two lines in all: one for klingon despite two failures, and one for the failed mandarin
    // load; the successful load adds none.
    ASSERT_EQ (logger.lines.size(), 2) << logger.lines.joinIntoString ("\n");
    EXPECT_TRUE (logger.lines[0].startsWith ("WARNING: "));
    EXPECT_TRUE (logger.lines[0].contains ("klingon"));
    EXPECT_TRUE (logger.lines[1].contains ("mandarin"));
    EXPECT_TRUE (logger.lines[1].contains ("mandarin-xsampa-phonemes"));
}

TEST_F (PhonemeConverterTest, BuildPhraseTextJoinsLyricsAndRecordsByteOffsets)
{
    struct Case
    {
        const char* language;
        juce::StringArray lyrics;
        const char* phrase;
        std::vector<int> offsets;
    };
    const Case cases[] = {
        { "english", texts ({ "hello", "world" }), "hello world", { 0, 6 } },
        { "english", texts ({ "hello", "+" }), "hello", { 0, 6 } },
        { "english", texts ({ "hello", "-", "world" }), "hello world", { 0, 6, 6 } },
        { "english", texts ({ ".k a", "world" }), "a world", { 0, 2 } },
        { "english", texts ({ "hello", ".k a" }), "hello a", { 0, 6 } },
        { "english", texts ({ "", "hello" }), " hello", { 0, 1 } },
        { "japanese", { A, KA, RA }, "\xE3\x81\x82\xE3\x81\x8B\xE3\x82\x89", { 0, 3, 6 } },
        { "japanese", { A, "la", I }, "\xE3\x81\x82 la \xE3\x81\x84", { 0, 4, 7 } },
        { "japanese", { A, ".a", "+", I }, "\xE3\x81\x82 a \xE3\x81\x84", { 0, 4, 6, 6 } },
        { "japanese", {}, "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.phrase);
        // English cases use arpabet, and every other language here uses romaji.
        auto* converter = pool.getConverter (c.language, c.language == juce::String ("english") ? "arpabet" : "romaji");
        ASSERT_NE (converter, nullptr);
        // Starts with a stale 99, so the expected lists prove that buildPhraseText replaces the
        // array rather than appending; the empty Japanese case must leave it empty.
        juce::Array<int> offsets { 99 };
        EXPECT_EQ (converter->buildPhraseText (c.lyrics, offsets).toStdString(), c.phrase);
        EXPECT_EQ (std::vector<int> (offsets.begin(), offsets.end()), c.offsets);
    }
}

// Markers and empty lyrics count zero and breath keys count one. The explicit form of hello counts
// the same two units as the word, and -1 means the word could not be pronounced.
TEST_F (PhonemeConverterTest, CountUnitsOfMarkersBreathsExplicitPhonemesAndWords)
{
    auto* english = pool.getConverter ("english", "arpabet");
    ASSERT_NE (english, nullptr);
    const std::pair<const char*, int> cases[] = {
        { "+", 0 },
        { "-", 0 },
        { "", 0 },
        { "br1", 1 },
        { "brl9", 1 },
        { ".hh ah l ow", 2 },
        { "hello", 2 },
        { "world", 1 },
        { "unknownword", -1 }, // no model to pronounce it
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ (english->countUnits (text), count) << text;
}

// convertNotes returns one set per lyric. A word with more units than notes keeps the surplus on
// its own note, as "hello" holds both its units when "world" follows.
TEST_F (PhonemeConverterTest, ConvertNotesDistributesUnitsOverNotes)
{
    auto* english = pool.getConverter ("english", "arpabet");
    ASSERT_NE (english, nullptr);
    struct Case
    {
        juce::StringArray lyrics;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        { texts ({ "hello", "world" }), { "hh ah|l ow", "w er l d" } },
        // A "+" note takes the next unit of the running word.
        { texts ({ "hello", "+" }), { "hh ah", "l ow" } },
        // A "-" note takes none, and the word's note keeps only one.
        { texts ({ "hello", "-" }), { "hh ah", "" } },
        // An ordinary note after "+" starts its own word.
        { texts ({ "hello", "+", "world" }), { "hh ah", "l ow", "w er l d" } },
        // An empty note stops the word: nothing flows into or across it.
        { texts ({ "hello", "", "+" }), { "hh ah|l ow", "", "" } },
        // Explicit phonemes replace the placeholder's units.
        { texts ({ ".k aa", "world" }), { "k aa", "w er l d" } },
        { texts ({ "saw", ".t aa k s" }), { "s aa", "t aa k s" } },
        { texts ({ ".hh ah l ow", "+" }), { "hh ah", "l ow" } },
        // Breaths are their own phoneme.
        { texts ({ "br1", "hello" }), { "br1", "hh ah|l ow" } },
        { texts ({ "talk", "brl2" }), { "t aa k", "brl2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lyrics.joinIntoString (","));
        const auto sets = english->convertNotes (c.lyrics);
        // Checked with ASSERT because describe would otherwise compare lists of different lengths
        // and hide which note went missing.
        ASSERT_EQ (sets.size(), c.lyrics.size());
        EXPECT_EQ (describe (sets), c.notes);
    }
}

TEST_F (PhonemeConverterTest, ConvertNotesRewritesBreathKeysOnly)
{
    auto* english = pool.getConverter ("english", "arpabet");
    ASSERT_NE (english, nullptr);
    // Only "br" or "brl" followed by a digit from 1 to 9, plus anything after it, becomes a dotted
    // breath key. "br", "br0", "bra", "brl" and "brl0" stay ordinary lyrics.
    const std::pair<const char*, const char*> cases[] = {
        { "br1", ".br1" },
        { "brl2", ".brl2" },
        { "br9x", ".br9x" },
        { "br", "br" },
        { "br0", "br0" },
        { "bra", "bra" },
        { "brl", "brl" },
        { "brl0", "brl0" },
    };
    for (const auto& [text, key] : cases)
    {
        // Each lyric sits beside a word the environment knows; unknown
        // ordinary lyrics make the whole phrase fail, as tested below.
        const auto sets = english->convertNotes (texts ({ "hello", text }));
        // A leading dot in the expected key marks the cases that must be rewritten; all other
        // cases must make the whole phrase fail.
        if (juce::String (key).startsWithChar ('.'))
        {
            ASSERT_EQ (sets.size(), 2) << text;
            EXPECT_EQ (sets[1].key, juce::String (key));
        }
        else
        {
            EXPECT_TRUE (sets.isEmpty()) << text << " should have stayed a lyric";
        }
    }
}

TEST_F (PhonemeConverterTest, PhraseThatCannotBeSegmentedGivesNoSets)
{
    auto* english = pool.getConverter ("english", "arpabet");
    ASSERT_NE (english, nullptr);
    // A single unpronounceable lyric empties the whole result instead of leaving one note blank.
    EXPECT_TRUE (english->convertNotes (texts ({ "hello", "unknownword" })).isEmpty());
    // Explicit phonemes alone never need the model.
    EXPECT_EQ (describe (english->convertNotes (texts ({ ".k aa" }))), std::vector<std::string> { "k aa" });
}

TEST_F (PhonemeConverterTest, JapaneseKanjiLyricExpectsOneUnit)
{
    auto* japanese = pool.getConverter ("japanese", "romaji");
    ASSERT_NE (japanese, nullptr);
    const auto hon = juce::String::fromUTF8 ("\xE6\x9C\xAC");
    // Adds a dictionary entry for the two-character word, so the converter can read it as one word
    // spread over both notes.
    data.multidict ("edict", (NICHI + hon + " " + juce::String::fromUTF8 ("\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93") + "\n").toStdString(), 0);
    // One word over two kanji notes: the first keeps one unit, the rest run on.
    EXPECT_EQ (describe (japanese->convertNotes ({ NICHI, hon })), (std::vector<std::string> { "n i", "h o|N" }));
}

TEST_F (PhonemeConverterTest, JapaneseKanaOnNotesShareOneWord)
{
    auto* japanese = pool.getConverter ("japanese", "romaji");
    ASSERT_NE (japanese, nullptr);
    struct Case
    {
        juce::StringArray lyrics;
        std::vector<std::string> notes;
    };
    // Each kana on its own note gets its own syllable. A two-character lyric followed by "+" gives
    // its second syllable to the "+" note.
    const Case cases[] = {
        { { KA, RA, O, KE }, { "k a", "r a", "o", "k e" } },
        // The splitter here never cuts, so the "+" takes the second kana's
        // syllable and the last note, inside the same word, gets none.
        { { KA, "+", RA }, { "k a", "r a", "" } },
        { { KA + RA, "+" }, { "k a", "r a" } },
        { { KA, ".k e" }, { "k a", "k e" } },
    };
    for (const auto& c : cases)
    {
        // Traces the failing case by its lyrics, joined with commas.
        SCOPED_TRACE (c.lyrics.joinIntoString (",").toStdString());
        EXPECT_EQ (describe (japanese->convertNotes (c.lyrics)), c.notes);
    }
}
