// Every fixed name of a voice database's sub-files, in plain form. These
// values are the voice format the project reads and writes: a change here
// makes earlier voices unreadable. Nothing else spells them.
#pragma once

#include <string_view>

namespace tovek::database_names {

using namespace std::string_view_literals;

// Recognised names.
inline constexpr std::string_view configuration = "configuration"sv;
inline constexpr std::string_view rules = "segmentrules"sv;
inline constexpr std::string_view list = "roster"sv;
inline constexpr std::string_view data_group = "dat"sv;
inline constexpr std::string_view label_kind = "lab"sv;
inline constexpr std::string_view anchor_kind = "anch"sv;
inline constexpr std::string_view condensed_kind = "cmpct"sv;
// The keyword that marks a factorized unit model.
inline constexpr std::string_view factorized = "factorized"sv;

// Pieces of the folder form.
inline constexpr std::string_view path_separator = "/"sv;
inline constexpr std::string_view extension_separator = "."sv;
inline constexpr std::string_view configuration_path = "/configuration"sv;
inline constexpr std::string_view rules_path = "/segmentrules"sv;
inline constexpr std::string_view list_suffix = ".roster"sv;
inline constexpr std::string_view data_folder = "/dat/"sv;
inline constexpr std::string_view data_suffix = ".f32data"sv;
inline constexpr std::string_view label_folder = "label"sv;
inline constexpr std::string_view vocstruct_folder = "voc"sv;
inline constexpr std::string_view acoustic_folder_a = "acs"sv; // frames with three leading values
inline constexpr std::string_view acoustic_folder_b = "ac"sv;

// Bytes of the archive form.
inline constexpr char archive_extension = '\x81';
inline constexpr char archive_separator = '\x82';
inline constexpr char archive_configuration = '\x91';
inline constexpr char archive_rules = '\x92';
inline constexpr char archive_list = '\x93';
inline constexpr char archive_label_folder = '\xA1';
inline constexpr char archive_vocstruct_folder = '\xA2';
inline constexpr char archive_acoustic_folder_a = '\xA3';
inline constexpr char archive_acoustic_folder_b = '\xA4';
inline constexpr std::string_view archive_data_prefix = "\x94"
                                                        "data"sv;

static_assert(configuration.size() == 13 && configuration_path.size() == 14);
static_assert(rules.size() == 12 && rules_path.size() == 13);
static_assert(list.size() == 6 && list_suffix.size() == 7);
static_assert(data_group.size() == 3 && data_folder.size() == 5 && data_suffix.size() == 8);
static_assert(archive_data_prefix.size() == 5);
static_assert(label_kind.size() == 3 && anchor_kind.size() == 4 && condensed_kind.size() == 5);
static_assert(path_separator.size() == 1 && extension_separator.size() == 1);
static_assert(label_folder.size() == 5 && vocstruct_folder.size() == 3);
static_assert(acoustic_folder_a.size() == 3 && acoustic_folder_b.size() == 2);
static_assert(factorized.size() == 10);

} // namespace tovek::database_names
