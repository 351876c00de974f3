/*
 * Checks the joint-sequence decoder of jsm_model on hand-built tables. The inventory maps a letter
 * key to candidate phoneme strings, and transitions map a context graphone to scores for the next
 * one, with "#" standing for the start or end of a word, or for a silent or letterless side. Each
 * case runs decode and decode_reference and requires the same graphones from both. Further tests
 * cover words whose scores underflow, UTF-8 splitting in word_to_phonemes, and several threads
 * decoding one model.
 */
#include "clf/jsm.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <atomic>
#include <thread>

namespace {

using clf::graphone;
using clf::jsm_map;
using clf::string_list;

// Mirrors the four jsm_model fields a case sets; max_letters of 2 allows two-letter keys such as
// x_y.
struct model_spec {
    jsm_map inventory;
    jsm_map transitions;
    bool empty_letters = false;
    int max_letters = 2;
};

// Renders each graphone as [letters|phonemes] with spaces inside each side, so one with no
// phonemes shows as [a|].
std::string show(const std::vector<graphone>& graphones) {
    std::string text;
    for (const graphone& g : graphones)
        text += "[" + clf::join(g.letters, ' ') + "|" + clf::join(g.phonemes, ' ') + "]";
    return text;
}

} // namespace

TEST(jsm_model, decode_cases) {
    struct row {
        const char* what;
        model_spec model;
        string_list letters;
        std::string graphones;
    };
    // Keys join letters or phonemes with _, so x_y is a two-letter graphone and Z_W yields Z W; an
    // unloaded model, or a max_letters of 0, leaves every letter alone with no phonemes.
    const row cases[] = {
        {"empty word", {{{"a", {{"A", 1}}}}, {}}, {}, ""},
        {"unloaded model", {}, {"a", "b", "c"}, "[a|][b|][c|]"},
        {"no lengths tried", {{{"a", {{"A", 1}}}}, {}, false, 0}, {"a", "b"}, "[a|][b|]"},
        {"pair only", {{{"x_y", {{"Z", 1}}}}, {}}, {"x", "y"}, "[x y|Z]"},
        {"pair beats singles",
         {{{"x", {{"X", 1}}}, {"y", {{"Y", 1}}}, {"x_y", {{"Z_W", 1}}}}, {}},
         {"x", "y"},
         "[x y|Z W]"},
        {"silent letter", {{{"k", {{"K", 1}}}, {"e", {{"#", 1}}}}, {}}, {"k", "e"}, "[k|K][e|]"},
        {"comma letter", {{{",", {{"P", 1}}}}, {}}, {","}, "[,|]"},
        {"floor beats a stored lower value",
         {{{"a", {{"A1", 1}, {"A2", 1}}}}, {{"#", {{"a,A1", 1e-13}}}}},
         {"a"},
         "[a|A2]"},
        {"unknown middle letter scored from the fallback",
         {{{"a", {{"A", 1}}}, {"c", {{"C1", 1}, {"C2", 1}}}}, {{"b,#", {{"c,C2", 0.9}}}}},
         {"a", "b", "c"},
         "[a|A][b|][c|C2]"},
        {"equal scores keep the first key", {{{"a", {{"Q", 1}, {"P", 1}}}}, {}}, {"a"}, "[a|P]"},
        // 0.3 * 0.3 and 0.6 * 0.15 are the same double, while the sums of
        // their logarithms differ in the last bit.
        {"products that tie keep the first key",
         {{{"a", {{"P", 1}, {"Q", 1}}}},
          {{"#", {{"a,P", 0.3}, {"a,Q", 0.6}}}, {"a,P", {{"#", 0.3}}}, {"a,Q", {{"#", 0.15}}}}},
         {"a"},
         "[a|P]"},
        // The second b,C candidate (1e-12 * 1e-300) falls below the range of
        // a double but loses anyway: the products stay in charge, and the
        // final tie of 0.3 * 0.3 and 0.6 * 0.15 keeps the first key.
        {"losing candidates below the range of a double",
         {{{"a", {{"P", 1}, {"Q", 1}}}, {"b", {{"B", 1}, {"C", 1}}}},
          {{"#", {{"b,B", 1}}},
           {"b,B", {{"b,B", 1}, {"b,C", 1e-160}, {"a,P", 0.3}, {"a,Q", 0.6}}},
           {"b,C", {{"b,C", 1e-300}}},
           {"a,P", {{"#", 0.3}}},
           {"a,Q", {{"#", 0.15}}}}},
         {"b", "b", "a"},
         "[b|B][b|B][a|P]"},
        // 0.1 * 0.45 is one step above 0.15 * 0.3; their logarithms tie.
        {"a product greater by one step wins",
         {{{"a", {{"P", 1}, {"Q", 1}}}},
          {{"#", {{"a,P", 0.3}, {"a,Q", 0.45}}}, {"a,P", {{"#", 0.15}}}, {"a,Q", {{"#", 0.1}}}}},
         {"a"},
         "[a|Q]"},
        {"letterless graphone on the best path",
         {{{"a", {{"A", 1}}}, {"#", {{"X", 1}}}},
          {{"#", {{"a,A", 1}}}, {"a,A", {{"#,X", 0.5}, {"#", 1e-13}}}, {"#,X", {{"#", 1}}}},
          true},
         {"a"},
         "[a|A][|X]"},
        {"letterless graphones do not hide an unknown letter",
         {{{"a", {{"A", 1}}}, {"#", {{"X", 1}}}}, {}, true},
         {"a", "b"},
         "[a|A][b|]"},
        {"letterless graphones are not tried without empty_letters",
         {{{"a", {{"A", 1}}}, {"#", {{"X", 1}}}},
          {{"#", {{"a,A", 1}}}, {"a,A", {{"#,X", 0.5}, {"#", 1e-13}}}, {"#,X", {{"#", 1}}}},
          false},
         {"a"},
         "[a|A]"},
    };
    // In the floor case the stored 1e-13 for a,A1 scores lower than A2 with no stored transition,
    // so A2 wins; an unknown b gets no phonemes but the context b,# still scores c; P beats Q on
    // equal scores though Q is written first.
    for (const row& c : cases) {
        clf::jsm_model model;
        model.inventory.entries = c.model.inventory;
        model.transitions.entries = c.model.transitions;
        model.empty_letters = c.model.empty_letters;
        model.max_letters = c.model.max_letters;
        EXPECT_EQ(show(model.decode(c.letters)), c.graphones) << c.what;
        EXPECT_EQ(show(model.decode_reference(c.letters)), c.graphones) << c.what;
    }
}

