/*
 * Builds a voice_config from a config file's entries. interpret reads the entries through the
 * codec and passes each one to apply_key by the key number its name matches, except kind 4
 * entries, which go to custom_values. An unknown name, too few strings or a refused value ends the
 * read with failure, leaving the fields already set in place. After all entries the thresholds are
 * stable-sorted for pick_by_threshold, and load_file runs interpret through interpret_config_file.
 */
#include "config/voice_config.h"

#include "c_numbers.h"
#include "config/config_loader.h"
#include "config/config_names.h"
#include "config/utilities.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace tovek {

void pair_key_set::mark(std::string first, std::string second) {
    // A pair already present is left as it is.
    pairs_.emplace(std::move(first), std::move(second));
}

bool pair_key_set::contains(const std::string& first, const std::string& second) const {
    return pairs_.count({first, second}) != 0;
}

std::size_t
pair_key_set::pair_hash::operator()(const std::pair<std::string, std::string>& pair) const {
    const std::size_t a = std::hash<std::string>{}(pair.first);
    const std::size_t b = std::hash<std::string>{}(pair.second);
    // Order matters: (x, y) and (y, x) mix a and b differently and so usually hash apart.
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

std::string voice_config::pick_by_threshold(std::int32_t note) const {
    if (thresholds.empty()) return groups.default_name;
    std::string name = thresholds.front().name;
    // Scans every entry, so the last one with threshold <= note wins; with 60 "low" then 72
    // "high", note 65 gives low and 80 gives high, and note 50, below every threshold, falls back
    // to the first name.
    for (const part_threshold& entry : thresholds)
        if (entry.threshold <= note) name = entry.name;
    return name;
}

namespace {

// The key number an entry name carries, 0 for none.
int key_number(const std::string& name) {
    // Compares against config_key for each number in turn, so each entry costs up to 51 calls.
    for (int number = 1; number <= 51; ++number)
        if (config_key(number) == name) return number;
    return 0;
}

std::string first_string(const config_entry& entry) {
    return entry.strings.empty() ? std::string() : entry.strings.front();
}

std::string string_at(const config_entry& entry, std::size_t i, std::string fallback) {
    return entry.strings.size() > i ? entry.strings[i] : std::move(fallback);
}

// Truncation toward zero; nothing outside the 32-bit range or not finite.
std::optional<std::int32_t> to_int32(double value) {
    // The bounds admit every value that truncates into range, such as -2147483648.9, while NaN
    // fails both comparisons.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::nullopt;
    return dsp_trunc_i32(value);
}

bool all_finite(const std::vector<double>& numbers) {
    return std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::isfinite(v); });
}

std::optional<double> first_number(const config_entry& entry) {
    // The whole entry is refused if any of its numbers, not just the first, is not finite.
    if (entry.numbers.empty() || !all_finite(entry.numbers)) return std::nullopt;
    return entry.numbers.front();
}

// Each take_ helper leaves target unchanged when it refuses the entry.
bool take_double(const config_entry& entry, double& target) {
    const auto value = first_number(entry);
    if (!value) return false;
    target = *value;
    return true;
}

bool take_int32(const config_entry& entry, std::int32_t& target) {
    const auto value = first_number(entry);
    if (!value) return false;
    const auto whole = to_int32(*value);
    if (!whole) return false;
    target = *whole;
    return true;
}

bool take_bool(const config_entry& entry, bool& target) {
    if (entry.bits.empty()) return false;
    target = entry.bits.front();
    return true;
}

bool take_numbers(const config_entry& entry, std::vector<double>& target) {
    // An entry without numbers is accepted and empties target.
    if (!all_finite(entry.numbers)) return false;
    target = entry.numbers;
    return true;
}

// One number is the period itself; a sample count and a rate give their ratio.
bool take_period(const config_entry& entry, double& period, std::int32_t& samples, double& rate) {
    const auto value = first_number(entry);
    if (!value) return false;
    if (entry.numbers.size() == 1) {
        period = *value;
        return true;
    }
    // Numbers 256 and 16000 give samples 256, rate 16000 and period 0.016; a single number leaves
    // samples and rate untouched.
    const auto count = to_int32(*value);
    const double given_rate = entry.numbers[1];
    if (!count || !(given_rate > 0.0)) return false;
    samples = *count;
    rate = given_rate;
    period = static_cast<double>(samples) / rate;
    return true;
}

