/*
 * Tests rulesets, lists of rules that pair context patterns with candidate patterns and a weight.
 * ruleset_text holds one rule per line: blank-separated context patterns, a bar, candidate
 * patterns, a bar and the weight. ruleset_binary uses a header and records of weight, pattern
 * count and length-prefixed patterns. select narrows a ruleset to copies of the rules fitting a
 * given context and stores that context; apply then lets the first copied rule whose candidate
 * patterns fit change a cost.
 */
#include "config/ruleset.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using config_test::put_i32;
using config_test::put_u16;
using strings = std::vector<std::string>;

bool read_text(tovek::ruleset& target, const std::string& text) {
    const tovek::ruleset_text codec;
    return codec.read(target, text.data(), static_cast<std::uint32_t>(text.size()));
}

bool read_binary(tovek::ruleset& target, const std::string& data) {
    const tovek::ruleset_binary codec;
    return codec.read(target, data.data(), static_cast<std::uint32_t>(data.size()));
}

// Builds a rule directly, without a codec, so matching and selection can be tried with weights
// such as 0 that the readers drop.
tovek::rule make_rule(strings context, strings candidates, double weight) {
    tovek::rule r;
    r.context_patterns = std::move(context);
    r.candidate_patterns = std::move(candidates);
    r.weight = weight;
    return r;
}

TEST(RulesetText, LineTable) {
    // A zero or non-numeric weight drops the rule without failing the read. Text after the weight
    // number and any fourth field are ignored, and only blanks split patterns, so a tab stays
    // inside one. A NaN or infinite weight, a line with two fields, an empty text and any empty
    // line fail the read. Rules on lines before the empty line are kept, and a single final line
    // ending, as in the crlf row, does not count as an empty line.
    const struct {
        const char* label;
        std::string text;
        bool ok;
        std::vector<tovek::rule> rules;
    } cases[] = {
        {"plain", "a b | c d | 1.5", true, {make_rule({"a", "b"}, {"c", "d"}, 1.5)}},
        {"crlf", "a b | c d | 1.5\r\n", true, {make_rule({"a", "b"}, {"c", "d"}, 1.5)}},
        {"blanks", "  a   b   |c  d  |   1.5", true, {make_rule({"a", "b"}, {"c", "d"}, 1.5)}},
        {"no blanks", "a|b|1", true, {make_rule({"a"}, {"b"}, 1.0)}},
        {"weight zero", "a | b | 0", true, {}},
        {"weight not a number", "a | b | x", true, {}},
        {"weight with unit", "a | b | 2.5kg", true, {make_rule({"a"}, {"b"}, 2.5)}},
        {"fourth field", "a | b | 2 | anything", true, {make_rule({"a"}, {"b"}, 2.0)}},
        {"empty context", " | b | 1", true, {make_rule({}, {"b"}, 1.0)}},
        {"tab in pattern", "a\tb | c | 1", true, {make_rule({"a\tb"}, {"c"}, 1.0)}},
        {"two lines",
         "a | b | 1\nc | d | -2",
         true,
         {make_rule({"a"}, {"b"}, 1.0), make_rule({"c"}, {"d"}, -2.0)}},
        {"nan weight", "a | b | nan", false, {}},
        {"infinite weight", "a | b | -inf", false, {}},
        {"two fields", "a | b", false, {}},
        {"empty text", "", false, {}},
        {"line feed only", "\n", false, {}},
        {"empty line between", "a | b | 1\n\nc | d | 1", false, {make_rule({"a"}, {"b"}, 1.0)}},
        {"trailing empty line", "a | b | 1\n\n", false, {make_rule({"a"}, {"b"}, 1.0)}},
    };
    for (const auto& c : cases) {
        tovek::ruleset target;
        EXPECT_EQ(read_text(target, c.text), c.ok) << c.label;
        ASSERT_EQ(target.rules.size(), c.rules.size()) << c.label;
        for (std::size_t i = 0; i < c.rules.size(); ++i) {
            EXPECT_EQ(target.rules[i].context_patterns, c.rules[i].context_patterns) << c.label;
            EXPECT_EQ(target.rules[i].candidate_patterns, c.rules[i].candidate_patterns) << c.label;
            EXPECT_EQ(target.rules[i].weight, c.rules[i].weight) << c.label;
        }
        // Reading fills only rules; the context that select sets stays empty.
        EXPECT_TRUE(target.context.empty());
    }
}

