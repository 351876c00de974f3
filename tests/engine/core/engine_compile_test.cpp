/*
 * Exercises the compile stage: cutting a window out of the event queue, turning its events into
 * records that hold a phoneme list with one setting per phoneme, moving onset consonants into the
 * record before, consuming a compiled span from the queue, and sharing a record's duration among
 * its phonemes. Most compile tests run on compiling_engine, which adds a phoneme categorizer over
 * the Japanese test environment. The plain scripted_engine has no categorizer and shows the
 * all-silence fallback. The helpers build events and windows and flatten each record into a joined
 * phoneme string and a list of duration scales, so each case can be written as literals.
 */
#include "engine_test_engines.h"
#include "units/japanese_test_environment.h"

#include "tovek/phoneme_categorizer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <sstream>
#include <vector>

using engine_test::scripted_engine;
using tovek::compiled_event;
using tovek::event_kind;
using tovek::phoneme_event;
using tovek::phoneme_setting;

namespace {

// A base engine over the Japanese environment with a voice-only breath.
class compiling_engine : public scripted_engine {
public:
    // The categorizer is built from language, so language is assigned before the emplace. The "br"
    // pair gives the voice a token that the padding and dropping cases below keep in their
    // records.
    compiling_engine() {
        tovek::voice_config config;
        config.value_pairs = {{"br", "breath"}};
        language = engine_test::japanese_environment();
        names.emplace(language, config);
    }
    // Returns null only when names holds nothing, and the engine then compiles every record as
    // silence.
    const tovek::phoneme_categorizer* categorizer() const override {
        return names ? &*names : nullptr;
    }

    std::optional<tovek::phoneme_categorizer> names;
};

// The defaults give a 0.1 duration, empty text and no settings, so the compile stage pads such an
// event's settings.
phoneme_event make_event(int32_t kind, std::string text = {}, double duration = 0.1,
                         std::vector<phoneme_setting> settings = {}) {
    phoneme_event e;
    e.kind = kind;
    e.phonemes = std::move(text);
    e.duration = duration;
    e.phoneme_settings = std::move(settings);
    return e;
}

// The span is read before the events are moved in, and kept and right keep their defaults. The
// whole vector is therefore the main span, which the compile cases rely on when they expect kept
// and right to be 0.
tovek::event_window window_of(std::vector<phoneme_event> events) {
    tovek::event_window w;
    w.span = static_cast<int32_t>(events.size());
    w.events = std::move(events);
    return w;
}

// Uses single spaces and no trailing blank, to match the phoneme strings written in the cases.
std::string joined(const std::vector<std::string>& names) {
    std::ostringstream out;
    for (std::size_t i = 0; i < names.size(); ++i) out << (i ? " " : "") << names[i];
    return out.str();
}

// Lists one duration scale per setting, in order, so an expected list shows which settings a
// record received and where a padding 1 was added.
std::vector<double> scales(const compiled_event& r) {
    std::vector<double> out;
    for (const phoneme_setting& s : r.phoneme_settings) out.push_back(s.duration_scale);
    return out;
}

// Builds settings with duration scales 1 through n, so each scale in a compiled record names the
// input position it came from.
std::vector<phoneme_setting> numbered(int n) {
    std::vector<phoneme_setting> out;
    for (int i = 1; i <= n; ++i) out.push_back({static_cast<double>(i), i});
    return out;
}

} // namespace