template <class Map, class Value> void insert_first(Map& map, const std::string& key, Value value) {
    // emplace keeps the value first stored for a key, so later duplicates are ignored.
    map.emplace(key, std::move(value));
}

std::int32_t threshold_of(const std::string& name, const std::string& note_text) {
    // With an "auto" prefix the threshold is the name's own note plus the offset after the prefix:
    // name "C4" with "auto-2" gives 60 - 2 = 58. A name that is no note contributes -1.
    if (note_text.size() >= 4 && note_text.compare(0, 4, "auto") == 0) {
        const std::int64_t sum =
            std::int64_t{parse_note_name(name)} + detail::c_atoi(note_text.substr(4));
        // The sum is taken in 64 bits and clamped, so a large offset cannot wrap.
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
    }
    // Otherwise the text names the note itself, giving -1 when it is not a note.
    return parse_note_name(note_text);
}

bool apply_key(int number, const config_entry& entry, voice_config& c) {
    analysis_settings& a = c.analysis;
    dtw_settings& m = c.matching;
    group_table& g = c.groups;
    switch (number) {
        case 1:
            // String keys take the first string, or an empty one when the entry has none.
            c.language = first_string(entry);
            return true;
        case 2:
            c.phoneme_set = first_string(entry);
            return true;
        case 3:
            return take_bool(entry, c.encode_blocks);
        case 4:
            c.acoustic_suffix = first_string(entry);
            return true;
        case 5:
            return take_int32(entry, m.frame_size);
        case 6:
            return take_period(entry, m.hop, m.hop_samples, m.hop_rate);
        case 7:
            return take_bool(entry, m.structured);
        case 8:
            return take_bool(entry, m.condensed);
        case 9:
            m.window = first_string(entry);
            return true;
        case 10:
            return take_double(entry, m.window_parameter);
        case 11: {
            const auto value = first_number(entry);
            // Values beyond float range are refused rather than turned into infinity.
            if (!value || std::fabs(*value) > FLT_MAX) return false;
            m.floor = static_cast<float>(*value);
            return true;
        }
        case 12:
            c.vocstruct_suffix = first_string(entry);
            return true;
        case 13:
            return take_period(entry, a.period, a.period_samples, a.period_rate);
        case 14:
            return take_double(entry, a.thop);
        case 15:
            return take_int32(entry, a.maxnhar);
        case 16:
            return take_int32(entry, a.maxnhare);
        case 17:
            return take_int32(entry, a.npsd);
        case 18:
            return take_double(entry, a.fnyq);
        case 19:
            return take_int32(entry, a.nchannel);
        case 20:
            return take_numbers(entry, a.chanfreq);
        case 21:
            return take_int32(entry, a.nspec);
        case 22:
            return take_double(entry, a.lipradius);
        case 23:
            if (!take_int32(entry, a.ncoef)) return false;
            // The count is also copied into the matching settings, as is nnoise below.
            m.coefficient_count = a.ncoef;
            return true;
        case 24:
            if (!take_int32(entry, a.nnoise)) return false;
            m.extra_count = a.nnoise;
            return true;
        case 25:
            return take_double(entry, a.high_pitch_hz);
        case 26:
            return take_double(entry, a.rd_lift_f0);
        case 27:
            return take_double(entry, a.formant_scale);
        case 28:
            g.default_name = first_string(entry);
            return true;
        case 29:
            // Each string's index becomes its position; a repeated name keeps its first index.
            for (std::size_t i = 0; i < entry.strings.size(); ++i)
                insert_first(g.name_positions, entry.strings[i],
                             static_cast<std::int32_t>(std::min<std::size_t>(
                                 i, std::numeric_limits<std::int32_t>::max())));
            return true;
        case 30: {
            const std::string group = first_string(entry);
            // A group named by one string is its own base, and its extra comes from the second
            // string.
            g.accepted_names.push_back(group);
            g.group_names.push_back(group);
            insert_first(g.group_attributes, group, group);
            insert_first(g.group_extras, group, string_at(entry, 1, ""));
            g.pairs.mark(group, group);
            return true;
        }
        case 31: {
            const std::string base = first_string(entry);
            // The group name defaults to the base when the entry has only one string.
            const std::string group = string_at(entry, 1, base);
            // Base names are recorded once here, while key 30 appends without checking.
            if (std::find(g.accepted_names.begin(), g.accepted_names.end(), base) ==
                g.accepted_names.end())
                g.accepted_names.push_back(base);
            g.group_names.push_back(group);
            insert_first(g.group_attributes, group, base);
            insert_first(g.group_extras, group, string_at(entry, 2, ""));
            g.pairs.mark(group, base);
            return true;
        }
        case 32: {
            const std::string base = first_string(entry);
            // Marks only the pair, with the group taken from the second string or else the base
            // itself.
            g.pairs.mark(string_at(entry, 1, base), base);
            return true;
        }
        case 33: {
            const std::string name = first_string(entry);
            // A missing note text means "auto" with no offset.
            c.thresholds.push_back({threshold_of(name, string_at(entry, 1, "auto")), name});
            return true;
        }
        case 34:
            c.name_list = entry.strings;
            return true;
        case 35:
            // Indexing strings directly is reached only after interpret has checked
            // strings_needed, as for keys 47, 48 and 51.
            insert_first(c.name_pairs, entry.strings[0], entry.strings[1]);
            return true;
        case 36:
            c.transformer_file = first_string(entry);
            return true;
        case 37:
            return take_double(entry, c.transformer_scale);
        case 38:
            return take_double(entry, c.aux_value);
        case 39:
            return take_double(entry, c.aligner_weight);
        case 40:
            return take_double(entry, c.aligner_smoothness);
        case 41:
            return take_bool(entry, c.aligner_flag);
        case 42:
            c.unit_model_names = entry.strings;
            return true;
        case 43:
            c.unit_model_prefix = first_string(entry);
            return true;
        case 44:
            c.range_table_file = first_string(entry);
            return true;
        case 45:
            return take_double(entry, c.range_upper);
        case 46:
            return take_double(entry, c.range_lower);
        case 47:
            c.model_file = entry.strings[0];
            c.model_file_b = entry.strings[1];
            return true;
        case 48:
            insert_first(c.model_map_a, entry.strings[0], entry.strings[1]);
            insert_first(c.model_map_b, entry.strings[0], entry.strings[2]);
            return true;
        case 49:
            return take_numbers(entry, c.number_list_a);
        case 50:
            return take_numbers(entry, c.number_list_b);
        case 51:
            insert_first(c.value_pairs, entry.strings[0], entry.strings[1]);
            return true;
        default:
            return false;
    }
}

