/*
 * Implements the Japanese environment, which supports only the "romaji" phoneset. segment splits
 * the text and cuts kana/kanji runs into words, using a tokenizer model or, when that cannot load,
 * the edict dictionary; it then pronounces each word. Lexical words go through lookup and
 * syllabify. Other words get a kana reading from edict or a kanji G2P model, and romanize_kana
 * turns that reading into romaji syllables through three kana dictionaries. Each syllable becomes
 * a record whose phonemes are looked up afterwards, and the tokenizer and kanji model each load
 * once under the environment mutex.
 */
#include "clf/char_class.h"
#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/languages.h"
#include "clf/segmentation.h"

#include <utf8.h>

namespace clf {
namespace {

const char* const prolonged_sound_mark = "\xE3\x83\xBC"; // U+30FC

// The romaji of a kana dictionary entry; empty when the character is absent
// or its row carries nothing after the key.
std::string first_field(const dict_resource& dict, const std::string& character, bool& found) {
    // found tells the caller whether the key exists at all, so an absent character can be told
    // apart from one whose row is empty.
    auto it = dict.entries.find(character);
    found = it != dict.entries.end();
    if (!found || it->second.empty()) return {};
    return it->second.front();
}

// Only the first code point is examined; a string that is not valid UTF-8 counts as not kana.
bool is_kana(const std::string& letter) {
    if (letter.empty()) return false;
    auto it = letter.begin();
    try {
        const auto cp = static_cast<std::int32_t>(utf8::next(it, letter.end()));
        return (classify_char(cp) & char_class::kana) != 0;
    } catch (const utf8::exception&) {
        return false;
    }
}

} // namespace

japanese_environment::japanese_environment(std::string phoneset)
    : tokenizer(std::make_unique<clf::tokenizer>(12, 14, 2, 2, 2, 2, 0.9, 0.1)),
      kanji_g2p(std::make_unique<jsm_model>()) {
    language = "japanese";
    phoneset_name = std::move(phoneset);
}

japanese_environment::~japanese_environment() {
    kanji_g2p.reset();
    tokenizer.reset();
}

std::string japanese_environment::dictionary_name() {
    if (phoneset_name != "romaji") throw invalid_phoneset_error(phoneset_name);
    return "japanese-romaji-dict";
}

std::string japanese_environment::g2p_model_name() {
    if (phoneset_name != "romaji") throw invalid_phoneset_error(phoneset_name);
    return "japanese-romaji-jsm";
}

std::string japanese_environment::phone_list_name() {
    if (phoneset_name != "romaji") throw invalid_phoneset_error(phoneset_name);
    return "japanese-romaji-phonemes";
}

void japanese_environment::split(phrase& p) {
    auto env = p.environment.lock();
    if (!env || env.get() != this) return;
    p.items = split_sentence(self.lock(), p.text, true);
}

void japanese_environment::segment(phrase& p, bool merge, bool romanize) {
    auto env = p.environment.lock();
    if (!env || env.get() != this) return;
    auto me = self.lock();
    // Each kana/kanji run is cut into words by split_words; other items pass through.
    std::vector<text_item> items =
        cut_kana_kanji_runs(me, split_sentence(me, p.text, true),
                            [this](const std::string& run) { return split_words(run); });
    // merge only joins punctuation here; there is no separate Japanese token merge.
    if (merge) items = merge_punctuation(me, std::move(items));
    for (text_item& item : items)
        pronounce(item, romanize);
    p.items = std::move(items);
}

string_list japanese_environment::split_words(std::string text) {
    // Once the tokenizer has failed to load, the flag stops later calls from retrying, and they go
    // straight to edict.
    if (!tokenizer_unavailable.load(std::memory_order_acquire) && !tokenizer->is_loaded()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!tokenizer->is_loaded() && !tokenizer_unavailable.load(std::memory_order_acquire)) {
            consume_resource(
                "japanese-tokenizer",
                [&](resource* found) {
                    if (auto* floats = dynamic_cast<float_resource*>(found)) {
                        tokenizer->load_floats(floats->values);
                    } else if (auto* table = dynamic_cast<table_resource*>(found)) {
                        tokenizer->load_table(table->rows);
                    }
                },
                true);
            // The release store pairs with the acquire loads above, so other threads see the flag
            // only after the load attempt has finished.
            tokenizer_unavailable.store(!tokenizer->is_loaded(), std::memory_order_release);
        }
    }
    // The tokenizer gets the text one UTF-8 character at a time.
    if (tokenizer->is_loaded()) return tokenizer->segment(split_utf8(text, true));
    auto* edict = dynamic_cast<multidict_resource*>(find_resource("edict", true));
    if (!edict) throw missing_resource_error("edict");
    // Without a tokenizer, segmentation rests on the edict entries, and a missing edict is an
    // error.
    return max_match_segment(edict->entries, std::move(text), 6);
}

