/*
 * Checks the sentence pipeline on tables of inputs. split_sentence cuts raw UTF-8 into kinded
 * items with byte positions. merge_punctuation, filter_english_kinds and merge_english_tokens then
 * reshape those items, and max_match_segment cuts text with a dictionary. Each test builds a
 * test_environment and compares show's flat text instead of single fields, so a change to kinds,
 * positions or values shows up as a text difference. One test runs max_match_segment against a
 * slower reference cutter on 300 seeded random dictionaries and texts, so any change to cutting or
 * tie-breaking is caught.
 */
#include "clf/segmentation.h"

#include "clf_test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using clf::string_list;
using clf_test::test_environment;

// kind:text@position, with the value of numbers, ordinals and amounts.
std::string show(const std::vector<clf::text_item>& items) {
    std::string text;
    for (const clf::text_item& item : items) {
        // Items are joined by single spaces, so an empty list prints as the empty string that the
        // empty inputs expect.
        if (!text.empty()) text += " ";
        text += std::to_string(item.kind) + ":" + item.text + "@" + std::to_string(item.position);
        // Only kinds 1, 2 and 3 print a value, cast to long long, as the saturated 2147483647 row
        // shows.
        if (item.kind == 1 || item.kind == 2 || item.kind == 3)
            text += "=" + std::to_string(static_cast<long long>(item.value));
    }
    return text;
}

} // namespace

TEST(split_sentence, cases) {
    auto env = test_environment::make("english", "split");
    // With drop_spaces set, space items vanish, as the two "a  b" rows show. Otherwise a run of
    // blanks gives one space item at the run's first byte, here position 1.
    struct row {
        std::string text;
        bool drop_spaces;
        // At this stage "$5" gives an amount item valued 0 followed by a separate number 5.
        // merge_english_tokens later folds them into one amount.
        std::string items;
    };
    // Positions are byte offsets. In "abc123def" the number starts at 3 and "def" at 6, and after
    // two three-byte characters the comma sits at 6. An invalid byte ends splitting, so "ab" alone
    // survives its row. A digit run too large for int saturates at 2147483647.
    const row cases[] = {
        {"", false, ""},
        {"Hello, world!", false, "7:Hello@0 5:comma@5 5:space@6 7:world@7 5:exclamation@12"},
        {"a  b", false, "7:a@0 5:space@1 7:b@3"},
        {"a  b", true, "7:a@0 7:b@3"},
        {"a, b", false, "7:a@0 5:comma@1 5:space@2 7:b@3"},
        {"abc123def", false, "7:abc@0 1:@3=123 7:def@6"},
        {"$5", false, "3:@0=0 1:@1=5"},
        {"caf\xC3\xA9", false, "7:caf@0"},
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x80\x81\xE3\x81\x86", true,
         "8:\xE3\x81\x82\xE3\x81\x84@0 5:comma@6 8:\xE3\x81\x86@9"},
        {"\xE3\x82\xAB\xE3\x83\xA9\xE3\x82\xAA\xE3\x82\xB1Karaoke", true,
         "8:\xE3\x82\xAB\xE3\x83\xA9\xE3\x82\xAA\xE3\x82\xB1@0 7:Karaoke@12"},
        // Prolonged sound mark and iteration mark stay in the run; the
        // middle dot, full-width digits and emoji vanish.
        {"\xE3\x83\xBC\xE3\x80\x85\xE3\x83\xBB\xEF\xBC\x91\xF0\x9F\x8E\xB5x", true,
         "8:\xE3\x83\xBC\xE3\x80\x85@0 7:x@16"},
        {"ab\xFF"
         "cd",
         false, "7:ab@0"},
        {"99999999999", false, "1:@0=2147483647"},
        {"\t \xE3\x80\x80", false, "5:space@0"},
    };
    // PrintToString escapes the bytes, since many inputs are not plain ASCII.
    for (const row& c : cases)
        EXPECT_EQ(show(clf::split_sentence(env, c.text, c.drop_spaces)), c.items)
            << testing::PrintToString(c.text);

    // A lone "$" gives one item whose label keeps the symbol, a field that show does not print.
    const auto items = clf::split_sentence(env, "$", false);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "$");
}

