/*
 * Reads and writes whole files and turns tab-separated dictionary dumps into the lines of the
 * language data files. read_tab_file cuts a dump into rows of fields. convert_cmudict sorts those
 * rows into headword order, while convert_cedict keeps only toned entries in source order and
 * collects their syllables. join_lines makes the file text that write_file stores. Every failure
 * throws tool_error.
 */
#include "convert.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace clfdata {

std::string read_file(const std::string& path) {
    // The file is read in binary so that bytes such as '\r' reach split_lines unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tool_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw tool_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush check catches write failures that opening the stream alone does not report.
    if (!out.flush()) throw tool_error("cannot write " + path);
}

// "a\r\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"} and empty text gives no lines; a final
// "\n" adds no line because the loop stops once pos reaches the size.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Only one '\r' before the '\n' is removed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// There is always at least one field: "" gives {""}, "a," gives {"a",""} and "a,,b" with ',' gives
// {"a","","b"}.
std::vector<std::string> split_fields(const std::string& line, char sep) {
    std::vector<std::string> fields;
    std::size_t f = 0;
    while (true) {
        std::size_t s = line.find(sep, f);
        fields.push_back(line.substr(f, s == std::string::npos ? std::string::npos : s - f));
        if (s == std::string::npos) break;
        f = s + 1;
    }
    return fields;
}

std::vector<raw_row> read_tab_file(const std::string& path) {
    std::vector<raw_row> rows;
    for (const std::string& line : split_lines(read_file(path)))
        rows.push_back(split_fields(line, '\t'));
    return rows;
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    // Stream extraction skips any white space, including tabs and line breaks.
    while (in >> w)
        out.push_back(w);
    return out;
}

headword parse_headword(const std::string& word) {
    headword h{word, 1};
    // "a(1)" is the shortest form that can carry a number.
    if (word.size() < 4 || word.back() != ')') return h;
    const std::size_t open = word.rfind('(');
    // open 0 means there is no base ("(12)" stays whole), and open+2 >= size means the parentheses
    // hold nothing.
    if (open == std::string::npos || open == 0 || open + 2 >= word.size()) return h;
    // For "read(2)", open is 4 and the digits are substr(5, 7-4-2), which is "2".
    const std::string digits = word.substr(open + 1, word.size() - open - 2);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return h;
    h.base = word.substr(0, open);
    h.variant = std::stoi(digits);
    return h;
}

std::vector<std::string> convert_cmudict(const std::vector<raw_row>& rows) {
    struct item {
        headword key;
        std::string line;
    };
    std::vector<item> items;
    for (const auto& row : rows) {
        if (row.size() != 2)
            throw tool_error("cmudict dump: a row does not hold a word and a pronunciation");
        const std::string& word = row[0];
        std::string pron = row[1];
        // 22 pronunciations carry a trailing remark (" # place, danish").
        if (auto hash = pron.find(" #"); hash != std::string::npos) pron.erase(hash);
        const auto phones = split_blanks(pron);
        if (word.empty() || phones.empty())
            throw tool_error("cmudict dump: empty word or pronunciation for '" + word + "'");
        // A blank would split the headword in the output line, and a leading ';' would make the
        // reader take the line as a comment.
        if (word.find_first_of(" \t") != std::string::npos || word[0] == ';')
            throw tool_error("cmudict dump: headword cannot be stored: '" + word + "'");
        // Phones are rejoined with single blanks, so tabs and runs of blanks in the source are
        // collapsed.
        std::string line = word;
        for (const auto& p : phones)
            line += " " + p;
        items.push_back({parse_headword(word), std::move(line)});
    }
    // The plain word has variant 1 and sorts before "word(2)"; an explicit "word(1)" ties with it,
    // and stable_sort keeps their input order.
    std::stable_sort(items.begin(), items.end(), [](const item& a, const item& b) {
        if (a.key.base != b.key.base) return a.key.base < b.key.base;
        return a.key.variant < b.key.variant;
    });
    std::vector<std::string> lines;
    lines.reserve(items.size());
    for (auto& i : items)
        lines.push_back(std::move(i.line));
    return lines;
}

// "zhong1" and "lu:4" pass, while "5", "ab" and "zhong6" fail; only ASCII letters count.
bool is_toned_syllable(const std::string& token) {
    if (token.size() < 2) return false;
    const char tone = token.back();
    if (tone < '1' || tone > '5') return false;
    return std::all_of(token.begin(), token.end() - 1,
                       [](unsigned char c) { return (c < 0x80 && std::isalpha(c)) || c == ':'; });
}

// Fields after the third are ignored; a row with too few fields throws, while a row that cannot be
// stored is only counted in dropped.
cedict_result convert_cedict(const std::vector<raw_row>& rows) {
    cedict_result r;
    for (const auto& row : rows) {
        if (row.size() < 3) throw tool_error("cedict dump: a row holds fewer than three fields");
        const std::string& trad = row[0];
        const std::string& simp = row[1];
        const auto tokens = split_blanks(row[2]);
        const bool storable = !trad.empty() && !simp.empty() &&
                              trad.find(' ') == std::string::npos &&
                              simp.find(' ') == std::string::npos && trad[0] != '#';
        const bool toned =
            !tokens.empty() && std::all_of(tokens.begin(), tokens.end(), is_toned_syllable);
        if (!storable || !toned) {
            ++r.dropped;
            continue;
        }
        std::string line = trad + " " + simp + " [";
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (i) line += " ";
            line += tokens[i];
            // The tone digit is removed and the rest lower-cased, so "Lu:4" adds "lu:".
            std::string s = tokens[i].substr(0, tokens[i].size() - 1);
            for (auto& c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.syllables.insert(s);
        }
        line += "]";
        r.lines.push_back(std::move(line));
    }
    return r;
}

bool is_key_safe(const std::string& symbol) {
    // An empty symbol is never key-safe.
    return !symbol.empty() && symbol.find_first_of("_,# \t\r\n") == std::string::npos;
}

// Each line, including the last, ends in '\n', and no lines give "". split_lines gives back the
// same lines unless a line holds '\n' or ends in '\r'.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

} // namespace clfdata
