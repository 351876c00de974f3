/*
 * Implements the English environment, which supports only the "arpabet" phoneset; each
 * resource-name method throws for any other. segment splits the phrase text, filters and merges
 * English tokens, optionally merges punctuation, and then pronounces every item. pronounce looks
 * up a word's phonemes, syllabifies them, and moves trailing stress digits from the phonemes into
 * each record's stress. syllabify scores every phoneme through an ordered series of rules and
 * starts a new group where the scores rise. It then folds groups without a vowel into the group
 * before them and builds the records.
 */
#include "clf/languages.h"
#include "clf/segmentation.h"

namespace clf {

english_environment::english_environment(std::string phoneset) {
    language = "english";
    phoneset_name = std::move(phoneset);
}

std::string english_environment::dictionary_name() {
    if (phoneset_name != "arpabet") throw invalid_phoneset_error(phoneset_name);
    return "cmudict";
}

std::string english_environment::g2p_model_name() {
    if (phoneset_name != "arpabet") throw invalid_phoneset_error(phoneset_name);
    return "english-arpabet-jsm";
}

std::string english_environment::phone_list_name() {
    if (phoneset_name != "arpabet") throw invalid_phoneset_error(phoneset_name);
    return "english-arpabet-phonemes";
}

void english_environment::split(phrase& p) {
    auto env = p.environment.lock();
    // Only phrases bound to this very environment are handled; a phrase whose environment is gone
    // or differs is left untouched.
    if (!env || env.get() != this) return;
    p.items = split_sentence(env, p.text, false);
}

void english_environment::segment(phrase& p, bool merge, bool /*romanize*/) {
    auto env = p.environment.lock();
    if (!env || env.get() != this) return;
    std::vector<text_item> items = split_sentence(env, p.text, false);
    items = filter_english_kinds(std::move(items), merge);
    items = merge_english_tokens(env, std::move(items));
    // Punctuation is merged only when merge is set, and only after the English token merge.
    if (merge) items = merge_punctuation(env, std::move(items));
    for (text_item& item : items)
        pronounce(item, false);
    p.items = std::move(items);
}

void english_environment::pronounce(text_item& item, bool /*romanize*/) {
    if (item.kind != text_item::word) return;
    // The phonemes still carry their stress digits when syllabify classifies them.
    std::vector<word_record> records = syllabify(lookup(item.text));
    for (word_record& record : records) {
        int stress = 0;
        for (std::string& phoneme : record.phonemes) {
            // Only one trailing digit per phoneme is removed, and the record keeps the last digit
            // seen, or 0 when there is none; e.g. "B AW1 T" becomes "B AW T" with stress 1.
            if (!phoneme.empty() && phoneme.back() >= '0' && phoneme.back() <= '9') {
                stress = phoneme.back() - '0';
                phoneme.pop_back();
            }
        }
        record.stress = stress;
    }
    item.records = std::move(records);
}

// pronounce already finishes the records, so there is nothing left to do per record.
void english_environment::pronounce_record(word_record&) {}

std::vector<word_record> english_environment::syllabify(string_list phonemes) {
    load();
    auto env = self.lock(); // may be empty: the records then refer to no environment
    if (phonemes.empty()) return {};
    const phoneset phones_copy(phones);

    const std::size_t n = phonemes.size();
    // Marks a phoneme no rule has scored yet; it lies below every score the rules give (-1, 0, 1).
    constexpr int unmarked = -10;
    std::vector<int> mark(n, unmarked);
    std::vector<bool> vowel(n);
    std::vector<std::int32_t> phone_class(n);
    for (std::size_t i = 0; i < n; ++i) {
        vowel[i] = phones_copy.is_vowel(phonemes[i]);
        phone_class[i] = phones_copy.get_class(phonemes[i]);
    }
    // Only unmarked phonemes are written, so the first rule to reach a phoneme wins, and the order
    // of the passes below sets their priority.
    auto set = [&](std::size_t i, int value) {
        if (mark[i] == unmarked) mark[i] = value;
    };
    for (std::size_t i = 0; i < n; ++i)
        if (vowel[i]) set(i, 0);
    // A consonant right before a vowel scores 1.
    for (std::size_t i = 1; i < n; ++i)
        if (!vowel[i - 1] && vowel[i]) set(i - 1, 1);
    // A consonant before a semivowel-class phoneme also scores 1.
    for (std::size_t i = 1; i < n; ++i)
        if (!vowel[i - 1] && phone_class[i] == phoneset::semivowel) set(i - 1, 1);
    // A consonant right after a vowel scores -1, unless an earlier rule has already given it 1.
    for (std::size_t i = 1; i < n; ++i)
        if (vowel[i - 1] && !vowel[i]) set(i, -1);
    // An "s" followed by a phoneme found in "ktplr" scores 1.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (phonemes[i] == "s" && std::string("ktplr").find(phonemes[i + 1]) != std::string::npos)
            set(i, 1);
    for (std::size_t i = 1; i < n; ++i)
        if (!vowel[i - 1] && phone_class[i] == phoneset::liquid) set(i - 1, 1);
    // A consonant before a consonant scores 1 if still unmarked; a final consonant after a
    // consonant can stay unmarked.
    for (std::size_t i = 1; i < n; ++i)
        if (!vowel[i - 1] && !vowel[i]) set(i - 1, 1);

    string_table groups{{phonemes[0]}};
    std::vector<bool> group_has_vowel{vowel[0]};
    for (std::size_t i = 1; i < n; ++i) {
        // A group starts before phoneme i when either mark is unset, when the score rises, or
        // between two vowels; e.g. marks 1,0,-1,1,0 give a group of the first three phonemes and a
        // group of the last two.
        const bool starts = mark[i] == unmarked || mark[i - 1] == unmarked ||
                            mark[i] > mark[i - 1] || (mark[i] == 0 && mark[i - 1] == 0);
        if (starts) {
            groups.emplace_back();
            group_has_vowel.push_back(false);
        }
        groups.back().push_back(phonemes[i]);
        if (vowel[i]) group_has_vowel.back() = true;
    }

    // Groups without a vowel join the group before them.
    string_table folded{groups[0]};
    // The first group stays even without a vowel, since there is no group before it to join.
    for (std::size_t g = 1; g < groups.size(); ++g) {
        if (group_has_vowel[g])
            folded.push_back(groups[g]);
        else
            folded.back().insert(folded.back().end(), groups[g].begin(), groups[g].end());
    }
    // env may be empty here, and the records then carry no environment.
    return make_records(phones_copy, env, std::move(folded));
}

} // namespace clf
