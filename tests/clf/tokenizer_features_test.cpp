// The splitter's features hashed once per sentence against the features
// built as texts, with the committed model: the same cuts everywhere.
#include "clf/data_resources.h"
#include "clf/strings.h"
#include "clf/tokenizer.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <memory>
#include <random>
#include <string>

namespace {

// Any subclass scores its features as texts, as the splitter did before.
class text_features_tokenizer : public clf::tokenizer {
public:
    text_features_tokenizer() : tokenizer(12, 14, 2, 2, 2, 2, 0.9, 0.1) {}
};

std::vector<float> committed_weights() {
    clf::set_data_dir("");
    clf::float_resource floats(
        std::make_unique<clf::binary_resource>(std::make_unique<clf::file_resource>(
            "japanese-tokenizer", std::string(ATELIER_CLF_DATA_DIR) + "/japanese-tokenizer.data")));
    return floats.load() ? floats.values : std::vector<float>{};
}

std::string random_sentence(std::mt19937& random) {
    // Kana, kanji, Latin letters, digits, blanks and punctuation.
    static const char32_t ranges[][2] = {{0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x4E00, 0x4FFF},
                                         {'a', 'z'},       {'0', '9'},       {' ', ' '},
                                         {0x3001, 0x3002}, {0xFF01, 0xFF0F}};
    std::string text;
    const int length = std::uniform_int_distribution<int>(1, 60)(random);
    for (int i = 0; i < length; ++i) {
        const auto& range = ranges[std::uniform_int_distribution<std::size_t>(0, 7)(random)];
        const char32_t cp = static_cast<char32_t>(
            std::uniform_int_distribution<std::uint32_t>(range[0], range[1])(random));
        utf8::append(static_cast<std::uint32_t>(cp), std::back_inserter(text));
    }
    return text;
}

} // namespace

TEST(tokenizer_features, hashed_once_they_cut_as_texts_do) {
    const auto weights = committed_weights();
    ASSERT_FALSE(weights.empty());
    clf::tokenizer fast(12, 14, 2, 2, 2, 2, 0.9, 0.1);
    text_features_tokenizer texts;
    ASSERT_TRUE(fast.load_floats(weights));
    ASSERT_TRUE(texts.load_floats(weights));

    std::vector<std::string> sentences = {
        "今日はいい天気ですね。",
        "東京都の小学校に通っています",
        "私はコーヒーが好きです、でも紅茶も飲みます。",
        "ＡＢＣと123と abc を混ぜた文",
        "桜の花が咲く季節になりました",
        "",
        " ",
    };
    std::mt19937 random(20261215);
    for (int i = 0; i < 3000; ++i)
        sentences.push_back(random_sentence(random));

    for (const auto& sentence : sentences) {
        const auto characters = clf::split_utf8(sentence, true);
        ASSERT_EQ(fast.segment(characters), texts.segment(characters)) << sentence;
    }

    // A character that is not UTF-8 fails both ways alike.
    EXPECT_THROW(fast.segment({"a", "\xC3"}), utf8::exception);
    EXPECT_THROW(texts.segment({"a", "\xC3"}), utf8::exception);
}
