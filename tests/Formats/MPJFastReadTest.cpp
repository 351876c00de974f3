// The fast reader must answer every text exactly as the framework's parser
// path does: the same project (compared through the written text) or the
// same failure and message.
#include "Formats/GuardedJson.h"
#include "Formats/MPJProjectFormat.h"
#include "Model/Project.h"
#include "TestProjects.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <vector>

namespace
{
// One route's result for a text: whether a project loaded, then either the written project or the
// error message, so that success and failure both compare as plain strings.
struct Answer
{
    bool loaded = false;
    juce::String text; ///< the written project, or the message
    // Set from lastReadWasFast on the fast route; always false for the variant route.
    bool fast = false;
};

// readText chooses its own route; lastReadWasFast afterwards tells whether the fast reader
// answered or the read fell back.
Answer readFast (const juce::String& text)
{
    MPJProjectFormat format;
    auto project = format.readText (text);
    return { project != nullptr, project != nullptr ? format.toText (*project) : format.errorMessage,
             format.lastReadWasFast };
}

// Reference route: the text is always parsed to a juce::var by GuardedJson::parse and handed to
// readProject, so the fast reader is never used.
Answer readThroughVariant (const juce::String& text)
{
    MPJProjectFormat format;
    auto project = format.readProject (GuardedJson::parse (text));
    return { project != nullptr, project != nullptr ? format.toText (*project) : format.errorMessage, false };
}

/** Fresh groups get random UUIDs; those the text did not give are blanked. */
juce::String withoutFreshUuids (const juce::String& written, const juce::String& source)
{
    // Matches lowercase hex UUIDs only; an uppercase one is left as it is.
    static const std::regex uuid ("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    const auto text = written.toStdString();
    std::string result;
    auto from = text.cbegin();

    for (std::sregex_iterator m (text.cbegin(), text.cend(), uuid), end; m != end; ++m)
    {
        result.append (from, (*m)[0].first);
        // A UUID found in the source text is kept, so ids read from the file must survive on both
        // routes. Any other UUID is made during the read and differs between runs, so it becomes
        // "fresh".
        result += source.contains ((*m).str()) ? (*m).str() : "fresh";
        from = (*m)[0].second;
    }

    // Appends the tail after the last match; with no match the whole text is copied.
    result.append (from, text.cend());
    return juce::String (result);
}

/** True when both paths agree; says where they differ otherwise. */
::testing::AssertionResult sameAnswer (const juce::String& text)
{
    auto fast = readFast (text);
    auto slow = readThroughVariant (text);

    if (fast.loaded)
        fast.text = withoutFreshUuids (fast.text, text);

    if (slow.loaded)
        slow.text = withoutFreshUuids (slow.text, text);

    if (fast.loaded == slow.loaded && fast.text == slow.text)
        return ::testing::AssertionSuccess();

    // Finds the first character where the texts differ and starts the excerpt 100 characters
    // earlier, so the failure shows context before the difference.
    int from = 0;

    while (from < fast.text.length() && fast.text[from] == slow.text[from])
        ++from;

    from = std::max (0, from - 100);
    return ::testing::AssertionFailure() << "text: " << text.substring (0, 300) << "\nfast (" << fast.loaded
                                         << "): " << fast.text.substring (from, from + 300) << "\nvariant ("
                                         << slow.loaded << "): " << slow.text.substring (from, from + 300);
}

// Seeds are every file in the directories named by MPJ_CORPUS_DIR and FORMATS_GOLDEN_DIR, plus the
// text written for makeFullProject's project. A file that readFile cannot read gives empty text,
// which is still a case.
std::vector<juce::String> corpus()
{
    std::vector<juce::String> texts;

    for (const auto* dir : { MPJ_CORPUS_DIR, FORMATS_GOLDEN_DIR })
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (dir), false, "*"))
            texts.push_back (GuardedJson::readFile (entry.getFile()));

    MPJProjectFormat format;
    texts.push_back (format.toText (*makeFullProject()));
    return texts;
}

/** Small edits of the kind that change what a JSON text means: bytes
    replaced, dropped or doubled, tokens put in, spans repeated. */