string_list japanese_environment::romanize_kana(std::string text) {
    static const char* const names[] = {"japanese-hira2romaji-dict", "japanese-kata2romaji-dict",
                                        "japanese-sute2romaji-dict"};
    // All three kana dictionaries must be present before any character is read.
    resource* found[3];
    for (int i = 0; i < 3; ++i)
        found[i] = find_resource(names[i], true);
    const dict_resource* dicts[3];
    for (int i = 0; i < 3; ++i) {
        dicts[i] = dynamic_cast<const dict_resource*>(found[i]);
        if (!dicts[i]) throw missing_resource_error(names[i]);
    }
    const dict_resource& hiragana = *dicts[0];
    const dict_resource& katakana = *dicts[1];
    const dict_resource& small = *dicts[2];

    string_list syllables;
    // Each character is tried as a small kana first, then as hiragana, then as katakana, and last
    // as the prolonged sound mark.
    for (const std::string& c : split_utf8(text, true)) {
        bool found_key = false;
        std::string r = first_field(small, c, found_key);
        if (found_key) {
            // A small kana without romaji cannot be joined to anything.
            if (r.empty()) throw unknown_item_error(c);
            // A small "tsu" becomes the marker "cl", which doubles the first letter of the next
            // syllable.
            if (r == "tsu") {
                syllables.push_back("cl");
            } else if (!syllables.empty() && syllables.back().size() > 1) {
                syllables.back() = attach_small_kana(syllables.back(), r);
            } else if (!syllables.empty() && syllables.back() == "u") {
                syllables.back() = "w" + r;
            } else if (!syllables.empty() && syllables.back() == "i") {
                syllables.back() = "y" + r;
            } else {
                // At the start, or after any other one-letter syllable, the small kana stands as
                // its own syllable.
                syllables.push_back(r);
            }
            continue;
        }
        r = first_field(hiragana, c, found_key);
        if (!found_key) r = first_field(katakana, c, found_key);
        // The prolonged mark repeats the last letter of the previous syllable, e.g. "a" after
        // "ka"; at the very start it finds no romaji and throws below.
        if (!found_key && c == prolonged_sound_mark && !syllables.empty() &&
            !syllables.back().empty())
            r = std::string(1, syllables.back().back());
        // Any character without romaji, kana or not, throws.
        if (r.empty()) throw unknown_item_error(c);
        if (syllables.empty()) {
            syllables.push_back(r);
        } else if (syllables.back() == "cl") {
            if (get_bool_option("isolate_cl_syllable", false))
                syllables.push_back(r);
            else
                syllables.back() = r.substr(0, 1) + r;
        } else {
            syllables.push_back(r);
        }
    }

    // Long vowels are rewritten against the previous syllable, which may itself be rewritten
    // already; e.g. "o","u","u" becomes "o","o","o", and "se","i" becomes "se","e".
    for (std::size_t i = 1; i < syllables.size(); ++i) {
        std::string& s = syllables[i];
        const std::string& p = syllables[i - 1];
        const char last = p.empty() ? '\0' : p.back();
        if (s == "i" && get_bool_option("resolve_ei_to_ee", true) && last == 'e') {
            s = "e";
        } else if (s == "u" && get_bool_option("resolve_ou_to_oo", true) && last == 'o') {
            s = "o";
        }
    }
    return syllables;
}