TEST(EventWindow, CutsContextSpanAndLookahead) {
    struct window_case {
        const char* name;
        std::vector<int32_t> kinds;
        int32_t kept_events;
        int32_t kept, span, right, back;
    };
    const int32_t n = event_kind::note, c = event_kind::continuation,
                  s = event_kind::syllable_continuation, end = event_kind::end_marker;
    std::vector<int32_t> twenty(20, n);
    std::vector<int32_t> continued(7, n);
    continued.insert(continued.end(), {c, c});
    continued.insert(continued.end(), 6, n);
    std::vector<int32_t> short_queue(9, n);
    std::vector<int32_t> ending(10, n);
    ending.push_back(end);
    std::vector<int32_t> kept_with_continuation = {n, s, n, n, n, n, n, n, n, n, n, n, n, n};
    // Every case uses span 7 and look-ahead 4. Two continuations right after the seventh note join
    // the span, giving 9, and back grows from 4 to 6. Nine notes leave only 2 for the right
    // context. An end marker inside the window sets back to 0. A kept_events value of 2, over a
    // note and a syllable continuation, puts a kept context of 2 in front of the span.
    const std::vector<window_case> cases = {
        {"defaults over 20 events", twenty, 0, 0, 7, 4, 4},
        {"continuations join the span", continued, 0, 0, 9, 4, 6},
        {"a queue ending in the look-ahead", short_queue, 0, 0, 7, 2, 4},
        {"the end marker", ending, 0, 0, 7, 4, 0},
        {"left context kept from the last pass", kept_with_continuation, 2, 2, 7, 4, 4},
    };
    for (const window_case& k : cases) {
        scripted_engine engine;
        for (int32_t kind : k.kinds) engine.push_phoneme(make_event(kind, "a"));
        // The arguments are the kept-event count from the previous pass, the counted events to
        // step back, the counted span and the look-ahead.
        const tovek::event_window w = engine.collect_window(k.kept_events, 4, 7, 4);
        EXPECT_FALSE(w.empty) << k.name;
        EXPECT_EQ(w.kept, k.kept) << k.name;
        EXPECT_EQ(w.span, k.span) << k.name;
        EXPECT_EQ(w.right, k.right) << k.name;
        EXPECT_EQ(w.back, k.back) << k.name;
        // The window holds only the kept, span and right entries, so back counts positions inside
        // them rather than adding events.
        EXPECT_EQ(w.events.size(), static_cast<std::size_t>(k.kept + k.span + k.right)) << k.name;
        EXPECT_EQ(engine.events.size(), k.kinds.size()) << k.name;
    }
    scripted_engine empty;
    const tovek::event_window w = empty.collect_window(0, 4, 7, 4);
    EXPECT_TRUE(w.empty);
    EXPECT_EQ(w.kept + w.span + w.right + w.back, 0);
}

TEST(EventWindow, TheKeptContextStartsAtACountedEvent) {
    scripted_engine engine;
    // Events 0..8 counted, a continuation after event 4.
    for (int i = 0; i < 9; ++i) {
        engine.push_phoneme(make_event(event_kind::note, "a"));
        if (i == 3) engine.push_phoneme(make_event(event_kind::continuation, "a"));
    }
    // Span of 7 counted events ends after event 6 (8 entries); going back
    // two counted events lands on event 5, then the continuation pulls
    // nothing more because event 5 is counted.
    const tovek::event_window w = engine.collect_window(0, 2, 7, 1);
    EXPECT_EQ(w.span, 8);
    EXPECT_EQ(w.back, 2);
    // Going back four counted events passes the continuation and stops on
    // the counted event in front of it.
    EXPECT_EQ(engine.collect_window(0, 4, 7, 1).back, 5);
}

