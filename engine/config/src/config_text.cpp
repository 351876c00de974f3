/*
 * Text form of configuration entries: one line per entry, with fields separated by spaces and the
 * key passed through unscramble_name. Lines starting with '#' are skipped, and lines starting with
 * '.' are free-text entries of kind 4. The kind is never written. read recovers it from the
 * keyword table, so write refuses any value that would not split back into the same fields. A
 * kind-3 entry takes a header line carrying a member count, followed by one line per member.
 */
#include "c_numbers.h"
#include "clf/strings.h"
#include "config/config_file.h"
#include "config/config_names.h"
#include "config/name_scrambler.h"
#include "config/utilities.h"
#include "dsp/dsp_numeric.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tovek {

namespace {

// Whole 32-bit values stay integers; anything else gets the shortest text
// that reads back to the same double, so no value is rounded away.
std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // For example, 3.0 gives "3" and 0.1 gives "0.1". 1e10 is whole but outside the 32-bit range,
    // so it goes through to_chars.
    if (value == std::trunc(value) && value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max())
        return std::to_string(dsp_trunc_i32(value));
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

bool has_break(const std::string& text) {
    return text.find_first_of(" \n\r") != std::string::npos;
}

// A value that reads back as exactly one field.
bool is_field(const std::string& text) {
    return !text.empty() && !has_break(text);
}

// Free text that the reader's split and join give back unchanged.
bool is_free_text(const std::string& text) {
    if (text.find_first_of("\n\r") != std::string::npos) return false;
    if (text.empty()) return true;
    // Reading treats a run of spaces as one separator and drops spaces at either end, so any of
    // these would come back changed.
    return text.front() != ' ' && text.back() != ' ' && text.find("  ") == std::string::npos;
}

bool append_entry_lines(const config_entry& entry, std::vector<std::string>& lines) {
    std::vector<std::string> fields;
    if (entry.kind == 4) {
        // The reader classifies a line as free text only by a leading '.', and a break in the name
        // would split it.
        if (entry.name.empty() || entry.name.front() != '.' || has_break(entry.name)) return false;
        if (entry.strings.size() > 1) return false;
        fields.push_back(entry.name);
        if (!entry.strings.empty()) {
            if (!is_free_text(entry.strings.front())) return false;
            if (!entry.strings.front().empty()) fields.push_back(entry.strings.front());
        }
        lines.push_back(clf::join(fields, ' '));
        return true;
    }

    std::string keyword = unscramble_name(entry.name);
    // A key starting with '#' would read back as a comment, and one starting with '.' as free
    // text.
    if (!is_field(keyword) || keyword.front() == '#' || keyword.front() == '.') return false;
    fields.push_back(std::move(keyword));
    switch (entry.kind) {
        case 0:
            // A lone empty string comes back from the name alone.
            if (!(entry.strings.size() == 1 && entry.strings.front().empty())) {
                for (const std::string& value : entry.strings) {
                    // Each value must be exactly one non-empty field, or the field count would
                    // change on reading.
                    if (!is_field(value)) return false;
                    fields.push_back(value);
                }
            }
            break;
        case 1:
            // These fields come back as numbers only when the keyword table lists the key as kind
            // 1.
            for (double value : entry.numbers) fields.push_back(number_text(value));
            break;
        case 2:
            for (bool bit : entry.bits)
                fields.emplace_back(bit ? config_names::set_bit_word
                                        : config_names::clear_bit_word);
            break;
        case 3: {
            const std::size_t members = entry.strings.empty() ? 0 : entry.strings.size() - 1;
            if (members > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                return false;
            // The count is recomputed from the strings, and strings[0] is ignored. For example,
            // {"9","a","b"} writes "key 2", then "a" and "b" on their own lines.
            fields.push_back(std::to_string(members));
            lines.push_back(clf::join(fields, ' '));
            for (std::size_t i = 1; i < entry.strings.size(); ++i) {
                if (!is_field(entry.strings[i])) return false;
                lines.push_back(entry.strings[i]);
            }
            return true;
        }
        default:
            break;
    }
    // Kinds other than 0 to 4 write the key alone.
    lines.push_back(clf::join(fields, ' '));
    return true;
}

} // namespace

config_entry_list config_text::read(const char* data, std::uint32_t size) const {
    config_entry_list entries;
    if (size == 0) return entries;
    auto lines = split_table(std::string(data, size), ' ', true);
    // A line ending in blanks gets one empty field from the splitter; here
    // trailing blanks give no field.
    for (auto& fields : lines)
        if (!fields.empty() && fields.back().empty()) fields.pop_back();

    const config_keyword_table& keywords = config_keywords();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& fields = lines[i];
        if (fields.empty() || fields.front().front() == '#') continue;

        config_entry entry;
        // extra holds the zero-based line index, counting comments and blank lines.
        entry.extra = static_cast<std::int32_t>(i);
        if (fields.front().front() == '.') {
            entry.kind = 4;
            entry.name = fields.front();
        } else {
            entry.name = unscramble_name(fields.front());
            // Keys the table does not list get kind 0.
            entry.kind = keywords.kind_of(entry.name);
        }

        switch (entry.kind) {
            case 0:
                entry.strings.assign(fields.begin() + 1, fields.end());
                break;
            case 1:
                for (std::size_t f = 1; f < fields.size(); ++f)
                    entry.numbers.push_back(detail::c_atof(fields[f]));
                break;
            case 2:
                for (std::size_t f = 1; f < fields.size(); ++f)
                    entry.bits.push_back(fields[f] == config_names::set_bit_word);
                break;
            case 3: {
                // A missing count gives an empty text, which c_atoi reads as 0, so there are no
                // members.
                const std::string count_text = fields.size() > 1 ? fields[1] : std::string();
                entry.strings.push_back(count_text);
                const std::int32_t count = detail::c_atoi(count_text);
                if (count > 0) {
                    // A damaged count must not conjure members past the text.
                    if (static_cast<std::size_t>(count) > lines.size() - 1 - i) return {};
                    for (std::int32_t k = 0; k < count; ++k) {
                        ++i;
                        // A member takes only the first field of its line, and a blank line gives
                        // an empty member. The member line is consumed even if it starts with '#'.
                        entry.strings.push_back(lines[i].empty() ? std::string()
                                                                 : lines[i].front());
                    }
                }
                break;
            }
            case 4:
                entry.strings.push_back(
                    clf::join(std::vector<std::string>(fields.begin() + 1, fields.end()), ' '));
                break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool config_text::write(config_entry_list entries) {
    // Cleared first, so a failed write leaves buffer empty, whereas the binary form leaves it as
    // it was.
    buffer.clear();
    std::vector<std::string> lines;
    for (const config_entry& entry : entries)
        if (!append_entry_lines(entry, lines)) return false;
    // Lines are joined with no final line break.
    buffer = clf::join(lines, '\n');
    return true;
}

} // namespace tovek