// Keys that take part in the comparison only with enough strings.
std::size_t strings_needed(int number) {
    // Must list every key whose case in apply_key indexes strings without its own size check.
    switch (number) {
        case 35:
        case 47:
        case 51:
            return 2;
        case 48:
            return 3;
        default:
            return 0;
    }
}

} // namespace

bool voice_config::interpret(const config_file& codec, voice_config& config, const char* data,
                             std::uint32_t size) {
    const config_entry_list entries = codec.read(data, size);
    if (entries.empty()) return false;
    for (const config_entry& entry : entries) {
        // Kind 4 entries skip key lookup, and a repeated name keeps its first value.
        if (entry.kind == 4) {
            config.custom_values.emplace(entry.name, first_string(entry));
            continue;
        }
        const int number = key_number(entry.name);
        if (number == 0 || entry.strings.size() < strings_needed(number)) return false;
        if (!apply_key(number, entry, config)) return false;
    }
    // Stable, so equal thresholds keep file order and pick_by_threshold picks the later of them.
    std::stable_sort(config.thresholds.begin(), config.thresholds.end(), threshold_less);
    return true;
}

voice_config voice_config::load_file(std::string path) {
    voice_config config;
    const auto result = interpret_config_file(
        path, [&config](const config_file& codec, const char* data, std::uint32_t size) {
            return interpret(codec, config, data, size);
        });
    // On a false result the two suffixes are cleared, but other fields keep what was applied
    // before the failure.
    if (result.has_value() && !*result) {
        config.vocstruct_suffix.clear();
        config.acoustic_suffix.clear();
    }
    return config;
}

} // namespace tovek
