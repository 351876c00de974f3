// The English, Mandarin and Japanese environments and the factory that makes
// them.
#pragma once

#include "clf/environment.h"
#include "clf/tokenizer.h"

#include <atomic>
#include <memory>
#include <string>

namespace clf {

// "english", "mandarin" or "japanese" (exact), owned by the returned pointer
// with its self reference set; any other name throws
// environment::invalid_language_error. The phone set is checked on first use.
std::shared_ptr<environment> make_environment(std::string language, std::string phoneset);

// ARPAbet through "cmudict" and the joint-sequence model; stress digits move
// from the vowels into the records.
class english_environment : public environment {
public:
    explicit english_environment(std::string phoneset);

    void split(phrase& phrase) override;
    void segment(phrase& phrase, bool merge, bool romanize) override;
    void pronounce(text_item& item, bool romanize) override;
    void pronounce_record(word_record& record) override;
    std::vector<word_record> syllabify(string_list phonemes) override;
    std::string dictionary_name() override;
    std::string g2p_model_name() override;
    std::string phone_list_name() override;
};

// Han runs cut and read through "cedict" with tones; Latin words through the
// phone set's dictionary and model.
class mandarin_environment : public environment {
public:
    explicit mandarin_environment(std::string phoneset);

    void load() override;
    void split(phrase& phrase) override;
    void segment(phrase& phrase, bool merge, bool romanize) override;
    void pronounce(text_item& item, bool romanize) override;
    void pronounce_record(word_record& record) override;
    std::string dictionary_name() override;
    std::string g2p_model_name() override;
    std::string phone_list_name() override;
};

// Kana and kanji runs cut by the word splitter (or "edict"), read into kana,
// turned into romaji syllables and pronounced one by one.
class japanese_environment : public environment {
public:
    explicit japanese_environment(std::string phoneset);
    ~japanese_environment() override;

    void split(phrase& phrase) override;
    void segment(phrase& phrase, bool merge, bool romanize) override;
    void pronounce(text_item& item, bool romanize) override;
    void pronounce_record(word_record& record) override;
    std::vector<word_record> syllabify(string_list phonemes) override;
    std::string dictionary_name() override;
    std::string g2p_model_name() override;
    std::string phone_list_name() override;

    // The words of one kana-kanji run.
    string_list split_words(std::string text);
    // Romaji syllables of a kana text.
    string_list romanize_kana(std::string text);
    // The kana reading of a word: from "edict", else through the kanji model.
    std::string kana_reading(std::string word);

    std::unique_ptr<clf::tokenizer> tokenizer;
    std::unique_ptr<jsm_model> kanji_g2p;
    // Set once the one attempt to load the splitter's model left it unready.
    std::atomic<bool> tokenizer_unavailable{false};
};

// Joins a small kana's romaji r to the syllable s before it.
std::string attach_small_kana(std::string s, std::string r);

} // namespace clf
