/*
 * Checks generated data files by cutting their text into rows the way the table resource does and
 * holding each row against its reader's rules. split_rows does the cutting for every check.
 * check_phone_list returns the set of phone names, which check_multidict can then use to test
 * every phoneme of every reading. check_dict checks one-reading tables such as the kana table. The
 * first problem found throws tool_error with a message, so a check never returns a partial result.
 */
#include "checks.h"

#include "convert.h"

#include <algorithm>
#include <cctype>

namespace clfdata {

table_rows split_rows(const std::string& text, int flags) {
    // Flag bit 1 selects commas and bit 2 selects blanks, with commas winning when both are set;
    // otherwise the separator is a tab. For example, flags 18 give blank-separated rows with empty
    // fields dropped.
    const char sep = (flags & 1) ? ',' : (flags & 2) ? ' ' : '\t';
    table_rows rows;
    for (const std::string& line : split_lines(text)) {
        std::vector<std::string> row;
        // An empty line becomes an empty row, not the one empty field that split_fields would
        // return.
        if (!line.empty()) row = split_fields(line, sep);
        // With flag 16, "a  b" cut at blanks gives {"a","","b"} and then {"a","b"}; a line holding
        // only separators becomes an empty row.
        if (flags & 16) row.erase(std::remove(row.begin(), row.end(), std::string()), row.end());
        rows.push_back(std::move(row));
    }
    // Empty lines at the end give no rows.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

namespace {

// Every trailing digit is removed, so "AA12" becomes "AA".
std::string strip(std::string name, bool strip_digits) {
    if (strip_digits)
        while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
            name.pop_back();
    return name;
}

// Only ASCII capitals change, so bytes of multibyte UTF-8 text pass through as they are.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

std::set<std::string> check_phone_list(const std::string& text, bool strip_digits) {
    static const std::set<std::string> classes = {"vowel",     "diphthong", "stop",   "affricate",
                                                  "fricative", "aspirate",  "liquid", "nasal",
                                                  "semivowel", "coda",      "silence"};
    std::set<std::string> names;
    // With flags 2, empty fields are kept, so two blanks between a name and its class give three
    // fields and the row fails.
    for (const auto& row : split_rows(text, 2)) {
        if (row.size() != 2)
            throw tool_error("phone list: a row does not hold exactly a name and a class");
        if (!classes.count(row[1])) throw tool_error("phone list: unknown class '" + row[1] + "'");
        if (!is_key_safe(row[0]))
            throw tool_error("phone list: name '" + row[0] + "' holds a key separator");
        // A stripped name differs from the original only when strip_digits is set and the name
        // ends in a digit.
        if (strip(row[0], strip_digits) != row[0])
            throw tool_error("phone list: name '" + row[0] + "' ends in a digit");
        // The second member of insert's result is false when the name is already in the set.
        if (!names.insert(row[0]).second)
            throw tool_error("phone list: name '" + row[0] + "' listed twice");
    }
    return names;
}

// Layout 1 treats ';' as a comment, removes one "(...)" span from the key and lower-cases it;
// layout 2 treats '#' as a comment, needs three fields, keys both headwords and trims the
// reading's brackets; any other layout lower-cases the first field. For example, in layout 2 "書 书
// [shu1]" gives the keys 書 and 书 with the reading {"shu1"}.
std::map<std::string, std::vector<std::vector<std::string>>>
check_multidict(const std::string& text, int flags, int layout, const std::set<std::string>& phones,
                bool strip_digits) {
    std::map<std::string, std::vector<std::vector<std::string>>> entries;
    const char comment = layout == 1 ? ';' : layout == 2 ? '#' : '\0';
    const std::size_t min_fields = layout == 2 ? 3 : 1;
    // Skipped rows are counted rather than thrown one by one, and any nonzero count fails the
    // whole check, because the reader would drop those rows without a word.
    std::size_t skipped = 0;
    for (const auto& row : split_rows(text, flags)) {
        // An empty row has zero fields and so is always below min_fields.
        if (row.size() < min_fields || (comment && !row[0].empty() && row[0][0] == comment)) {
            ++skipped;
            continue;
        }
        std::vector<std::string> keys;
        std::vector<std::string> reading;
        if (layout == 2) {
            keys.push_back(row[0]);
            if (row[1] != row[0]) keys.push_back(row[1]);
            reading.assign(row.begin() + 2, row.end());
            // In layout 2 the reading has at least one field; for "[shu1]" the front and back are
            // the same token, so both brackets go. "[]" leaves an empty symbol, which the loop
            // below rejects.
            if (!reading.front().empty() && reading.front()[0] == '[') reading.front().erase(0, 1);
            if (!reading.back().empty() && reading.back().back() == ']') reading.back().pop_back();
        } else {
            std::string key = row[0];
            if (layout == 1) {
                auto open = key.find('(');
                // ')' is only looked for after '('; without both, the key is kept whole, so "A(B"
                // stays as it is.
                auto close = open == std::string::npos ? open : key.find(')', open);
                // "READ(2)" becomes "READ" and then "read", so a numbered variant adds its reading
                // to the plain word's key after the readings already there.
                if (close != std::string::npos) key = key.substr(0, open) + key.substr(close + 1);
            }
            keys.push_back(lower(key));
            reading.assign(row.begin() + 1, row.end());
        }
        // This is reachable in layouts other than 2 when a row holds only a key.
        if (reading.empty())
            throw tool_error("dictionary: key '" + row[0] + "' has an empty reading");
        for (const auto& p : reading) {
            if (p.empty()) throw tool_error("dictionary: key '" + row[0] + "' has an empty symbol");
            // An empty phone set skips the lookup. Stripping lets "EH1" match the listed phone
            // "EH" when digits are stripped.
            if (!phones.empty() && !phones.count(strip(p, strip_digits)))
                throw tool_error("dictionary: key '" + row[0] + "' uses unknown phone '" + p + "'");
        }
        // Readings are appended in row order, so a key listed again gains another reading instead
        // of being rejected.
        for (const auto& k : keys)
            entries[k].push_back(reading);
    }
    if (skipped)
        throw tool_error("dictionary: " + std::to_string(skipped) +
                         " rows would be skipped by the reader");
    return entries;
}

std::map<std::string, std::vector<std::string>> check_dict(const std::string& text, int flags) {
    std::map<std::string, std::vector<std::string>> entries;
    for (const auto& row : split_rows(text, flags)) {
        // Later fields may be empty; only the key and the first value are required.
        if (row.size() < 2 || row[0].empty() || row[1].empty())
            throw tool_error("kana table: a row lacks its key or its romaji");
        if (!entries.emplace(row[0], std::vector<std::string>(row.begin() + 1, row.end())).second)
            throw tool_error("kana table: key '" + row[0] + "' listed twice");
    }
    return entries;
}

} // namespace clfdata