TEST(jsm_model, long_word_keeps_every_phoneme) {
    // Forty transitions the table lacks multiply to far below the smallest
    // double; every letter must still keep its phoneme.
    clf::jsm_model model;
    model.inventory.entries = {{"a", {{"A", 1}}}, {"b", {{"B", 1}}}};
    model.transitions.entries = {{"unrelated", {{"x", 0.5}}}};
    std::string word;
    string_list expected;
    // Every third letter from the first is b: i = 0, 3, 6 give B, so the word starts b a a b.
    for (int i = 0; i < 40; ++i) {
        word += i % 3 == 0 ? "b" : "a";
        expected.push_back(i % 3 == 0 ? "B" : "A");
    }
    EXPECT_EQ(model.word_to_phonemes(word), expected);
    // Decoding the split letters returns one graphone per letter, 40 in all.
    EXPECT_EQ(model.decode(clf::split_utf8(word, true)).size(), 40u);
}

TEST(jsm_model, word_to_phonemes_cuts_utf8) {
    clf::jsm_model model;
    model.inventory.entries = {{"a", {{"A", 1}}}, {"b", {{"B_C", 1}}}, {"\xC3\xA9", {{"E", 1}}}};
    // The literal break keeps a out of the \xFF escape; the test expects only A B C, so the a
    // after the invalid byte adds no phoneme, and B_C splits into B and C.
    EXPECT_EQ(model.word_to_phonemes("ab\xFF"
                                     "a"),
              (string_list{"A", "B", "C"}));
    EXPECT_EQ(model.word_to_phonemes("\xC3\xA9"
                                     "a"),
              (string_list{"E", "A"}));
    EXPECT_EQ(model.letters_to_phonemes({"b", "a"}), (string_list{"B", "C", "A"}));
    EXPECT_TRUE(model.word_to_phonemes("").empty());
    // A sequence cut off at the end throws rather than being dropped.
    EXPECT_THROW(model.word_to_phonemes("a\xC3"), utf8::not_enough_room);
}

TEST(jsm_model, threads_share_the_integer_tables) {
    // The tables are made on the first decode, whichever thread gets there.
    clf::jsm_model model;
    model.inventory.entries = {{"a", {{"A", 1}, {"E", 1}}}, {"b", {{"B", 1}}}, {"a_b", {{"X", 1}}}};
    model.transitions.entries = {{"#", {{"a,E", 0.5}}}, {"a,E", {{"b,B", 0.9}}}};
    // The reference decoder gives the expected text once, before any thread starts.
    const std::string expected = show(model.decode_reference({"a", "b", "a"}));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (show(model.decode({"a", "b", "a"})) != expected) ++mismatches;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