TEST(merge_punctuation, words_and_pauses) {
    auto env = test_environment::make("english", "merge");
    struct row {
        std::string text;
        std::string merged;
    };
    // Word items come out as kind 0 and numbers are dropped, so "abc123def" leaves two words and
    // "$5" leaves only "$". A run of punctuation collapses into one pause at its first position:
    // "!?" gives a period at 0. Both inputs made of multibyte text merge to nothing.
    const row cases[] = {
        {"", ""},
        {"Hello, world!", "0:Hello@0 5:comma@5 0:world@7 5:period@12"},
        {"abc123def", "0:abc@0 0:def@6"},
        {"$5", "0:$@0"},
        {"\xE3\x80\x81\xE3\x81\x82", ""},
        {"!?", "5:period@0"},
        {"a '\"?", "0:a@0 5:period@1"},
        {"a :(", "0:a@0 5:comma@1"},
        // A dropped number ends the run; the blank after it starts another.
        {"a, 5 b", "0:a@0 5:comma@1 5:comma@4 0:b@5"},
    };
    for (const row& c : cases) {
        // The split keeps space items (drop_spaces false), so the blanks in these rows reach
        // merging.
        const auto merged = clf::merge_punctuation(env, clf::split_sentence(env, c.text, false));
        EXPECT_EQ(show(merged), c.merged) << testing::PrintToString(c.text);
        // Every word left after merging must carry the lexical flag.
        for (const auto& item : merged)
            if (item.kind == 0) {
                EXPECT_TRUE(item.lexical) << item.text;
            }
    }
    // Empty input merges to nothing, and a pause made from an empty item defaults to a comma.
    EXPECT_TRUE(clf::merge_punctuation(env, {}).empty());
    EXPECT_EQ(clf::make_pause(env, {}).text, "comma");
}

TEST(max_match_segment, cases) {
    // A, B, C, D stand for four kanji.
    const std::string A = "\xE4\xB8\x80", B = "\xE4\xBA\x8C", C = "\xE4\xB8\x89",
                      D = "\xE5\x9B\x9B";
    using dict = std::unordered_map<std::string, clf::string_table>;
    // Only the dictionary's keys matter; the values stay empty. max_length bounds a piece in
    // characters, not bytes: four three-byte characters still match as one piece with 6.
    struct row {
        dict keys;
        std::string text;
        int max_length;
        string_list words;
    };
    // Row one: forward matching gives AB then C, backward gives A then BC. Both have two pieces
    // and one single character, so the tie goes to the backward cut {A, BC}. With max_length 2 the
    // key ABC can never match, and an invalid byte ends the text after AB.
    const row cases[] = {
        {{{A + B, {}}, {B + C, {}}}, A + B + C, 6, {A, B + C}},
        {{{A + B + C, {}}, {C + D, {}}}, A + B + C + D, 6, {A + B + C, D}},
        {{{A + B, {}}, {C + D, {}}}, A + B + C + D, 6, {A + B, C + D}},
        {{{A + B + C + D, {}}}, A + B + C + D, 6, {A + B + C + D}},
        {{}, A + B + C, 6, {A, B, C}},
        {{{A + B + C, {}}}, A + B + C, 2, {A, B, C}},
        {{{A, {}}}, "", 6, {}},
        {{}, A, 6, {A}},
        {{{A + B, {}}}, A + B + "\xFF" + C, 6, {A + B}},
    };
    for (const row& c : cases)
        EXPECT_EQ(clf::max_match_segment(c.keys, c.text, c.max_length), c.words) << c.text;

    // The range is half-open, so characters 1 and 2 give "bc".
    EXPECT_EQ(clf::concat_chars({"a", "b", "c"}, 1, 3), "bc");
    // A and "x" are single characters; A + B has two and "" none, so the count is 2.
    EXPECT_EQ(clf::count_single_char_words({A, A + B, "x", ""}), 2);
}