TEST(EventCompilation, SyllablesSettingsAndKinds) {
    struct record_case {
        std::string phonemes;
        std::vector<double> scales;
    };
    struct compile_case {
        const char* name;
        std::vector<phoneme_event> events;
        std::vector<record_case> records;
    };
    // A note carrying a multi-syllable word keeps only its first syllable unless syllable
    // continuations follow. Each continuation takes the next syllable and puts its own settings in
    // front, so "k u" gets 9, then 3 and 4. A rest instead flushes every pending syllable into the
    // note. Settings are padded with 1 or cut to the phoneme count, so "br k a s" with two
    // settings gives 1, 2, 1, 1.
    const std::vector<compile_case> cases = {
        {"a word on one note keeps its first syllable",
         {make_event(event_kind::note, "s a k u r a", 0.1, numbered(6))},
         {{"s a", {1, 2}}}},
        {"syllable continuations take one syllable each",
         {make_event(event_kind::note, "s a k u r a", 0.1, numbered(6)),
          make_event(event_kind::syllable_continuation, "", 0.1, {{9.0, 0}}),
          make_event(event_kind::syllable_continuation)},
         {{"s a", {1, 2}}, {"k u", {9, 3, 4}}, {"r a", {5, 6}}}},
        {"a rest flushes the pending syllables",
         {make_event(event_kind::note, "s a k u r a", 0.1, numbered(6)),
          make_event(event_kind::rest)},
         {{"s a k u r a", {1, 2, 3, 4, 5, 6}}, {"sil", {1}}}},
        {"missing settings are padded",
         {make_event(event_kind::note, "br k a s", 0.1, numbered(2))},
         {{"br k a s", {1, 2, 1, 1}}}},
        {"surplus settings are dropped",
         {make_event(event_kind::note, "br k a s", 0.1, numbered(6))},
         {{"br k a s", {1, 2, 3, 4}}}},
        {"an unknown token is left out on the literal path",
         {make_event(event_kind::note, "k a xyz k a")},
         {{"k a k a", {1, 1, 1, 1}}}},
        {"an empty token forces the literal path",
         {make_event(event_kind::note, "k a  k a")},
         {{"k a k a", {1, 1, 1, 1}}}},
        {"a trailing blank forces the literal path",
         {make_event(event_kind::note, "k a k a ")},
         {{"k a k a", {1, 1, 1, 1}}}},
        {"empty text is silence", {make_event(event_kind::note, "")}, {{"sil", {1}}}},
        {"a continuation lengthens the record before it",
         {make_event(event_kind::note, "k a"), make_event(event_kind::continuation, "", 0.25)},
         {{"k a", {1, 1}}}},
        {"a leading continuation is a record of its own",
         {make_event(event_kind::continuation, "", 0.25), make_event(event_kind::note, "k a")},
         {{"sil", {1}}, {"k a", {1, 1}}}},
        {"rests and markers hold sil with their own settings in front",
         {make_event(event_kind::start_marker), make_event(event_kind::rest, "", 0.1, {{3.0, 0}}),
          make_event(event_kind::end_marker)},
         {{"sil", {1}}, {"sil", {3, 1}}, {"sil", {1}}}},
    };
    // Rests, markers, empty text and a leading continuation become sil records, with any settings
    // of their own placed before the padding 1. A continuation after a note merges into it
    // instead. Because window_of puts every event in the span, the compiled span must equal the
    // record count.
    for (const compile_case& c : cases) {
        compiling_engine engine;
        const tovek::compiled_window w = engine.compile_window(window_of(c.events));
        ASSERT_EQ(w.records.size(), c.records.size()) << c.name;
        EXPECT_EQ(w.kept, 0) << c.name;
        EXPECT_EQ(w.span, static_cast<int32_t>(c.records.size())) << c.name;
        EXPECT_EQ(w.right, 0) << c.name;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(joined(w.records[i].phoneme_list), c.records[i].phonemes) << c.name << i;
            EXPECT_EQ(scales(w.records[i]), c.records[i].scales) << c.name << i;
        }
    }
}

TEST(EventCompilation, ContinuationsAddTheirDurationAndCountsFollowTheEvents) {
    compiling_engine engine;
    tovek::event_window w = window_of(
        {make_event(event_kind::note, "k a", 0.5), make_event(event_kind::continuation, "", 0.25),
         make_event(event_kind::note, "t a"), make_event(event_kind::note, "s a")});
    w.kept = 1;
    w.span = 2;
    w.right = 1;
    // The continuation belongs to the span but merges into the kept note, so the compiled counts
    // follow the records. Kept stays 1, span drops from 2 to 1 and right stays 1. The kept
    // record's duration is 0.5 + 0.25 = 0.75, which is exact in binary, so an equality check
    // holds.
    const tovek::compiled_window c = engine.compile_window(w);
    ASSERT_EQ(c.records.size(), 3u);
    EXPECT_EQ(c.records[0].duration, 0.75);
    EXPECT_EQ(c.kept, 1);
    EXPECT_EQ(c.span, 1);
    EXPECT_EQ(c.right, 1);
}

TEST(EventCompilation, WithoutACategorizerEveryRecordIsSilence) {
    scripted_engine engine;
    // With no categorizer, even a text event compiles to a single sil with scale 1.
    const tovek::compiled_window w = engine.compile_window(
        window_of({make_event(event_kind::note, "k a"), make_event(event_kind::text, "sakura")}));
    ASSERT_EQ(w.records.size(), 2u);
    for (const compiled_event& r : w.records) {
        EXPECT_EQ(joined(r.phoneme_list), "sil");
        EXPECT_EQ(scales(r), std::vector<double>{1.0});
    }
}