TEST(RulesetText, Write) {
    tovek::ruleset rules;
    rules.rules = {make_rule({"a", "b"}, {"c"}, 1.0), make_rule({}, {"d"}, -0.25)};
    tovek::ruleset_text codec;
    ASSERT_TRUE(codec.write(rules));
    // Patterns are joined by single blanks with " | " between the three parts, and the weight is
    // printed with six decimals. Lines are separated by LF with none after the last, and an empty
    // context leaves the line starting with the separator.
    EXPECT_EQ(codec.buffer, "a b | c | 1.000000\n | d | -0.250000");

    tovek::ruleset back;
    ASSERT_TRUE(read_text(back, codec.buffer));
    ASSERT_EQ(back.rules.size(), 2u);
    EXPECT_EQ(back.rules[1].candidate_patterns, strings{"d"});
    EXPECT_EQ(back.rules[1].weight, -0.25);

    // Write refuses a pattern holding a blank, a bar, LF or CR, an empty pattern and a NaN weight,
    // each of which the reader would split, lose or reject; the buffer is then emptied.
    const tovek::rule refused[] = {
        make_rule({"a b"}, {"c"}, 1.0), make_rule({"a|b"}, {"c"}, 1.0),
        make_rule({"a"}, {"c\n"}, 1.0), make_rule({"a"}, {"\r"}, 1.0),
        make_rule({""}, {"c"}, 1.0),    make_rule({"a"}, {"c"}, NAN),
    };
    for (const auto& bad : refused) {
        tovek::ruleset_text out;
        out.buffer = "old";
        tovek::ruleset one;
        one.rules = {bad};
        EXPECT_FALSE(out.write(one));
        EXPECT_EQ(out.buffer, "");
    }
}

// A length-prefixed pattern: a 16-bit length followed by the bytes.
std::string lp(const std::string& text) {
    std::string out;
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    return out + text;
}

// The ruleset header uses its own four magic bytes, different from the label image's, followed by
// a signed 32-bit count.
std::string binary_header(std::int32_t count) {
    std::string out = config_test::bytes({0xFD, 0xFD, 0, 0});
    put_i32(out, count);
    return out;
}

// A record head: the weight's eight raw bytes and a 32-bit n. Then n context patterns and n
// candidate patterns follow, as the read below shows with n = 2 and four patterns.
std::string binary_record(double weight, std::int32_t n) {
    std::string out(reinterpret_cast<const char*>(&weight), 8);
    put_i32(out, n);
    return out;
}

TEST(RulesetBinary, Read) {
    // Bytes after the last record are ignored.
    tovek::ruleset rules;
    ASSERT_TRUE(read_binary(rules, binary_header(1) + binary_record(-0.5, 2) + lp("a") + lp("b") +
                                       lp("c") + lp("d") + "trailing"));
    ASSERT_EQ(rules.rules.size(), 1u);
    EXPECT_EQ(rules.rules[0].context_patterns, (strings{"a", "b"}));
    EXPECT_EQ(rules.rules[0].candidate_patterns, (strings{"c", "d"}));
    EXPECT_EQ(rules.rules[0].weight, -0.5);

    // Each row gives the expected result and how many rules survive. A zero or negative count
    // reads nothing and succeeds, and a zero weight drops its rule. A zero length, a length field
    // of two 0xff bytes, a cut pattern, an impossible rule or pattern count, or a NaN weight fail
    // the read. Rules completed before the failure remain, as the last row keeps its first,
    // patternless record.
    const struct {
        const char* label;
        std::string data;
        bool ok;
        std::size_t rules;
    } cases[] = {
        {"no rules", binary_header(0), true, 0},
        {"negative count", binary_header(-1), true, 0},
        {"weight zero dropped", binary_header(1) + binary_record(0.0, 0), true, 0},
        {"count without record", binary_header(1), false, 0},
        {"short", config_test::bytes({0xFD, 0xFD, 0, 0, 1, 0, 0}), false, 0},
        {"wrong magic", config_test::bytes({0xFC, 0xFD, 0, 0, 0, 0, 0, 0}), false, 0},
        {"length zero", binary_header(1) + binary_record(1.0, 1) + lp("") + lp("x"), false, 0},
        {"negative length", binary_header(1) + binary_record(1.0, 1) + "\xff\xff" + lp("x"), false,
         0},
        {"cut pattern", binary_header(1) + binary_record(1.0, 1) + lp("abc").substr(0, 4), false,
         0},
        {"huge count", binary_header(100000000) + binary_record(1.0, 0), false, 0},
        {"huge pattern count", binary_header(1) + binary_record(1.0, 2000000000) + lp("a"), false,
         0},
        {"nan weight", binary_header(1) + binary_record(NAN, 0), false, 0},
        {"second record cut", binary_header(2) + binary_record(1.0, 0) + binary_record(2.0, 1),
         false, 1},
    };
    for (const auto& c : cases) {
        tovek::ruleset target;
        EXPECT_EQ(read_binary(target, c.data), c.ok) << c.label;
        EXPECT_EQ(target.rules.size(), c.rules) << c.label;
    }
}

