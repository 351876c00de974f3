/*
 * Provides the base behaviour shared by language environments, and the records, items and phrases
 * that point back at them through weak pointers. Those objects forward their work to the
 * environment if it still exists and do nothing otherwise. environment loads its phone list and
 * G2P model lazily with a check before and after taking the lock, looks words up in the named
 * dictionary before falling back to the model, and keeps string options. The free syllabify and
 * make_records split phonemes into groups by a per-phone score and turn the groups into records,
 * giving every silence phone a record of its own.
 */
#include "clf/environment.h"

#include "clf/char_class.h"
#include "clf/data_resources.h"
#include "clf/dictionary.h"

#include <utf8.h>

namespace clf {

void word_record::pronounce() {
    // A record whose environment has been destroyed stays as it is.
    if (auto env = environment.lock()) env->pronounce_record(*this);
}

text_item::text_item(std::shared_ptr<clf::environment> env, int kind_)
    : environment(env), kind(kind_) {
    // Kana/kanji runs are never lexical and Latin runs always are; any other kind is lexical only
    // in an English environment, so not when env is null.
    if (kind == kana_kanji_run)
        lexical = false;
    else if (kind == latin_run)
        lexical = true;
    else
        lexical = env && env->language == "english";
}

void text_item::pronounce(bool romanize) {
    if (auto env = environment.lock()) env->pronounce(*this, romanize);
}

void phrase::split() {
    if (auto env = environment.lock()) env->split(*this);
}

void phrase::segment(bool merge, bool romanize) {
    if (auto env = environment.lock()) env->segment(*this, merge, romanize);
}

environment::environment() : g2p(std::make_unique<jsm_model>()) {}

environment::~environment() {
    // The model goes first, before the options, the phone list and the names.
    g2p.reset();
}

void environment::load() {
    // The first check skips the lock once loaded, and the second, under the lock, stops two racing
    // threads from both loading.
    if (phones.is_loaded()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (phones.is_loaded()) return;
    // The base version gives an empty name; language overrides may throw for an unsupported
    // phoneset.
    const std::string name = phone_list_name();
    // Phone lists stay loaded in the registry: nobody releases them, so the
    // rows can be read after the lookup.
    auto* table = dynamic_cast<table_resource*>(find_resource(name, true));
    // A missing resource, one of another type, and a list that phones refuses all give the same
    // error.
    if (!table || !phones.load(table->rows)) throw missing_resource_error(name);
}

void environment::load_g2p() {
    if (g2p->is_loaded()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (g2p->is_loaded()) return;
    load_model(*g2p, g2p_model_name(), true);
}

// Accepts either a binary model resource or a table resource; if nothing is found, or the resource
// is of another type, ok stays false and the name is reported missing.
void environment::load_model(jsm_model& model, const std::string& name, bool recursive) {
    bool ok = false;
    consume_resource(
        name,
        [&](resource* found) {
            if (auto* binary = dynamic_cast<jsm_resource*>(found)) {
                ok = model.load_resource(binary);
            } else if (auto* table = dynamic_cast<table_resource*>(found)) {
                ok = model.load_table(table->rows);
            }
        },
        recursive);
    if (!ok) throw missing_resource_error(name);
}

string_list environment::lookup(std::string word) {
    // The same lowercased word serves as the dictionary key and as the model's input.
    const std::string lower = to_lower(std::move(word));
    // A missing dictionary, a resource of another type, or a key with no readings all fall through
    // to the G2P model.
    if (auto* dict = dynamic_cast<multidict_resource*>(find_resource(dictionary_name(), true))) {
        auto it = dict->entries.find(lower);
        // Only the first reading of a key is ever used.
        if (it != dict->entries.end() && !it->second.empty()) return it->second.front();
    }
    // The model is loaded only when a dictionary miss actually needs it.
    load_g2p();
    return g2p->word_to_phonemes(lower);
}

std::vector<word_record> environment::syllabify(string_list phonemes) {
    load();
    // self may have expired, and the records then refer to no environment.
    return clf::syllabify(phones, self.lock(), std::move(phonemes));
}

// ORs the class flags of every code point into one mask; decoding stops at the first invalid UTF-8
// sequence and keeps what came before, so "a" followed by a stray continuation byte gives just the
// flags of "a".
unsigned environment::character_classes(std::string text) {
    unsigned flags = 0;
    auto it = text.begin();
    while (it != text.end()) {
        std::uint32_t cp;
        try {
            cp = utf8::next(it, text.end());
        } catch (const utf8::invalid_utf8&) {
            break;
        }
        flags |= static_cast<unsigned>(classify_char(static_cast<std::int32_t>(cp)));
    }
    return flags;
}

// The base names are empty; the language environments override these with real resource names.
std::string environment::dictionary_name() {
    return {};
}
std::string environment::g2p_model_name() {
    return {};
}
std::string environment::phone_list_name() {
    return {};
}

std::string environment::get_option(std::string name, std::string default_value) const {
    auto it = options.find(name);
    return it == options.end() ? default_value : it->second;
}

bool environment::get_bool_option(std::string name, bool default_value) const {
    const std::string value = get_option(std::move(name), {});
    // An unset option and one set to "" both give the default; any other value than exactly
    // "true", such as "True" or "1", is false.
    if (value.empty()) return default_value;
    return value == "true";
}

void environment::set_option(std::string name, std::string value) {
    options[std::move(name)] = std::move(value);
}

void environment::set_option(std::string name, const char* value) {
    // A null pointer is stored as an empty value, which get_bool_option reads as unset.
    set_option(std::move(name), std::string(value ? value : ""));
}

void environment::set_bool_option(std::string name, bool value) {
    set_option(std::move(name), std::string(value ? "true" : "false"));
}

namespace {

// Vowels, diphthongs and silence score 0, codas -1, and every other class 1.
int phone_value(const phoneset& phones, const std::string& phone) {
    const std::int32_t phone_class = phones.get_class(phone);
    if (phone_class == phoneset::vowel || phone_class == phoneset::diphthong) return 0;
    if (phone_class == phoneset::coda) return -1;
    if (phone_class == phoneset::silence) return 0;
    return 1;
}

} // namespace

std::vector<word_record> syllabify(const phoneset& phones, std::shared_ptr<environment> env,
                                   string_list phonemes) {
    if (phonemes.empty()) return {};
    string_table groups;
    int previous = 0;
    for (std::size_t i = 0; i < phonemes.size(); ++i) {
        const int value = phone_value(phones, phonemes[i]);
        // A group starts at the first phone and wherever the score does not fall. E.g. scores
        // 1,0,-1,1,0 give groups of three and two phones, while 1,1,0 gives {p0} and {p1,p2}, and
        // two vowels in a row (0,0) also split.
        if (i == 0 || value >= previous) groups.emplace_back();
        groups.back().push_back(std::move(phonemes[i]));
        previous = value;
    }
    return make_records(phones, std::move(env), std::move(groups));
}

std::vector<word_record> make_records(const phoneset& phones, std::shared_ptr<environment> env,
                                      string_table groups) {
    std::vector<word_record> records;
    auto add_record = [&] {
        records.emplace_back();
        records.back().environment = env;
    };
    for (string_list& group : groups) {
        // A new record opens for each group unless the current record is still empty, as after a
        // silence that ended the group before.
        if (records.empty() || !records.back().phonemes.empty()) add_record();
        for (std::string& phone : group) {
            // A silence always ends up alone: a non-empty current record is closed, the silence
            // gets its own record, and a fresh record follows, so the group {a, sil, b} gives {a},
            // {sil}, {b}.
            if (phones.get_class(phone) == phoneset::silence) {
                if (!records.back().phonemes.empty()) add_record();
                records.back().phonemes.push_back(std::move(phone));
                add_record();
            } else {
                records.back().phonemes.push_back(std::move(phone));
            }
        }
    }
    // Drops the empty record that a final silence leaves behind.
    if (!records.empty() && records.back().phonemes.empty()) records.pop_back();
    return records;
}

std::vector<word_record> syllabify(std::shared_ptr<environment> env, string_list phonemes) {
    // A private copy; without an environment every phone is unknown.
    const phoneset phones = env ? phoneset(env->phones) : phoneset();
    return syllabify(phones, std::move(env), std::move(phonemes));
}

std::vector<word_record> make_records(std::shared_ptr<environment> env, string_table groups) {
    const phoneset phones = env ? phoneset(env->phones) : phoneset();
    return make_records(phones, std::move(env), std::move(groups));
}

} // namespace clf
