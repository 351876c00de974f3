/*
 * Classifies phoneme names by first checking the voice's own name-to-category map and then the
 * language environment's phone classes, and maps names to language phone indices. The constructor
 * loads the environment and works out a substitute index for each voice-map name: the "sil" phone
 * for breath entries, otherwise the first language phone of the same category. phoneme_index falls
 * back to these substitutes, while extended_index numbers voice-map names after the language
 * phones. Without an environment, no phone is ever found and unmapped names count as silence.
 */
#include "tovek/phoneme_categorizer.h"

#include "clf/environment.h"

#include <array>
#include <string_view>
#include <utility>

namespace tovek {

namespace {

constexpr int32_t k_vowel = category_number(phoneme_category::vowel);
constexpr int32_t k_diphthong = category_number(phoneme_category::diphthong);
constexpr int32_t k_silence = category_number(phoneme_category::silence);
constexpr int32_t k_breath = category_number(phoneme_category::breath);
constexpr int32_t k_other = category_number(phoneme_category::other);

// Each name's position equals its category number, 0 to 11; any other name, "other" included, maps
// to 12.
constexpr std::array<std::string_view, 12> k_category_names = {
    "vowel",  "diphthong", "stop",      "affricate", "fricative", "aspirate",
    "liquid", "nasal",     "semivowel", "coda",      "silence",   "breath"};

int32_t category_of_name(const std::string& name) {
    for (std::size_t i = 0; i < k_category_names.size(); ++i)
        if (k_category_names[i] == name) return static_cast<int32_t>(i);
    return k_other;
}

} // namespace

phoneme_categorizer::phoneme_categorizer(std::shared_ptr<clf::environment> environment,
                                         const voice_config& config)
    : environment_(std::move(environment)), category_names_(config.value_pairs) {
    if (environment_) environment_->load();
    for (const auto& [phoneme, category_name] : category_names_) {
        if (category_name == "breath") {
            // Breath has no language class, so it borrows the "sil" phone's index, which is -1
            // without an environment.
            substitutes_[phoneme] = find("sil");
            continue;
        }
        if (!environment_) continue;
        // Every language phone is also classified through category(), so a voice-map entry can win
        // there too. The first phone whose category matches becomes the substitute; if none
        // matches, nothing is stored. For example, an entry "nasal" takes the first phone of
        // category 7.
        const int32_t wanted = category(phoneme);
        const auto& names = environment_->phones.names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (category(names[i]) == wanted) {
                substitutes_[phoneme] = static_cast<int32_t>(i);
                break;
            }
        }
    }
}

int32_t phoneme_categorizer::find(const std::string& name) const {
    return environment_ ? environment_->phones.find(name) : -1;
}

int32_t phoneme_categorizer::category(const std::string& name) const {
    if (auto it = category_names_.find(name); it != category_names_.end())
        return category_of_name(it->second);
    // Class values outside 0 to 10 become other.
    const int32_t phone_class = environment_ ? environment_->phones.get_class(name) : k_silence;
    if (phone_class >= k_vowel && phone_class <= k_silence) return phone_class;
    return k_other;
}

bool phoneme_categorizer::is_known(const std::string& name) const {
    // A name only in the voice map counts as known even though the language lacks it.
    return find(name) >= 0 || category_names_.count(name) != 0;
}

int32_t phoneme_categorizer::phoneme_index(const std::string& name) const {
    if (const int32_t i = find(name); i >= 0) return i;
    if (auto it = substitutes_.find(name); it != substitutes_.end()) return it->second;
    return -1;
}

int32_t phoneme_categorizer::extended_index(const std::string& name) const {
    if (const int32_t i = find(name); i >= 0) return i;
    const int32_t phones =
        environment_ ? static_cast<int32_t>(environment_->phones.names.size()) : 0;
    // Counts in the same map iteration order that inventory() appends in, so for a name the
    // language lacks, the result is its place in inventory(). For example, with 40 phones the
    // third map entry gets 42.
    int32_t position = 0;
    for (const auto& entry : category_names_) {
        if (entry.first == name) return phones + position;
        ++position;
    }
    return -1;
}

std::vector<std::string> phoneme_categorizer::inventory() const {
    std::vector<std::string> out;
    if (environment_) out = environment_->phones.names;
    for (const auto& entry : category_names_) out.push_back(entry.first);
    return out;
}

bool phoneme_categorizer::is_outside_language(const std::string& name) const {
    return find(name) < 0;
}

bool phoneme_categorizer::is_vowel(const std::string& name) const {
    const int32_t c = category(name);
    return c == k_vowel || c == k_diphthong;
}

// Breath, which only the voice map can assign, is a pause alongside silence.
bool phoneme_categorizer::is_pause(const std::string& name) const {
    const int32_t c = category(name);
    return c == k_silence || c == k_breath;
}

} // namespace tovek
