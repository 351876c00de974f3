// Whole-file reading, text splitting, note names and number printing shared by
// the engine's loaders and codecs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

// The whole file; empty when it cannot be opened, is not a regular file or
// cannot be read completely.
std::string read_file(const std::string& path);

// One float per whole group of four bytes of the file, in file order.
std::vector<float> read_raw_file(const std::string& path);

// Fields separated by runs of `separator`; separators at the start give no
// field, a text ending in separators gives one empty field at the end.
std::vector<std::string> split_fields(const std::string& text, char separator);

// One row of split_fields per line (see clf::split_lines).
std::vector<std::vector<std::string>> split_table(const std::string& text, char separator,
                                                  bool drop_trailing_empty);

// MIDI number of a name such as "c4", "C#4", "db4"; -1 when it is not one.
std::int32_t parse_note_name(const std::string& name);

// "C4" for 60, "C-1" for 0; octaves by floor division, so -1 gives "B-2".
std::string note_name(std::int32_t note);

// 440 * 2^((note - 69) / 12) in single precision.
float note_to_frequency(std::int32_t note);

// `format` printed with `value`, never cut short, in the "C" locale whatever
// the process locale. Throws std::length_error("string too long") when the
// printf family reports an error.
std::string format_double(const char* format, double value);

} // namespace tovek
