// Language environments and the value types lyrics travel in: a phrase is cut
// into text items, and every item is pronounced into syllable records.
#pragma once

#include "clf/jsm.h"
#include "clf/phoneset.h"
#include "clf/strings.h"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace clf {

class environment;

// One syllable-sized group of phonemes of a word.
struct word_record {
    // Runs the environment's pronounce_record on this record; nothing once
    // the environment is gone.
    void pronounce();

    std::weak_ptr<clf::environment> environment;
    std::string text;
    int stress = 0;
    string_list phonemes;
};

struct text_item {
    static constexpr int word = 0;
    static constexpr int number = 1;
    static constexpr int ordinal = 2;
    static constexpr int dollar = 3;
    static constexpr int punctuation = 5;
    static constexpr int latin_run = 7;
    static constexpr int kana_kanji_run = 8;

    // lexical: false for kana-kanji runs, true for Latin runs, otherwise true
    // exactly in an "english" environment.
    text_item(std::shared_ptr<clf::environment> environment, int kind);

    // Runs the environment's pronounce on this item; nothing once the
    // environment is gone.
    void pronounce(bool romanize);

    std::weak_ptr<clf::environment> environment;
    std::string text;
    int kind;
    double value = 0.0;
    std::string label;
    bool lexical = false;
    std::vector<word_record> records;
    int position = 0; // byte offset in the phrase text
};

struct phrase {
    // Both forward to the environment; nothing once it is gone.
    void split();
    void segment(bool merge, bool romanize);

    std::weak_ptr<clf::environment> environment;
    std::string text;
    std::vector<text_item> items;
};

class environment {
public:
    class missing_resource_error : public std::exception {
    public:
        explicit missing_resource_error(std::string detail_) : detail(std::move(detail_)) {}
        const char* what() const noexcept override { return "Missing resource."; }
        std::string detail;
    };
    class invalid_language_error : public std::exception {
    public:
        explicit invalid_language_error(std::string detail_) : detail(std::move(detail_)) {}
        const char* what() const noexcept override { return "Invalid language."; }
        std::string detail;
    };
    class invalid_phoneset_error : public std::exception {
    public:
        explicit invalid_phoneset_error(std::string detail_) : detail(std::move(detail_)) {}
        const char* what() const noexcept override { return "Invalid phoneset."; }
        std::string detail;
    };
    class unknown_item_error : public std::exception {
    public:
        explicit unknown_item_error(std::string detail_) : detail(std::move(detail_)) {}
        const char* what() const noexcept override { return "Unknown item encountered."; }
        std::string detail;
    };

    environment();
    virtual ~environment();
    environment(const environment&) = delete;
    environment& operator=(const environment&) = delete;

    // Loads the phone list once.
    virtual void load();
    virtual void split(phrase& phrase) = 0;
    virtual void segment(phrase& phrase, bool merge, bool romanize) = 0;
    virtual void pronounce(text_item& item, bool romanize) = 0;
    virtual void pronounce_record(word_record& record) = 0;
    virtual std::vector<word_record> syllabify(string_list phonemes);
    // The character_class bits of every character, up to an invalid byte.
    virtual unsigned character_classes(std::string text);
    virtual std::string dictionary_name();
    virtual std::string g2p_model_name();
    virtual std::string phone_list_name();

    // The first dictionary reading of the lower-cased word, else the model's.
    string_list lookup(std::string word);
    // Loads the model once.
    void load_g2p();

    std::string get_option(std::string name, std::string default_value) const;
    bool get_bool_option(std::string name, bool default_value) const;
    void set_option(std::string name, std::string value);
    void set_option(std::string name, const char* value);
    void set_bool_option(std::string name, bool value);

    std::string language;
    std::string phoneset_name;
    phoneset phones;
    std::weak_ptr<environment> self;
    std::unique_ptr<jsm_model> g2p;
    std::mutex mutex;
    std::unordered_map<std::string, std::string> options;

protected:
    // Fills the model from the registered resource of that name, in binary or
    // table form, and gives the resource back with release(recursive); throws
    // missing_resource_error when none loads.
    static void load_model(jsm_model& model, const std::string& name, bool recursive);
};

// Groups phonemes into runs of strictly falling values (consonant 1, vowel,
// silence or unknown 0, coda -1) and makes records of them.
std::vector<word_record> syllabify(std::shared_ptr<environment> environment, string_list phonemes);
// Records of given groups; every silence or unknown phone stands alone.
std::vector<word_record> make_records(std::shared_ptr<environment> environment,
                                      string_table groups);
// The same, classifying with the given phone list; the records refer to the
// environment, which may be empty.
std::vector<word_record> syllabify(const phoneset& phones, std::shared_ptr<environment> environment,
                                   string_list phonemes);
std::vector<word_record>
make_records(const phoneset& phones, std::shared_ptr<environment> environment, string_table groups);

} // namespace clf
