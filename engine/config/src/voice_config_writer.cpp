/*
 * Turns a voice_config into config entries in the key order apply_key reads, so that interpret can
 * rebuild it, and hands them to the codec. Map contents are written by sorted key, so the output
 * does not depend on hash order. serialize returns false before writing when a value could not
 * read back: a period with samples but no positive finite rate, a threshold outside the notes with
 * a one-digit octave name, or a number that is not finite.
 */
#include "config/config_names.h"
#include "config/utilities.h"
#include "config/voice_config.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tovek {

namespace {

template <class Map> std::vector<std::string> sorted_keys(const Map& map) {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& element : map) keys.push_back(element.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string value_or_empty(const std::unordered_map<std::string, std::string>& map,
                           const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
}

std::vector<std::string> unique_in_order(const std::vector<std::string>& names) {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    for (const std::string& name : names)
        if (seen.insert(name).second) result.push_back(name);
    return result;
}

class entry_builder {
public:
    template <class Value> void add(int key, Value value) {
        entries.emplace_back(config_key(key), std::move(value));
    }

    // The one-number period, or the sample count and its rate.
    bool add_period(int key, double period, std::int32_t samples, double rate) {
        // Zero samples means a plain period, written as one number; otherwise samples and rate are
        // written, which take_period turns back into samples / rate.
        if (samples == 0) {
            add(key, period);
            return true;
        }
        // take_period refuses a rate that is not above zero, so it is refused here too.
        if (!std::isfinite(rate) || !(rate > 0.0)) return false;
        add(key, std::vector<double>{static_cast<double>(samples), rate});
        return true;
    }

    config_entry_list entries;
};

} // namespace

bool voice_config::serialize(config_file& codec, const voice_config& config) {
    const analysis_settings& a = config.analysis;
    const dtw_settings& m = config.matching;
    const group_table& g = config.groups;
    entry_builder out;

    out.add(1, config.language);
    out.add(2, config.phoneme_set);
    out.add(3, config.encode_blocks);
    out.add(4, config.acoustic_suffix);
    out.add(5, m.frame_size);
    // A refused period stops before anything reaches the codec.
    if (!out.add_period(6, m.hop, m.hop_samples, m.hop_rate)) return false;
    out.add(7, m.structured);
    out.add(8, m.condensed);
    out.add(9, m.window);
    out.add(10, m.window_parameter);
    out.add(11, static_cast<double>(m.floor));
    out.add(12, config.vocstruct_suffix);
    if (!out.add_period(13, a.period, a.period_samples, a.period_rate)) return false;
    out.add(14, a.thop);
    out.add(15, a.maxnhar);
    out.add(16, a.maxnhare);
    out.add(17, a.npsd);
    out.add(18, a.fnyq);
    out.add(19, a.nchannel);
    out.add(20, a.chanfreq);
    out.add(21, a.nspec);
    out.add(22, a.lipradius);
    out.add(23, a.ncoef);
    out.add(24, a.nnoise);
    out.add(26, a.rd_lift_f0);
    out.add(25, a.high_pitch_hz);
    out.add(27, a.formant_scale);
    out.add(28, g.default_name);

    // Names at their positions; a position outside the list is skipped, and of
    // two names at one position the greater one stays.
    std::vector<std::string> positions(g.name_positions.size());
    // With a at 0, b at 2 and c at 0 in three slots, sorted order writes a and then c at slot 0,
    // giving c, empty, b.
    for (const std::string& name : sorted_keys(g.name_positions)) {
        const std::int32_t at = g.name_positions.at(name);
        if (at >= 0 && static_cast<std::size_t>(at) < positions.size())
            positions[static_cast<std::size_t>(at)] = name;
    }
    out.add(29, std::move(positions));

    // Groups in their load order, then any others by name, so that reading
    // back keeps the order on every platform.
    const std::vector<std::string> groups = unique_in_order(g.group_names);
    std::vector<std::string> derived;
    for (const std::string& group : groups)
        if (g.group_attributes.count(group) != 0) derived.push_back(group);
    for (const std::string& group : sorted_keys(g.group_attributes))
        if (std::find(groups.begin(), groups.end(), group) == groups.end())
            derived.push_back(group);
    // A group read from key 30 has itself as base and is written as key 31 with equal base and
    // group, which reads back to the same attributes.
    for (const std::string& group : derived)
        out.add(31, std::vector<std::string>{g.group_attributes.at(group), group,
                                             value_or_empty(g.group_extras, group)});

    const std::vector<std::string> accepted = unique_in_order(g.accepted_names);
    for (const std::string& group : groups) {
        const std::string base = value_or_empty(g.group_attributes, group);
        for (const std::string& name : accepted) {
            // Pairs with the group's own base are skipped because reading key 31 marks them again.
            if (name != base && g.pairs.contains(group, name))
                out.add(32, std::vector<std::string>{name, group});
        }
    }

    for (const part_threshold& threshold : config.thresholds) {
        // Other note numbers have no name that reads back as the same note.
        if (threshold.threshold < 12 || threshold.threshold > 131) return false;
        // note_name gives "C0" for 12 through "B9" for 131, each parsed back to the same number by
        // threshold_of; 61 writes "C#4".
        out.add(33, std::vector<std::string>{threshold.name, note_name(threshold.threshold)});
    }
    out.add(34, config.name_list);
    for (const std::string& key : sorted_keys(config.name_pairs))
        out.add(35, std::vector<std::string>{key, config.name_pairs.at(key)});
    // The file and its scale are written only together and only when a file is set; keys 44 to 46
    // follow the same rule.
    if (!config.transformer_file.empty()) {
        out.add(36, config.transformer_file);
        out.add(37, config.transformer_scale);
    }
    out.add(38, config.aux_value);
    out.add(39, config.aligner_weight);
    out.add(40, config.aligner_smoothness);
    out.add(41, config.aligner_flag);
    out.add(42, config.unit_model_names);
    out.add(43, config.unit_model_prefix);
    if (!config.range_table_file.empty()) {
        out.add(44, config.range_table_file);
        out.add(45, config.range_upper);
        out.add(46, config.range_lower);
    }
    out.add(47, std::vector<std::string>{config.model_file, config.model_file_b});
    for (const std::string& key : sorted_keys(config.model_map_a))
        out.add(48, std::vector<std::string>{key, config.model_map_a.at(key),
                                             value_or_empty(config.model_map_b, key)});
    // Empty number lists are left out, so reading back leaves those fields untouched.
    if (!config.number_list_a.empty()) out.add(49, config.number_list_a);
    if (!config.number_list_b.empty()) out.add(50, config.number_list_b);
    for (const std::string& key : sorted_keys(config.value_pairs))
        out.add(51, std::vector<std::string>{key, config.value_pairs.at(key)});

    // The interpreter refuses numbers that are not finite.
    for (const config_entry& entry : out.entries)
        for (double number : entry.numbers)
            if (!std::isfinite(number)) return false;

    // Each entry's extra holds its index in the written order.
    for (std::size_t i = 0; i < out.entries.size(); ++i)
        out.entries[i].extra = static_cast<std::int32_t>(i);
    return codec.write(std::move(out.entries));
}

} // namespace tovek
