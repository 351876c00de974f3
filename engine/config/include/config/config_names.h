// Every configuration key name of the engine, the two bit words of the text
// form and the constants of the name scrambler. This is the only place that
// spells them: the interpreter, the writer and the text form's keyword table
// all ask for a key by its number.
//
// Entries hold their names scrambled (see name_scrambler.h); the plain names
// below are turned into that form once, on first use, by config_key() and
// config_group_key().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovek {

struct config_key_def {
    int number;             // 1..51, the order in which the interpreter tests keys
    std::string_view plain; // the name as a configuration text spells it
    std::size_t length;     // the byte length the name must have
    int kind;               // the entry kind files carry for the key: 0, 1 or 2
};

namespace config_names {

inline constexpr std::array<config_key_def, 51> interpreter_keys = {{
    {1, "language", 8, 0},
    {2, "phoneset", 8, 0},
    {3, "encodeblocks", 12, 2},
    {4, "acoust", 6, 0},
    {5, "dtwframe", 8, 1},
    {6, "dtwstep", 7, 1},
    {7, "dtwstr", 6, 2},
    {8, "dtwdense", 8, 2},
    {9, "dtwwindowkind", 13, 0},
    {10, "dtwwindowparm", 13, 1},
    {11, "dtwfloor", 8, 1},
    {12, "vocsuff", 7, 0},
    {13, "anperiod", 8, 1},
    {14, "analysisthopsec", 15, 1},
    {15, "maxharmonic", 11, 1},
    {16, "maxharmonicex", 13, 1},
    {17, "psdcount", 8, 1},
    {18, "nyquistf", 8, 1},
    {19, "channelcount", 12, 1},
    {20, "channeledges", 12, 1},
    {21, "spectbins", 9, 1},
    {22, "lipradiusunit", 13, 1},
    {23, "featuresizeenv", 14, 1},
    {24, "featuresizeap", 13, 1},
    {25, "analysis_high_pitch", 19, 1},
    {26, "analysis_deep_pitch", 19, 1},
    {27, "voice_formant_scale_ratio", 25, 1},
    {28, "default_group", 13, 0},
    {29, "name_positions", 14, 0},
    {30, "group", 5, 0},
    {31, "group_derive", 12, 0},
    {32, "group_allowpair", 15, 0},
    {33, "threshold", 9, 0},
    {34, "namelist", 8, 0},
    {35, "namepair", 8, 0},
    {36, "transform", 9, 0},
    {37, "transform_scale", 15, 1},
    {38, "semivowel_scale", 15, 1},
    {39, "aligner_weights", 15, 1},
    {40, "aligner_tension", 15, 1},
    {41, "aligner_enabled", 15, 2},
    {42, "unitmodelset", 12, 0},
    {43, "unitroot", 8, 0},
    {44, "range_catalog", 13, 0},
    {45, "range_upper", 11, 1},
    {46, "range_bottom", 12, 1},
    {47, "seqmodels", 9, 0},
    {48, "seqmodel_files", 14, 0},
    {49, "value_list_a", 12, 1},
    {50, "value_list_two", 14, 1},
    {51, "phone_class", 11, 0},
}};

// The key of a string group entry (kind 3).
inline constexpr std::string_view group_key = "members";
inline constexpr int group_key_kind = 3;

// A kind-2 field equal to the set word is a set bit; the writer spells a clear
// bit with the clear word.
inline constexpr std::string_view set_bit_word = "true";
inline constexpr std::string_view clear_bit_word = "false";

// Key stream of the name scrambler: four start words, then
// w(n) = w(n - 4) * stream_multiplier + stream_increment (wrapping).
inline constexpr std::array<std::uint32_t, 4> stream_start_words = {0x9e3779b9u, 0x7f4a7c15u,
                                                                    0x243f6a88u, 0x85a308d3u};
inline constexpr std::uint32_t stream_multiplier = 1664525u;
inline constexpr std::uint32_t stream_increment = 1013904223u;
// Byte step b -> (b * byte_multiplier + byte_increment) mod 256, and its seed.
inline constexpr std::uint32_t byte_multiplier = 141u;
inline constexpr std::uint32_t byte_increment = 59u;
inline constexpr std::uint8_t seed_byte = 0xa7u;

// The kinds of the keys of the text form's keyword table.
inline constexpr std::array<int, 27> number_keys = {5,  6,  10, 11, 13, 14, 15, 16, 17,
                                                    18, 19, 20, 21, 22, 23, 24, 25, 26,
                                                    27, 37, 38, 39, 40, 45, 46, 49, 50};
inline constexpr std::array<int, 4> bool_keys = {3, 7, 8, 41};

namespace detail {

constexpr bool usable_name(std::string_view name) {
    if (name.empty() || name[0] == '#' || name[0] == '.') return false;
    for (char c : name)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;
    return true;
}

constexpr bool names_are_sound() {
    for (std::size_t i = 0; i < interpreter_keys.size(); ++i) {
        const auto& key = interpreter_keys[i];
        if (key.number != static_cast<int>(i) + 1) return false;
        if (key.plain.size() != key.length) return false;
        if (!usable_name(key.plain)) return false;
    }
    return usable_name(group_key) && group_key.size() == 7;
}

constexpr bool names_are_distinct() {
    std::array<std::string_view, 52> all{};
    for (std::size_t i = 0; i < interpreter_keys.size(); ++i) all[i] = interpreter_keys[i].plain;
    all[51] = group_key;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i] == all[j]) return false;
    return true;
}

template <std::size_t N> constexpr bool kinds_match(const std::array<int, N>& keys, int kind) {
    for (int number : keys)
        if (interpreter_keys[static_cast<std::size_t>(number - 1)].kind != kind) return false;
    return true;
}

constexpr int count_kind(int kind) {
    int count = 0;
    for (const auto& key : interpreter_keys) count += key.kind == kind ? 1 : 0;
    return count;
}

} // namespace detail

static_assert(detail::names_are_sound(), "a key name has the wrong length or an unusable form");
static_assert(detail::names_are_distinct(), "two configuration key names are equal");
static_assert(detail::kinds_match(number_keys, 1) && detail::kinds_match(bool_keys, 2));
static_assert(detail::count_kind(1) == 27 && detail::count_kind(2) == 4);
static_assert(set_bit_word.size() == 4 && clear_bit_word.size() == 5);
static_assert(set_bit_word != clear_bit_word);

} // namespace config_names

// The scrambled form of interpreter key `number` (1..51), as entries hold it.
const std::string& config_key(int number);

// The scrambled form of the string group key.
const std::string& config_group_key();

// The keyword table of the text form: scrambled keyword to kind (1, 2 or 3).
class config_keyword_table {
public:
    // 0 for a name the table does not hold.
    int kind_of(const std::string& scrambled_name) const;
    std::size_t size() const { return names_.size(); }

private:
    friend const config_keyword_table& config_keywords();
    config_keyword_table();
    std::array<std::string, 32> names_;
    std::array<int, 32> kinds_{};
};

const config_keyword_table& config_keywords();

} // namespace tovek