// The pieces were once built as new strings from the characters; the same
// cuts must come out on generated texts and dictionaries.
TEST(max_match_segment, generated_texts_cut_as_with_built_pieces) {
    // The reference runs greedy longest match forward and backward, rebuilding each candidate with
    // concat_chars. It keeps the cut with fewer pieces, then the one with fewer single-character
    // words, and any remaining tie goes to the backward cut.
    const auto built_pieces =
        [](const std::unordered_map<std::string, clf::string_table>& dictionary,
           const std::string& text, int max_length) {
            const string_list chars = clf::split_utf8(text, true);
            const int n = static_cast<int>(chars.size());
            // A max_length below 1 still allows one-character pieces, so both loops always
            // advance.
            const int longest = std::max(max_length, 1);
            string_list forward, backward;
            for (int i = 0; i < n;) {
                int len = std::min(n - i, longest);
                while (len > 1 && !dictionary.count(clf::concat_chars(chars, i, i + len)))
                    --len;
                forward.push_back(clf::concat_chars(chars, i, i + len));
                i += len;
            }
            for (int j = n; j > 0;) {
                int len = std::min(j, longest);
                while (len > 1 && !dictionary.count(clf::concat_chars(chars, j - len, j)))
                    --len;
                backward.push_back(clf::concat_chars(chars, j - len, j));
                j -= len;
            }
            // The backward cut is collected from the end, so it is reversed into reading order
            // before comparison.
            std::reverse(backward.begin(), backward.end());
            if (forward.size() != backward.size())
                return forward.size() < backward.size() ? forward : backward;
            return clf::count_single_char_words(forward) < clf::count_single_char_words(backward)
                       ? forward
                       : backward;
        };

    const string_list letters = {"\xE4\xB8\x80", "\xE4\xBA\x8C", "\xE4\xB8\x89", "a",
                                 "\xE3\x81\x82"};
    // A fixed seed feeds a linear congruential step, so every run builds the same 300 cases; the
    // shift drops the low bits before the remainder.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // Each round makes 12 words of 1 to 4 letters, where a repeated word only overwrites. It adds
    // a text of 0 to 29 letters and a max_length from 1 to 6, mixing three-byte letters with the
    // one-byte "a".
    for (int round = 0; round < 300; ++round) {
        std::unordered_map<std::string, clf::string_table> dictionary;
        for (int w = 0; w < 12; ++w) {
            std::string word;
            for (std::uint32_t k = 0, len = 1 + next(4); k < len; ++k)
                word += letters[next(5)];
            dictionary[word] = {};
        }
        std::string text;
        for (std::uint32_t k = 0, len = next(30); k < len; ++k)
            text += letters[next(5)];
        const int max_length = 1 + static_cast<int>(next(6));
        EXPECT_EQ(clf::max_match_segment(dictionary, text, max_length),
                  built_pieces(dictionary, text, max_length))
            << text;
    }
}

TEST(merge_english_tokens, cases) {
    auto env = test_environment::make("english", "tokens");
    struct row {
        std::string text;
        // Contractions and possessives stay one word, yet "we're" is cut into we, quote, re. A
        // quote after a blank before a lone s is folded back, so "it 's" becomes "it's". A number
        // before "st", "nd" or "th", even across a blank, becomes an ordinal, but upper-case "RD"
        // stays a word. "$" touching a number becomes an amount with its value, while "$ 5" stays
        // apart.
        std::string items;
    };
    const row cases[] = {
        {"don't", "0:don't@0"},
        {"can't", "0:can't@0"},
        {"I'd", "0:I'd@0"},
        {"we'll", "0:we'll@0"},
        {"John's", "0:John's@0"},
        {"They're", "0:They're@0"},
        {"I'm", "0:I'm@0"},
        {"ma'am", "0:ma'am@0"},
        {"we're", "0:we@0 5:quote@2 0:re@3"},
        {"dogs' ", "0:dogs'@0"},
        {"dogs's", "0:dogs's@0"},
        {"James' book", "0:James'@0 0:book@7"},
        {"it \"s", "0:it's@0"},
        {"it 's", "0:it's@0"},
        {"'a", "5:quote@0 0:a@1"},
        {"5'a", "1:@0=5 5:quote@1 0:a@2"},
        {"1st 2nd", "2:@0=1 2:@4=2"},
        {"5 th", "2:@0=5"},
        {"3RD", "1:@0=3 0:RD@1"},
        {"$5", "3:@0=5"},
        {"$ 5", "0:$@0 1:@2=5"},
        {"a $", "0:a@0 0:$@2"},
        {"", ""},
        {"   ", ""},
        {"a, b", "0:a@0 5:comma@1 0:b@3"},
    };
    for (const row& c : cases) {
        // Each case is split with blanks kept and filtered with the merge flag set, so kana runs
        // are gone before merging.
        auto items = clf::filter_english_kinds(clf::split_sentence(env, c.text, false), true);
        EXPECT_EQ(show(clf::merge_english_tokens(env, items)), c.items) << c.text;
    }
}

TEST(filter_english_kinds, kana_runs_by_merge_flag) {
    auto env = test_environment::make("english", "filter");
    const auto items = clf::split_sentence(env, "a\xE3\x81\x82", false);
    // With the merge flag the kana run after "a" is dropped; without it the run stays, at byte 1.
    EXPECT_EQ(show(clf::filter_english_kinds(items, true)), "0:a@0");
    EXPECT_EQ(show(clf::filter_english_kinds(items, false)), "0:a@0 8:\xE3\x81\x82@1");
}
