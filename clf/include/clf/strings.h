// String, line, table and file helpers shared by the language library and the
// engine's configuration, rule-set and label readers. Kept lean on purpose.
#pragma once

#include <string>
#include <vector>

namespace clf {

using string_list = std::vector<std::string>;
using string_table = std::vector<string_list>;

// Cuts at every separator byte; an empty text gives no field, a trailing
// separator gives a trailing empty field.
string_list split(const std::string& text, char separator);

// Cuts at "\n" (a missing final one is supplied) and removes one trailing "\r"
// per line.
string_list split_lines(const std::string& text, bool drop_trailing_empty);

string_table split_table(const std::string& text, char separator, bool drop_trailing_empty);

// A NUL separator concatenates the elements.
std::string join(const string_list& list, char separator);

// Every row, the last one included, ends with "\n" or, with crlf, "\r\n".
std::string join_table(const string_table& table, char separator, bool crlf);

// ASCII letters only; the length never changes.
std::string to_lower(std::string text);

// One element per UTF-8 code point, as utfcpp's checked decoder reads it.
// With lenient, an invalid byte ends the split quietly; running out of bytes
// inside a sequence and invalid code points still throw.
string_list split_utf8(const std::string& text, bool lenient);

// The whole file as it is; empty when it cannot be opened.
std::string read_text_file(const std::string& file_name);

// UTF-16 form of a UTF-8 text up to its first NUL; invalid sequences become
// U+FFFD.
std::u16string to_wide(const std::string& text);

std::string file_extension(const std::string& path);
std::string remove_extension(const std::string& path);

// Debugging aids writing to the standard output.
void print_list(const string_list& list);
void print_table(const string_table& table);

} // namespace clf