TEST(RulesetBinary, WriteAndRoundTrip) {
    tovek::ruleset rules;
    // Weights are compared bit for bit, so the raw eight bytes carry 1/3 and -1e-9 exactly; 32767
    // is the longest pattern write accepts, and 32768 is refused below.
    rules.rules = {make_rule({"a", "b b"}, {"=", "~"}, 1.0 / 3.0), make_rule({}, {}, -1e-9),
                   make_rule({std::string(32767, 'x')}, {"*"}, 2.0)};
    tovek::ruleset_binary codec;
    ASSERT_TRUE(codec.write(rules));
    tovek::ruleset back;
    ASSERT_TRUE(read_binary(back, codec.buffer));
    ASSERT_EQ(back.rules.size(), rules.rules.size());
    for (std::size_t i = 0; i < back.rules.size(); ++i) {
        EXPECT_EQ(back.rules[i].context_patterns, rules.rules[i].context_patterns);
        EXPECT_EQ(back.rules[i].candidate_patterns, rules.rules[i].candidate_patterns);
        EXPECT_EQ(std::memcmp(&back.rules[i].weight, &rules.rules[i].weight, 8), 0);
    }

    // Context and candidate lists of unequal length cannot share one n; write fails with the
    // header already in the buffer.
    tovek::ruleset unequal;
    unequal.rules = {make_rule({"a", "b"}, {"c"}, 1.0)};
    tovek::ruleset_binary stopped;
    EXPECT_FALSE(stopped.write(unequal));
    EXPECT_EQ(stopped.buffer, binary_header(1));

    // A bad pattern in a later rule fails the write with the buffer keeping its earlier content,
    // unlike the unequal case above, which leaves the header.
    for (const auto& bad :
         {make_rule({""}, {"c"}, 1.0), make_rule({std::string(32768, 'x')}, {"c"}, 1.0)}) {
        tovek::ruleset one;
        one.rules = {make_rule({"ok"}, {"ok"}, 1.0), bad};
        tovek::ruleset_binary out;
        out.buffer = "kept";
        EXPECT_FALSE(out.write(one));
        EXPECT_EQ(out.buffer, "kept");
    }
}

