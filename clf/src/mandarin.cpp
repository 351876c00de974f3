/*
 * Mandarin support. The environment chooses its dictionary, model and phone list by phoneset name,
 * and turns text into word items with per-syllable pronunciations. segment splits a phrase, cuts
 * runs with max_match_segment over the cedict entries, can merge punctuation, and pronounces every
 * item. pronounce reads cedict for the whole word or for each character, takes a trailing digit
 * off each syllable as its stress and looks up phonemes per syllable. Lexical items go through the
 * regular lookup instead.
 */
#include "clf/dictionary.h"
#include "clf/languages.h"
#include "clf/segmentation.h"

namespace clf {
namespace {

multidict_resource& find_cedict() {
    // A resource that is missing or not a multidict_resource gives a null cast and throws
    // missing_resource_error.
    auto* cedict = dynamic_cast<multidict_resource*>(find_resource("cedict", true));
    if (!cedict) throw environment::missing_resource_error("cedict");
    return *cedict;
}

} // namespace

mandarin_environment::mandarin_environment(std::string phoneset) {
    language = "mandarin";
    phoneset_name = std::move(phoneset);
}

std::string mandarin_environment::dictionary_name() {
    // Only "xsampa" and "pinyin-c" are known. Any other phoneset throws invalid_phoneset_error, as
    // the two name methods below also do.
    if (phoneset_name == "xsampa") return "mandarin-xsampa-dict";
    if (phoneset_name == "pinyin-c") return "mandarin-pinyin-c-dict";
    throw invalid_phoneset_error(phoneset_name);
}

std::string mandarin_environment::g2p_model_name() {
    if (phoneset_name == "xsampa") return "mandarin-xsampa-jsm";
    if (phoneset_name == "pinyin-c") return "mandarin-pinyin-c-jsm";
    throw invalid_phoneset_error(phoneset_name);
}

std::string mandarin_environment::phone_list_name() {
    if (phoneset_name == "xsampa") return "mandarin-xsampa-phonemes";
    if (phoneset_name == "pinyin-c") return "mandarin-pinyin-c-phonemes";
    throw invalid_phoneset_error(phoneset_name);
}

void mandarin_environment::load() {
    environment::load();
    if (phoneset_name != "xsampa") return;
    // X-SAMPA phone names end in digits of their own. Other threads read the
    // flag once loaded, so it is written under the mutex and only when it
    // still differs (the first time).
    std::lock_guard<std::mutex> lock(mutex);
    if (phones.strip_digits) phones.strip_digits = false;
}

void mandarin_environment::split(phrase& p) {
    auto env = p.environment.lock();
    // Phrases belonging to another environment, or whose environment has expired, are left
    // untouched; segment applies the same rule.
    if (!env || env.get() != this) return;
    p.items = split_sentence(self.lock(), p.text, true);
}

void mandarin_environment::segment(phrase& p, bool merge, bool romanize) {
    auto env = p.environment.lock();
    if (!env || env.get() != this) return;
    auto me = self.lock();
    std::vector<text_item> words = split_sentence(me, p.text, true);
    const multidict_resource& cedict = find_cedict();
    std::vector<text_item> items =
        cut_kana_kanji_runs(me, std::move(words), [&cedict](const std::string& run) {
            // Each run is cut against cedict's entries, with 6 passed as max_match_segment's last
            // argument.
            return max_match_segment(cedict.entries, run, 6);
        });
    if (merge) items = merge_punctuation(me, std::move(items));
    for (text_item& item : items)
        pronounce(item, romanize);
    p.items = std::move(items);
}

void mandarin_environment::pronounce(text_item& item, bool romanize) {
    auto me = self.lock();
    if (item.kind != text_item::word) return;
    // Lexical items, including ones romanized by an earlier call, make sure the environment is
    // loaded and are syllabified from the regular lookup.
    if (item.lexical) {
        load();
        item.records = clf::syllabify(me, lookup(item.text));
        return;
    }
    const multidict_resource& cedict = find_cedict();
    string_list syllables;
    auto whole = cedict.entries.find(item.text);
    // The whole word's first cedict reading wins. Otherwise the first readings of its characters
    // are joined in order, and a single character without a reading leaves the item with no
    // records.
    if (whole != cedict.entries.end() && !whole->second.empty()) {
        syllables = whole->second.front();
    } else {
        for (const std::string& character : split_utf8(item.text, true)) {
            auto found = cedict.entries.find(character);
            if (found == cedict.entries.end() || found->second.empty()) return;
            const string_list& reading = found->second.front();
            syllables.insert(syllables.end(), reading.begin(), reading.end());
        }
    }
    if (syllables.empty()) return;

    std::string romanization;
    for (std::string& syllable : syllables) {
        word_record record;
        record.environment = me;
        // A trailing digit is the syllable's stress value and is removed, so "ni3" gives stress 3
        // and text "ni". A syllable with no digit keeps the record's default stress.
        if (!syllable.empty() && syllable.back() >= '0' && syllable.back() <= '9') {
            record.stress = syllable.back() - '0';
            syllable.pop_back();
        }
        record.text = syllable;
        romanization += syllable;
        item.records.push_back(std::move(record));
    }
    // With romanize, the item's text becomes the digit-free syllables run together ("ni3", "hao3"
    // give "nihao"), and the item is marked lexical.
    if (romanize) {
        item.text = romanization;
        item.lexical = true;
    }
    // Phonemes are looked up per syllable, using the text with the stress digit already removed.
    for (word_record& record : item.records)
        pronounce_record(record);
}

void mandarin_environment::pronounce_record(word_record& record) {
    record.phonemes = lookup(record.text);
}

} // namespace clf
