// The committed language data of clf-data, registered as the editor does and
// run through the three environments.
#include "clf/environment.h"
#include "clf/language_data.h"
#include "clf/languages.h"

#include <gtest/gtest.h>

namespace {

// One record of a word item. In these tests stress holds the stress digit for English and the tone
// number for Mandarin.
struct syllable {
    std::string text;
    int stress;
    clf::string_list phonemes;
};

// The records of every word item of the phrase, in order.
std::vector<syllable> convert(const std::string& language, const std::string& phoneset,
                              const std::string& text) {
    clf::set_data_dir("");
    clf::register_language_resources(ATELIER_CLF_DATA_DIR);
    // load runs before segment; with a phoneset the language does not accept, load is where the
    // error is raised.
    auto env = clf::make_environment(language, phoneset);
    env->load();
    clf::phrase p;
    p.environment = env;
    p.text = text;
    // The flags are the environment's merge and romanize, both on here.
    p.segment(true, true);
    std::vector<syllable> out;
    // Only word items carry records; punctuation items are skipped.
    for (const auto& item : p.items)
        if (item.kind == clf::text_item::word)
            for (const auto& r : item.records)
                out.push_back({r.text, r.stress, r.phonemes});
    return out;
}

TEST(clf_data, english_reads_dictionary_words_with_stress) {
    const auto records = convert("english", "arpabet", "hello world");
    // "hello" splits into the syllables HH AH and L OW, and "world" stays one; each vowel's stress
    // digit is moved into stress, so AH0 gives 0 and OW1 gives 1.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].phonemes, (clf::string_list{"HH", "AH"}));
    EXPECT_EQ(records[0].stress, 0);
    EXPECT_EQ(records[1].phonemes, (clf::string_list{"L", "OW"}));
    EXPECT_EQ(records[1].stress, 1);
    EXPECT_EQ(records[2].phonemes, (clf::string_list{"W", "ER", "L", "D"}));
    EXPECT_EQ(records[2].stress, 1);
}

TEST(clf_data, english_model_reads_a_word_the_dictionary_lacks) {
    const auto records = convert("english", "arpabet", "blorptastic");
    ASSERT_FALSE(records.empty());
    std::size_t phonemes = 0;
    for (const auto& r : records)
        phonemes += r.phonemes.size();
    // The word has no dictionary entry, so its phonemes come from the model; only a lower bound is
    // checked because the exact output depends on the model data.
    EXPECT_GE(phonemes, 8u);
}

TEST(clf_data, mandarin_reads_tones_and_syllable_phonemes) {
    for (const char* set : {"xsampa", "pinyin-c"}) {
        const auto records = convert("mandarin", set, "你好");
        ASSERT_EQ(records.size(), 2u) << set;
        for (const auto& r : records) {
            // Both characters of this phrase must carry tone 3 under either phoneset.
            EXPECT_EQ(r.stress, 3) << set;
            EXPECT_FALSE(r.phonemes.empty()) << set << " " << r.text;
        }
    }
}

// Syllable texts with their tones, "shuo1 le5".
std::string toned(const std::vector<syllable>& records) {
    // Records "shuo" with 1 and "le" with 5 give "shuo1 le5".
    std::string out;
    for (const auto& r : records)
        out += (out.empty() ? "" : " ") + r.text + std::to_string(r.stress);
    return out;
}

TEST(clf_data, mandarin_reads_lone_characters_and_words_as_spoken) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // characters alone take their common reading
        {"说", "shuo1"},
        {"都", "dou1"},
        {"还", "hai2"},
        {"了", "le5"},
        {"的", "de5"},
        {"着", "zhe5"},
        {"页", "ye4"},
        {"吗", "ma5"},
        {"吧", "ba5"},
        {"那", "na4"},
        {"上", "shang4"},
        // rare words do not swallow a common pair
        {"中的", "zhong1 de5"},
        {"到了", "dao4 le5"},
        // words keep their own readings
        {"银行", "yin2 hang2"},
        {"行走", "xing2 zou3"},
        {"长大", "zhang3 da4"},
        {"长度", "chang2 du4"},
        {"重要", "zhong4 yao4"},
        {"重复", "chong2 fu4"},
        {"还是", "hai2 shi5"},
        {"我们都说了吗", "wo3 men5 dou1 shuo1 le5 ma5"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(toned(convert("mandarin", "pinyin-c", text)), expected) << text;
    // For xsampa only the syllable count and non-empty phonemes are checked, not the phoneme
    // values.
    const auto records = convert("mandarin", "xsampa", "说了吗");
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records)
        EXPECT_FALSE(r.phonemes.empty()) << r.text;
}

TEST(clf_data, japanese_reads_kana_into_romaji_syllables) {
    // The kana come out as syllables, with the moraic n as its own syllable "n".
    const auto records = convert("japanese", "romaji", "こんにちは");
    std::vector<std::string> texts;
    for (const auto& r : records) {
        texts.push_back(r.text);
        EXPECT_FALSE(r.phonemes.empty()) << r.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"ko", "n", "ni", "chi", "ha"}));
}

std::string texts(const std::vector<syllable>& records) {
    std::string out;
    for (const auto& r : records)
        out += (out.empty() ? "" : " ") + r.text;
    return out;
}

TEST(clf_data, japanese_reads_common_kanji_words_as_spoken) {
    // A doubled consonant stays inside one syllable ("ssho"), while a long vowel is split into its
    // own syllable ("yo o").
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"桜", "sa ku ra"},
        {"花", "ha na"},
        {"夜", "yo ru"},
        {"私", "wa ta shi"},
        {"一緒", "i ssho"},
        {"場合", "ba a i"},
        {"時々", "to ki do ki"},
        {"星空", "ho shi zo ra"},
        {"必要", "hi tsu yo o"},
        {"咲く", "sa ku"},
        {"一緒に星空", "i ssho ni ho shi zo ra"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(texts(convert("japanese", "romaji", text)), expected) << text;
}

TEST(clf_data, japanese_reads_kanji_through_the_model) {
    const auto records = convert("japanese", "romaji", "日本の歌");
    // Only a minimum count and non-empty phonemes are checked, since the kanji here are read
    // through the model.
    ASSERT_GE(records.size(), 4u);
    for (const auto& r : records)
        EXPECT_FALSE(r.phonemes.empty()) << r.text;
}

} // namespace
