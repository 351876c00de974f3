#pragma once
// Conversions of the public dictionaries into the language data files.
// Every function is a pure text transformation so that a rebuild gives the
// same bytes.

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace clfdata {

struct tool_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One raw entry of a dumped dictionary: the tab fields of one line.
using raw_row = std::vector<std::string>;

std::vector<raw_row> read_tab_file(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The lines of text without their "\n" or "\r\n" endings; the text after
// the last "\n" is a line unless it is empty.
std::vector<std::string> split_lines(const std::string& text);
// The fields of a line cut at every sep; a line without sep is one field.
std::vector<std::string> split_fields(const std::string& line, char sep);
// The words of text between runs of white space.
std::vector<std::string> split_blanks(const std::string& text);

// cmudict: rows (headword, pronunciation) in any order. Returns the lines of
// the dictionary file: comments after " #" stripped, a headword's plain entry
// before its numbered variants, headwords in byte order.
std::vector<std::string> convert_cmudict(const std::vector<raw_row>& rows);

// The numbered-variant suffix of a headword ("read(2)" -> base "read",
// number 2; "read" -> number 1).
struct headword {
    std::string base;
    int variant = 1;
};
headword parse_headword(const std::string& word);

// True for a pinyin syllable of letters (and ":") followed by a tone 1-5.
bool is_toned_syllable(const std::string& token);

// cedict: rows (traditional, simplified, pinyin, ...). Returns the lines
// "TRAD SIMP [pin1 yin1]" in source order; rows whose reading holds a token
// that is not a toned syllable, or whose headwords hold a blank, are dropped.
struct cedict_result {
    std::vector<std::string> lines;
    std::size_t dropped = 0;
    // Every toneless syllable (lower-cased) of the kept readings.
    std::set<std::string> syllables;
};
cedict_result convert_cedict(const std::vector<raw_row>& rows);

// Symbols may not hold the separators of the model keys.
bool is_key_safe(const std::string& symbol);

std::string join_lines(const std::vector<std::string>& lines);

} // namespace clfdata