TEST(OnsetShift, ConsonantsBeforeTheVowelMoveToTheRecordBefore) {
    // Each record's settings carry alternatives 1..n, so the test can see which settings travelled
    // with the moved phonemes.
    auto record = [](std::vector<std::string> phonemes) {
        compiled_event r;
        r.phoneme_settings.resize(phonemes.size());
        for (std::size_t i = 0; i < phonemes.size(); ++i)
            r.phoneme_settings[i].alternative = static_cast<int32_t>(i + 1);
        r.phoneme_list = std::move(phonemes);
        return r;
    };
    struct shift_case {
        std::vector<std::string> second;
        std::vector<std::string> before;
        std::vector<std::string> after;
        std::vector<int32_t> moved_alternatives;
    };
    // In "s t a" both consonants go to the record before. In "s w a" only s moves and w stays with
    // the vowel. A lone "w a" moves w. A record with no vowel ("m"), or one starting on a vowel
    // ("a k"), gives nothing. The earlier record's next_onset_count equals the number of phonemes
    // moved.
    for (const shift_case& c : {shift_case{{"s", "t", "a"}, {"sil", "s", "t"}, {"a"}, {1, 2}},
                                {{"s", "w", "a"}, {"sil", "s"}, {"w", "a"}, {1}},
                                {{"w", "a"}, {"sil", "w"}, {"a"}, {1}},
                                {{"m"}, {"sil"}, {"m"}, {}},
                                {{"a", "k"}, {"sil"}, {"a", "k"}, {}}}) {
        compiling_engine engine;
        tovek::compiled_window w;
        w.push(record({"sil"}));
        w.push(record(c.second));
        engine.shift_onsets(w);
        const std::string name = joined(c.second);
        EXPECT_EQ(w.records[0].phoneme_list, c.before) << name;
        EXPECT_EQ(w.records[1].phoneme_list, c.after) << name;
        EXPECT_EQ(w.records[0].next_onset_count, static_cast<int32_t>(c.moved_alternatives.size()))
            << name;
        // The moved phonemes take their own settings along.
        for (std::size_t k = 0; k < c.moved_alternatives.size(); ++k)
            EXPECT_EQ(w.records[0].phoneme_settings[k + 1].alternative, c.moved_alternatives[k])
                << name;
        // Phoneme lists and settings stay the same length after the shift.
        for (const compiled_event& r : w.records)
            EXPECT_EQ(r.phoneme_settings.size(), r.phoneme_list.size()) << name;
    }
    // A record passes its onset on after receiving its successor's, and the
    // first record keeps its own.
    compiling_engine engine;
    tovek::compiled_window w;
    w.push(record({"k", "a"}));
    w.push(record({"t", "a"}));
    w.push(record({"s", "a"}));
    engine.shift_onsets(w);
    EXPECT_EQ(joined(w.records[0].phoneme_list), "k a t");
    EXPECT_EQ(joined(w.records[1].phoneme_list), "a s");
    EXPECT_EQ(joined(w.records[2].phoneme_list), "a");
}

TEST(CompileEvents, ConsumesTheMainSpan) {
    compiling_engine engine;
    // An empty queue returns 2 and compiles nothing.
    EXPECT_EQ(engine.compile_events(), 2);

    engine.push_start_marker();
    for (int i = 0; i < 19; ++i) engine.push_phoneme(make_event(event_kind::note, "k a", 0.25));
    // The start marker plus 19 notes make 20 events. One pass compiles a span of 7 counted events
    // into 7 records and keeps 4 of them as left context, so only 3 leave the queue and 17 remain.
    // Input time advances by the span: the start marker's 0.5 plus six notes of 0.25, 2.0 in all.
    EXPECT_EQ(engine.compile_events(), 0);
    EXPECT_EQ(engine.compiled_queue.size(), 7u);
    EXPECT_EQ(engine.kept_events, 4);
    EXPECT_EQ(engine.events.size(), 20u - 3u);
    EXPECT_NEAR(engine.input_time.sum, 0.5 + 6 * 0.25, 1e-12);

    // The end marker in the window: every event goes, right context included.
    compiling_engine ending;
    ending.push_start_marker();
    for (int i = 0; i < 3; ++i) ending.push_phoneme(make_event(event_kind::note, "k a"));
    ending.push_end_marker();
    // With the end marker inside the window, all five events compile and the queue empties with no
    // kept context. The next call finds nothing and returns 2.
    EXPECT_EQ(ending.compile_events(), 0);
    EXPECT_EQ(ending.compiled_queue.size(), 5u);
    EXPECT_TRUE(ending.events.empty());
    EXPECT_EQ(ending.kept_events, 0);
    EXPECT_EQ(ending.compile_events(), 2);

    // A full compiled queue waits.
    compiling_engine full;
    // A compiled queue already holding 128 records makes the call return 0, leaving the queued
    // note untouched.
    full.compiled_queue.resize(128);
    full.push_phoneme(make_event(event_kind::note, "k a"));
    EXPECT_EQ(full.compile_events(), 0);
    EXPECT_EQ(full.compiled_queue.size(), 128u);
    EXPECT_EQ(full.events.size(), 1u);
}