juce::String mutate (const juce::String& text, std::mt19937& rng)
{
    static const char* const tokens[] = { "\"", "{", "}", "[", "]", ",", ":",
                                          "-", "0", "1e309", "1e-320", "-0", "null", "true",
                                          "\"\":1,", "\\u0000", "\\ud800", "\\u00e9", "2147483648", "'", " ",
                                          "\t", "\x01", "12345678901234567890", "0.1234567890123456789",
                                          "\"name\":\"x\",", "\"onset\":5,", "\"version\":100," };
    std::string bytes = text.toStdString();
    // Makes one to four edits per text; an emptied text stops further edits.
    const int edits = 1 + (int) (rng() % 4);

    for (int e = 0; e < edits && ! bytes.empty(); ++e)
    {
        const auto at = (size_t) (rng() % bytes.size());

        switch (rng() % 5)
        {
            case 0:
                // Modulo 128 keeps the replacement an ASCII byte, control characters included.
                bytes[at] = (char) (rng() % 128);
                break;
            case 1:
                // Drops one to eight bytes; std::string::erase stops at the end when fewer remain.
                bytes.erase (at, 1 + rng() % 8);
                break;
            case 2:
                bytes.insert (at, tokens[rng() % std::size (tokens)]);
                break;
            case 3:
            {
                // The span is cut to the bytes left after at, so substr stays in range. The copy
                // is inserted in front of itself, doubling that span.
                const auto length = std::min<size_t> (bytes.size() - at, 1 + rng() % 40);
                bytes.insert (at, bytes.substr (at, length));
                break;
            }
            default:
                // Replaces a byte with a character that can appear in a number, to bend numeric
                // tokens.
                bytes[at] = "0123456789.eE-+"[rng() % 15];
                break;
        }
    }

    // Edits can split a multi-byte sequence of the seed, so these bytes need not be valid UTF-8.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace

TEST (MPJFastRead, CorpusFilesGiveTheSameAnswer)
{
    for (const auto& text : corpus())
        EXPECT_TRUE (sameAnswer (text));
}

// Holds meter, tempo, a library group, a main group with a pitchDelta parameter and a group
// reference. It must agree with the variant route and also stay on the fast route.
TEST (MPJFastRead, PlainProjectsAreReadFast)
{
    const juce::String text = R"({"version": 113, "time": {"meter": [{"index": 0, "numerator": 3, "denominator": 4}],)"
                              R"( "tempo": [{"position": 0, "bpm": 96.5}]}, "library": [{"name": "g", "uuid": "u1",)"
                              R"( "notes": [{"onset": 0, "duration": 705600000, "lyrics": "あ", "pitch": 60}]}],)"
                              R"( "tracks": [{"name": "T", "mainGroup": {"name": "main", "uuid": "u2", "parameters":)"
                              R"( {"pitchDelta": {"mode": "cubic", "points": [0, 0.5, 100, -0.00001499999962106813]}},)"
                              R"( "notes": [{"onset": 5, "duration": 7, "lyrics": "la", "attributes": {"dur": [1, 0.5]}}]},)"
                              R"( "groups": [{"groupID": "u1", "blickOffset": 10}]}]})";
    EXPECT_TRUE (sameAnswer (text));

    const auto answer = readFast (text);
    EXPECT_TRUE (answer.loaded);
    EXPECT_TRUE (answer.fast);
}

TEST (MPJFastRead, TextsTheFastParserTakesDifferentlyGoThroughTheFramework)
{
    struct Case
    {
        const char* text;
        bool fast;
    };

    // fast says which route readText is expected to take; every row must give the same answer as
    // the variant route either way.
    const Case cases[] = {
        { R"({"tracks": [{"name": "A", "name": "B", "dispOrder": 2}]})", false }, // repeated key
        { R"({"tracks": [{"name": "A", "": 1}]})", false },                       // empty key
        { R"({"tracks": [{"name": "A\u0000B"}]})", false },
        { R"({"tracks": [{"name": "\ud83d\ude00"}]})", false },
        { R"({"tracks": [{"name": "\u00e9\n\"\/"}]})", true },
        { R"({"renderConfig": {"sampleRate": 12345678901234567890.5}})", false },
        { R"({"instTrack": {"filename": "a.wav", "timeOffset": 1e-320}})", false },
        { R"({"instTrack": {"filename": "a.wav", "timeOffset": 0.12345678901234567}})", true },
        // Digits past the 18th are dropped, not rounded, by the framework.
        { R"({"instTrack": {"filename": "a.wav", "timeOffset": 0.00001499999962106813999}})", true },
        { R"({"instTrack": {"filename": "a.wav", "timeOffset": 123456789012345678999.0e-10}})", false },
        { R"({"instTrack": {"filename": "a.wav", "timeOffset": 1234567890123456789.99e-10}})", true },
        { R"({"tracks": [{"dispOrder": 1234567890123456789}]})", true },
        { R"({"instTrack": {"filename": "a.wav", "timeOffset": -0}})", true },
        { R"({"instTrack": {"filename": "a.wav", "timeOffset": -0.0}})", true },
        { R"({"tracks": [{"dispOrder": 2147483648}, {"dispOrder": -2147483648}]})", true },
        { R"({'tracks': []})", false },
        { R"({"tracks": []} trailing)", false },
        { "{\"tracks\": [{\"name\": \"a\tb\"}]}", false }, // raw control character
        { R"({"tracks": [{"dispOrder": - 5}]})", false },
        { R"([{"tracks": []}])", false },
        { R"({"version": 999})", false },
        { R"({"library": 5})", false },
        { R"({"time": {"tempo": [5, {"bpm": 90}]}})", false }, // loads, with a message
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_TRUE (sameAnswer (c.text));
        const auto fast = readFast (c.text);
        EXPECT_EQ (fast.fast, c.fast);

        // Loading a file lets go of the text once parsed and reads the
        // file again when it falls back: the answer must not change.
        ScratchFolder scratch;
        MPJProjectFormat format;
        // Loading from a file must reach the same outcome and take the same route as reading the
        // text directly.
        const auto project = loadText (format, scratch, c.text);
        ASSERT_EQ (project != nullptr, fast.loaded);
        EXPECT_EQ (format.lastReadWasFast, c.fast);

        // UUIDs are blanked on both sides, since each load makes its own.
        if (project != nullptr)
            EXPECT_EQ (withoutFreshUuids (format.toText (*project), c.text), withoutFreshUuids (fast.text, c.text));
        else
            EXPECT_EQ (format.errorMessage, fast.text);
    }
}

TEST (MPJFastRead, MutatedFilesGiveTheSameAnswer)
{
    // A fixed seed makes a failing mutation number repeatable.
    std::mt19937 rng (46);
    const auto seeds = corpus();

    for (int i = 0; i < 4000; ++i)
    {
        // Cycles through the seeds in order, so each seed is mutated about 4000 / seeds.size()
        // times, each time with fresh random edits.
        const auto text = mutate (seeds[(size_t) i % seeds.size()], rng);
        ASSERT_TRUE (sameAnswer (text)) << "mutation " << i;
    }
}