std::string japanese_environment::kana_reading(std::string word) {
    // The first cell of edict's first reading is preferred to the model.
    if (auto* edict = dynamic_cast<multidict_resource*>(find_resource("edict", true))) {
        auto it = edict->entries.find(word);
        if (it != edict->entries.end() && !it->second.empty() && !it->second.front().empty())
            return it->second.front().front();
    }
    // The kanji model loads only when edict has no reading, and the check is repeated under the
    // lock.
    if (!kanji_g2p->is_loaded()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!kanji_g2p->is_loaded()) load_model(*kanji_g2p, "japanese-kanji-jsm", false);
    }
    std::string reading;
    // Graphones without letters are skipped; the letters themselves are kept when all of them are
    // kana, otherwise the model's phonemes take their place.
    for (const graphone& g : kanji_g2p->decode(split_utf8(word, true))) {
        if (g.letters.empty()) continue;
        bool all_kana = true;
        for (const std::string& letter : g.letters)
            all_kana = all_kana && is_kana(letter);
        reading += join(all_kana ? g.letters : g.phonemes, '\0');
    }
    return reading;
}

void japanese_environment::pronounce(text_item& item, bool romanize) {
    // self is taken here so that every record below points at this environment.
    auto me = self.lock();
    if (item.kind != text_item::word) return;
    // Lexical words are looked up directly instead of going through a kana reading.
    if (item.lexical) {
        load();
        item.records = syllabify(lookup(item.text));
        return;
    }
    // romanize_kana throws unknown_item_error on any character of the reading that has no romaji.
    const string_list syllables = romanize_kana(kana_reading(item.text));
    for (const std::string& syllable : syllables) {
        word_record record;
        record.environment = me;
        record.text = syllable;
        item.records.push_back(std::move(record));
    }
    // The item then carries its romaji as text and counts as lexical.
    if (romanize) {
        item.text = join(syllables, '\0');
        item.lexical = true;
    }
    // Phonemes come last, once every syllable's record exists.
    for (word_record& record : item.records)
        pronounce_record(record);
}

void japanese_environment::pronounce_record(word_record& record) {
    // A syllable's phonemes come from the dictionary, or from the G2P model on a miss.
    record.phonemes = lookup(record.text);
}

std::vector<word_record> japanese_environment::syllabify(string_list phonemes) {
    load();
    if (phonemes.empty()) return {};
    auto me = self.lock();
    const phoneset phones_copy(phones);
    string_table groups;
    int previous = 0;
    for (std::size_t i = 0; i < phonemes.size(); ++i) {
        const std::string& phone = phonemes[i];
        int value;
        const std::int32_t phone_class = phones_copy.get_class(phone);
        // The scoring matches the free syllabify, except that vowels are found with is_vowel and
        // "cl" scores 0 under isolate_cl_syllable; e.g. "a cl t a" then splits into {a}, {cl}, {t
        // a}.
        if (phones_copy.is_vowel(phone))
            value = 0;
        else if (phone == "cl" && get_bool_option("isolate_cl_syllable", false))
            value = 0;
        else if (phone_class == phoneset::coda)
            value = -1;
        else if (phone_class == phoneset::silence)
            value = 0;
        else
            value = 1;
        if (i == 0 || value >= previous) groups.emplace_back();
        groups.back().push_back(phone);
        previous = value;
    }
    return make_records(phones_copy, me, std::move(groups));
}

std::string attach_small_kana(std::string s, std::string r) {
    // An empty romaji has no last letter to add (never a NUL byte).
    const std::string last = r.empty() ? std::string() : r.substr(r.size() - 1);
    // E.g. "ku" with "wa" gives "kwa", keeping only the last letter of r.
    if (s == "ku") return "kw" + last;
    if (s == "gu") return "gw" + last;
    static const char* const palatal[] = {"hi", "ki", "gi", "mi", "ni", "bi", "pi", "ri"};
    // E.g. "ki" with "yo" gives "kyo".
    for (const char* p : palatal)
        if (s == p) return s.substr(0, 1) + "y" + last;
    // Any other two-letter syllable keeps its first letter and takes all of r; e.g. "te" with "i"
    // gives "ti".
    if (s.size() == 2) return s.substr(0, 1) + r;
    // A three-letter syllable with a one-letter r keeps two letters; e.g. "shi" with "e" gives
    // "she".
    if (s.size() == 3 && r.size() == 1) return s.substr(0, 2) + r;
    // Otherwise the last letter of s and the first letter of r both go; e.g. "chi" with "ya" gives
    // "cha".
    return s.substr(0, s.size() - 1) + (r.empty() ? std::string() : r.substr(1));
}

} // namespace clf
