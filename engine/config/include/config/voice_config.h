// The voice configuration record of a voice database and its interpreter,
// which fills it from configuration entries.
#pragma once

#include "config/config_file.h"
#include "speech/analysis_settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tovek {

// Ordered pairs of names. Keyed by the two strings themselves, so a comma in
// a name cannot make two different pairs one.
class pair_key_set {
public:
    void mark(std::string first, std::string second);
    bool contains(const std::string& first, const std::string& second) const;
    void clear() { pairs_.clear(); }
    bool empty() const { return pairs_.empty(); }

private:
    struct pair_hash {
        std::size_t operator()(const std::pair<std::string, std::string>& pair) const;
    };
    std::unordered_set<std::pair<std::string, std::string>, pair_hash> pairs_;
};

// Frame layout of the acoustic data, distance floor and alignment window.
struct dtw_settings {
    double hop = 0.0; // one number, or hop_samples / hop_rate
    std::int32_t hop_samples = 0;
    double hop_rate = 0.0;
    std::int32_t frame_size = 0; // floats per stored acoustic frame
    std::int32_t coefficient_count = 0;
    std::int32_t extra_count = 0;
    // The engine's feature flag: frames hold three leading values, then the
    // coefficients, then the extra values.
    bool structured = false;
    bool condensed = false; // entries carry sparse acoustic data
    float floor = -1000.0f;
    std::string window = "full"; // "itakura", "sakoe-chiba", else the full window
    double window_parameter = 1.0;
};

// The voice's expression groups.
struct group_table {
    std::string default_name;                // picked when there are no thresholds
    std::vector<std::string> accepted_names; // every own-base group, each derived base once
    std::vector<std::string> group_names;    // every declared group, in load order
    pair_key_set pairs;                      // allowed (group, base) pairs
    std::unordered_map<std::string, std::string> group_attributes; // group to its base
    std::unordered_map<std::string, std::string> group_extras;     // group to its third string
    std::unordered_map<std::string, std::int32_t> name_positions;
};

struct part_threshold {
    std::int32_t threshold = 0; // MIDI note number
    std::string name;
};

struct voice_config {
    // The render network's file (or container entry) and its limits, as the
    // network's loader takes them.
    struct network_entry {
        std::string file;
        double upper = 24.0;
        double lower = -24.0;
    };

    std::string language;
    std::string phoneme_set;
    bool encode_blocks = false; // the engine's encoding flag
    // Both suffixes are emptied when loading fails; a database refuses them empty.
    std::string vocstruct_suffix;
    std::string acoustic_suffix;
    double aux_value = 0.0; // semivowel extension factor
    analysis_settings analysis;
    dtw_settings matching;
    double aligner_weight = 1.0;
    double aligner_smoothness = 0.25;
    bool aligner_flag = false;
    std::int32_t aligner_count = 15; // never read from a configuration
    std::vector<std::string> unit_model_names;
    std::string unit_model_prefix;
    std::string range_table_file;
    double range_upper = 24.0;
    double range_lower = -24.0;
    group_table groups;
    std::vector<std::string> name_list;
    std::unordered_map<std::string, std::string> name_pairs; // entry-transformer table
    std::string transformer_file;
    double transformer_scale = 1.0;
    std::string model_file;
    std::string model_file_b;
    std::unordered_map<std::string, std::string> model_map_a;
    std::unordered_map<std::string, std::string> model_map_b;
    std::vector<double> number_list_a;
    std::vector<double> number_list_b;
    std::unordered_map<std::string, std::string> custom_values; // the "." entries
    std::unordered_map<std::string, std::string> value_pairs;   // phoneme category map
    std::vector<part_threshold> thresholds;                     // ascending once interpreted

    // Fills `config` from the entries `codec` reads. False on no entries, an
    // unrecognised entry or a value the record cannot hold; what earlier
    // entries stored stays.
    static bool interpret(const config_file& codec, voice_config& config, const char* data,
                          std::uint32_t size);

    // Writes `config` through `codec` under the interpreter's keys. False, with
    // the codec untouched, for a value that would not read back (a threshold
    // outside 12..131, a sample-count period with a rate that is not positive,
    // a number that is not finite); otherwise what the codec's write gives.
    static bool serialize(config_file& codec, const voice_config& config);

    // The configuration file at `path`; on failure both suffixes are empty.
    static voice_config load_file(std::string path);

    static bool threshold_less(const part_threshold& a, const part_threshold& b) {
        return a.threshold < b.threshold;
    }

    // The name of the last threshold at or below `note`, the first name when
    // every threshold is above it, the default name when there are none.
    std::string pick_by_threshold(std::int32_t note) const;
};

} // namespace tovek