TEST(DurationDistribution, SharesTheEventBetweenVowelsAndConsonants) {
    struct duration_case {
        const char* name;
        std::vector<std::string> phonemes;
        std::vector<double> durations;
        std::vector<phoneme_setting> settings;
        std::vector<double> expected;
    };
    // Each case uses a 1.0 s record. In "vowels keep 30 %" the vowel's raw share of 0.1 is raised
    // to 0.3, and the consonants split the remaining 0.7 in their 0.45 : 0.45 ratio. When all
    // phonemes are vowel-like, or all are consonants, durations scale in proportion, so 0.1 : 0.1
    // : 0.2 becomes 0.25 : 0.25 : 0.5. Caller scales multiply the weights, so 0.5 × 2 against 0.5
    // × 1 gives 2/3 and 1/3.
    const std::vector<duration_case> cases = {
        {"a stop keeps its length", {"k", "a"}, {0.1, 0.2}, {}, {0.1, 0.9}},
        {"vowels keep 30 %", {"k", "s", "a"}, {0.45, 0.45, 0.1}, {}, {0.35, 0.35, 0.3}},
        {"only vowel-like phonemes", {"a", "cl", "sil"}, {0.1, 0.1, 0.2}, {}, {0.25, 0.25, 0.5}},
        {"only consonants", {"k", "s"}, {0.1, 0.3}, {}, {0.25, 0.75}},
        {"caller scales", {"a", "i"}, {0.5, 0.5}, {{2.0, 0}, {1.0, 0}}, {2.0 / 3, 1.0 / 3}},
        {"an unknown symbol is silence", {"k", "xyz"}, {0.1, 0.2}, {}, {0.1, 0.9}},
        {"zero durations stay zero", {"k", "a"}, {0.0, 0.0}, {}, {0.0, 0.0}},
    };
    for (const duration_case& c : cases) {
        compiling_engine engine;
        compiled_event r;
        r.duration = 1.0;
        r.phoneme_list = c.phonemes;
        r.phoneme_durations = c.durations;
        r.phoneme_settings = c.settings;
        engine.distribute_durations(r);
        ASSERT_EQ(r.phoneme_durations.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(r.phoneme_durations[i], c.expected[i], 1e-12) << c.name << i;
        const double sum =
            std::accumulate(r.phoneme_durations.begin(), r.phoneme_durations.end(), 0.0);
        // All-zero input stays all zero, so the unit-sum check applies only when something was
        // distributed.
        if (sum != 0.0) EXPECT_NEAR(sum, 1.0, 1e-12) << c.name;
    }
    // Durations beyond the phoneme list are not read.
    compiling_engine engine;
    compiled_event r;
    r.duration = 1.0;
    r.phoneme_list = {"a"};
    // Only the first entry, which matches the one phoneme, is rescaled to the full 1.0.
    r.phoneme_durations = {0.5, 7.0};
    engine.distribute_durations(r);
    EXPECT_EQ(r.phoneme_durations, (std::vector<double>{1.0, 7.0}));
}

TEST(EventCompilation, TextEventsGoThroughTheLanguage) {
    compiling_engine engine;
    // The kana of "sakura".
    const tovek::compiled_window w = engine.compile_window(window_of(
        {make_event(event_kind::text, "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89", 0.1, numbered(9)),
         make_event(event_kind::syllable_continuation),
         make_event(event_kind::syllable_continuation)}));
    // The word's syllables are dealt over the note and its two syllable
    // continuations, and its settings in phoneme order (the surplus dropped).
    ASSERT_EQ(w.records.size(), 3u);
    // The syllable continuations carry no settings here, so no extra scale appears in front and
    // the scales run straight from 1 to 6.
    const std::vector<std::string> phonemes = {"s a", "k u", "r a"};
    const std::vector<std::vector<double>> settings = {{1, 2}, {3, 4}, {5, 6}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(joined(w.records[i].phoneme_list), phonemes[i]) << i;
        EXPECT_EQ(scales(w.records[i]), settings[i]) << i;
    }
}