TEST(RuleMatching, PatternTable) {
    // Each pattern is tried as the sole context pattern and, except = and ~, as the sole candidate
    // pattern; in candidate position those two compare with the stored context instead. * fits any
    // name. Otherwise the rows agree with dropping the pattern's first character and requiring the
    // name to be a prefix of the rest: +ka fits k, ka and the empty name but not kan or a, xka
    // fits ka, and ** fits *.
    const struct {
        const char* pattern;
        const char* name;
        bool fits;
    } ordinary[] = {
        {"+ka", "k", true},  {"+ka", "ka", true}, {"+ka", "", true},  {"+ka", "kan", false},
        {"+ka", "a", false}, {"xka", "ka", true}, {"+", "", true},    {"+", "a", false},
        {"", "", true},      {"", "a", false},    {"*", "any", true}, {"=", "", true},
        {"=", "a", false},   {"~", "a", false},   {"**", "*", true},  {"=a", "a", true},
    };
    for (const auto& c : ordinary) {
        const tovek::rule r = make_rule({c.pattern}, {}, 1.0);
        EXPECT_EQ(r.matches_context({c.name}), c.fits) << c.pattern << " / " << c.name;
        if (std::strcmp(c.pattern, "=") != 0 && std::strcmp(c.pattern, "~") != 0) {
            const tovek::rule candidate = make_rule({}, {c.pattern}, 1.0);
            EXPECT_EQ(candidate.matches_candidate({"stored"}, {c.name}), c.fits) << c.pattern;
        }
    }

    // In candidate position = needs the candidate name to equal the stored name at the same index,
    // and ~ needs it to differ. Lists of different lengths never fit, while three empty lists do.
    const struct {
        strings patterns, stored, candidate;
        bool fits;
    } candidates[] = {
        {{"*", "=", "*"}, {"a", "k", "a"}, {"o", "k", "i"}, true},
        {{"*", "=", "*"}, {"a", "k", "a"}, {"o", "t", "i"}, false},
        {{"*", "~", "*"}, {"a", "k", "a"}, {"o", "k", "i"}, false},
        {{"*", "~", "*"}, {"a", "k", "a"}, {"o", "t", "i"}, true},
        {{}, {}, {}, true},
        {{"*", "*"}, {"a"}, {"a", "b"}, false},
        {{"*", "*"}, {"a", "b"}, {"a"}, false},
    };
    for (const auto& c : candidates)
        EXPECT_EQ(make_rule({}, c.patterns, 1.0).matches_candidate(c.stored, c.candidate), c.fits);

    // Context fitting also needs equal counts: no patterns fit no names, and two patterns do not
    // fit one name.
    EXPECT_TRUE(make_rule({}, {}, 1.0).matches_context({}));
    EXPECT_FALSE(make_rule({"*", "*"}, {}, 1.0).matches_context({"a"}));
}

TEST(RuleSelection, WorkedExample) {
    tovek::ruleset rules;
    // The rule fits a five-name context whose middle name is a; on the candidate side it demands
    // the same second and fourth names as the stored context.
    rules.rules = {make_rule({"*", "*", "+a", "*", "*"}, {"*", "=", "*", "=", "*"}, -0.5)};
    const auto narrowed = rules.select({"sil", "k", "a", "t", "o"});
    ASSERT_EQ(narrowed.rules.size(), 1u);
    EXPECT_EQ(narrowed.context, (strings{"sil", "k", "a", "t", "o"}));
    double cost = 4.0;
    narrowed.apply({"n", "k", "a", "t", "e"}, cost);
    // With weight -0.5 the expected cost equals 4.0 times e to the -0.5. The second candidate has
    // g where the context has k, fails the = at index 1 and leaves the cost alone.
    EXPECT_EQ(cost, 2.4261226388505337);
    cost = 4.0;
    narrowed.apply({"n", "g", "a", "t", "e"}, cost);
    EXPECT_EQ(cost, 4.0);
    // A context shorter than the rule's patterns does not fit.
    EXPECT_TRUE(rules.select({"sil", "k", "a"}).rules.empty());
}

TEST(RuleSelection, FirstFittingRuleActs) {
    // All rules here have empty patterns and fit, but only the first acts. 0.5 takes 2.0 to 2.5,
    // and -1.0 gives 2.0 times e to the -1. A leading zero weight leaves 2.0, and the 5.0 after it
    // never acts. No rules leave the cost unchanged.
    const struct {
        std::vector<double> weights;
        double cost;
    } cases[] = {
        {{0.5, -1.0}, 2.5},
        {{-1.0}, 0.7357588823428847},
        {{0.0, 5.0}, 2.0},
        {{}, 2.0},
    };
    for (const auto& c : cases) {
        tovek::ruleset rules;
        for (double w : c.weights) rules.rules.push_back(make_rule({}, {}, w));
        const auto narrowed = rules.select({"a"});
        double cost = 2.0;
        narrowed.apply({"a"}, cost);
        EXPECT_EQ(cost, c.cost);
    }
}

TEST(RuleSelection, CopiesInSourceOrder) {
    tovek::ruleset rules;
    rules.rules = {make_rule({"+a"}, {}, 1.0), make_rule({"+b"}, {}, 2.0),
                   make_rule({"*"}, {}, 3.0)};
    // select keeps the fitting rules as copies in source order: the +b rule is left out, and
    // changing the source afterwards does not reach the narrowed set.
    auto narrowed = rules.select({"a"});
    rules.rules[0].weight = 9.0;
    ASSERT_EQ(narrowed.rules.size(), 2u);
    EXPECT_EQ(narrowed.rules[0].weight, 1.0);
    EXPECT_EQ(narrowed.rules[1].weight, 3.0);
}

} // namespace
