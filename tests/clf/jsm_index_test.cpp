// The decoder on integer keys against the one on the string tables, over the
// held-out words of the English dictionary with the committed model.
#include "clf/data_resources.h"
#include "clf/jsm.h"
#include "clf/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::unique_ptr<clf::jsm_model> committed_model(const std::string& file) {
    clf::set_data_dir("");
    clf::jsm_resource resource(
        std::make_unique<clf::binary_resource>(std::make_unique<clf::file_resource>(
            file, std::string(ATELIER_CLF_DATA_DIR) + "/" + file)));
    auto model = std::make_unique<clf::jsm_model>();
    if (!resource.load() || !model->load_resource(&resource)) return nullptr;
    return model;
}

// The trainer's split: a word is held out when the FNV-1a hash of its
// headword is 0 modulo 10.
bool is_held_out(const std::string& word) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : word) {
        h ^= c;
        h *= 16777619u;
    }
    return h % 10 == 0;
}

std::string show(const std::vector<clf::graphone>& graphones) {
    std::string text;
    for (const auto& g : graphones)
        text += "[" + clf::join(g.letters, ' ') + "|" + clf::join(g.phonemes, ' ') + "]";
    return text;
}

} // namespace

// The 12,401 held-out words with the graphones the string tables give them
// (tests/clf/data, written before the integer tables existed). Every word
// decodes to its stored graphones; every 25th is decoded on the string
// tables as well, which are slow.
TEST(jsm_index, held_out_english_words_decode_as_on_the_string_tables) {
    const auto model = committed_model("english-arpabet-jsm.data");
    ASSERT_TRUE(model);
    std::ifstream stored(std::string(ATELIER_CLF_TEST_DATA_DIR) + "/english-held-out-decodes.txt");
    ASSERT_TRUE(stored);

    std::size_t words = 0;
    std::string line;
    while (std::getline(stored, line)) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string word = line.substr(0, tab);
        ASSERT_TRUE(is_held_out(word)) << word;
        const auto letters = clf::split_utf8(word, true);
        ASSERT_EQ(show(model->decode(letters)), line.substr(tab + 1)) << word;
        if (words++ % 25 == 0)
            ASSERT_EQ(show(model->decode_reference(letters)), line.substr(tab + 1)) << word;
    }
    EXPECT_EQ(words, 12401u);
}

TEST(jsm_index, kanji_words_decode_as_on_the_string_tables) {
    const auto model = committed_model("japanese-kanji-jsm.data");
    ASSERT_TRUE(model);
    const char* const words[] = {"桜",   "咲く",   "一緒",   "場合",     "時々",     "星空", "必要",
                                 "日本", "東京都", "小学校", "交通機関", "未知語彙", "々々"};
    for (const char* word : words) {
        const auto letters = clf::split_utf8(word, true);
        EXPECT_EQ(show(model->decode(letters)), show(model->decode_reference(letters))) << word;
    }
}

TEST(jsm_index, tables_changed_after_a_decode_need_a_new_index) {
    clf::jsm_model model;
    model.inventory.entries = {{"a", {{"A", 1}}}};
    EXPECT_EQ(show(model.decode({"a"})), "[a|A]");
    model.inventory.entries = {{"a", {{"B", 1}}}};
    model.build_index();
    EXPECT_EQ(show(model.decode({"a"})), "[a|B]");
}
