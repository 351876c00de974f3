/*
 * Byte-string text helpers: splitting by a separator into lists and into tables of lines and
 * fields, joining them back, splitting UTF-8 into characters and converting it to UTF-16, ASCII
 * lowercasing, reading files, handling path extensions, and printing lists and tables.
 */
#include "clf/strings.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <utf8.h>

namespace clf {

string_list split(const std::string& text, char separator) {
    string_list fields;
    // Empty text gives no fields, while "a,,b" gives three and "a," gives "a" and "".
    if (text.empty()) return fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            fields.emplace_back(text, start, i - start);
            start = i + 1;
        }
    }
    fields.emplace_back(text, start, text.size() - start);
    return fields;
}

// "a\nb\n" gives two lines and "a\n\nb" three; a "\r" before each "\n" is removed. Trailing empty
// lines are dropped on request, including the one line of empty text.
string_list split_lines(const std::string& text, bool drop_trailing_empty) {
    string_list lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line(text, start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    // A final "\n" ends the last line rather than opening a new one, so only
    // the empty text still has its one (empty) line to add.
    if (text.empty()) lines.emplace_back();
    if (drop_trailing_empty) {
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
    }
    return lines;
}

string_table split_table(const std::string& text, char separator, bool drop_trailing_empty) {
    string_table table;
    for (const std::string& line : split_lines(text, drop_trailing_empty))
        table.push_back(split(line, separator));
    return table;
}

std::string join(const string_list& list, char separator) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A '\0' separator means plain concatenation.
        if (i > 0 && separator != '\0') text += separator;
        text += list[i];
    }
    return text;
}

std::string join_table(const string_table& table, char separator, bool crlf) {
    std::string text;
    for (const string_list& row : table) {
        text += join(row, separator);
        // Every row, the last included, ends with a line end.
        text += crlf ? "\r\n" : "\n";
    }
    return text;
}

std::string to_lower(std::string text) {
    for (char& c : text) {
        // Only ASCII A to Z change; bytes of multi-byte UTF-8 characters are left as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

string_list split_utf8(const std::string& text, bool lenient) {
    string_list chars;
    auto it = text.begin();
    while (it != text.end()) {
        auto start = it;
        try {
            utf8::next(it, text.end());
        } catch (const utf8::invalid_utf8&) {
            // Lenient splitting keeps the characters before the first invalid sequence; strict
            // splitting rethrows.
            if (lenient) break;
            throw;
        }
        chars.emplace_back(start, it);
    }
    return chars;
}

std::string read_text_file(const std::string& file_name) {
    // No text mode on this platform: the bytes arrive as they are and the
    // line splitter removes the "\r" of CR LF line ends.
    std::ifstream in(file_name, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    if (!in.good()) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string to_wide(const std::string& text) {
    // Conversion stops at the first NUL byte, invalid sequences are replaced, and any exception
    // gives an empty result.
    std::string::size_type end = text.find('\0');
    std::string valid;
    std::u16string wide;
    try {
        const auto last = end == std::string::npos ? text.end() : text.begin() + end;
        utf8::replace_invalid(text.begin(), last, std::back_inserter(valid));
        utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(wide));
    } catch (const std::exception&) {
        return {};
    }
    return wide;
}

std::string file_extension(const std::string& path) {
    // Only the last path component is searched: "a/b.txt" gives "txt", "dir.x/file" gives "", and
    // a trailing dot gives "".
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '.') return path.substr(i);
        if (c == '/' || c == '\\') break;
    }
    return {};
}

std::string remove_extension(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        // "a/b.tar.gz" gives "a/b.tar"; a path without an extension is returned whole.
        if (c == '.') return path.substr(0, i - 1);
        if (c == '/' || c == '\\') break;
    }
    return path;
}

void print_list(const string_list& list) {
    std::cout << join(list, ' ') << '\n' << std::flush;
}

void print_table(const string_table& table) {
    // The row count comes first, then each row prefixed by its index.
    std::cout << "Table of length " << table.size() << '\n' << std::flush;
    for (std::size_t i = 0; i < table.size(); ++i)
        std::cout << i << '\t' << join(table[i], '\t') << '\n' << std::flush;
}

} // namespace clf
