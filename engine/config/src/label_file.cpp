/*
 * Text and binary codecs for label_sequence. A text row holds a start, an end, a name and an
 * optional "x" that marks a false flag. Reading keeps only the end column, because the sequence
 * derives each start from the previous end. A binary record holds an 8-byte end, a flag byte, a
 * 16-bit name length and then the name, after a header of magic and count.
 */
#include "config/label_file.h"

#include "c_numbers.h"
#include "clf/strings.h"
#include "config/utilities.h"
#include "little_endian.h"

#include <limits>

namespace tovek {

bool label_text::read(label_sequence& target, const char* data, std::uint32_t size) const {
    const std::string text(data, size);
    clf::string_table rows = clf::split_table(text, '\t', true);
    // Whether to fall back to spaces is decided from the first row alone, when it has fewer than
    // two tab-separated fields.
    if (!rows.empty() && rows.front().size() < 2) rows = clf::split_table(text, ' ', true);
    for (const clf::string_list& row : rows) {
        // Rows with fewer than two fields are skipped. The start column, row[0], is never used.
        if (row.size() < 2) continue;
        // Appends to target without clearing it first.
        target.append(row.size() > 2 ? row[2] : std::string(), !(row.size() > 3 && row[3] == "x"),
                      detail::c_atof(row[1]));
    }
    return true;
}

bool label_text::write(const label_sequence& source) {
    buffer.clear();
    clf::string_table rows;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const label_item item = source.get_item(static_cast<std::int32_t>(i));
        // A tab or a line break would split the name into other fields or rows.
        if (item.name.find_first_of("\t\n\r") != std::string::npos) return false;
        // "%f" keeps six decimals, so 1.2345678 is written as "1.234568".
        clf::string_list row = {format_double("%f", item.start), format_double("%f", item.end),
                                item.name};
        if (!item.flag) row.emplace_back("x");
        rows.push_back(std::move(row));
    }
    buffer = clf::join_table(rows, '\t', true);
    return true;
}

bool label_binary::read(label_sequence& target, const char* data, std::uint32_t size) const {
    if (size < 8) return false;
    const auto* position = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = position + size;
    if (detail::load_u32(position) != magic) return false;
    // Cleared only after the header checks out, so a bad magic leaves target intact. A failure
    // later on leaves the records read so far.
    target.clear();
    // A count of 2^31 or more reads as negative and gives an empty sequence and true.
    const auto count = static_cast<std::int32_t>(detail::load_u32(position + 4));
    position += 8;
    auto left = [&] { return static_cast<std::size_t>(end - position); };
    if (count <= 0) return true;
    // Every record takes at least 11 bytes; a larger count is damage.
    if (static_cast<std::size_t>(count) > left() / 11) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (left() < 11) return false;
        const double end_time = detail::load_f64(position);
        // Only the byte value 1 sets the flag.
        const bool flag = position[8] == 1;
        const std::size_t length = detail::load_u16(position + 9);
        position += 11;
        if (left() < length) return false;
        target.append(std::string(reinterpret_cast<const char*>(position), length), flag, end_time);
        position += length;
    }
    return true;
}

bool label_binary::write(const label_sequence& source) {
    buffer.clear();
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    detail::store_u32(buffer, magic);
    detail::store_u32(buffer, static_cast<std::uint32_t>(source.size()));
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::string& name = source.names[i];
        // Clearing drops the partial image, so a failed write leaves nothing behind.
        if (name.size() > std::numeric_limits<std::uint16_t>::max()) {
            buffer.clear();
            return false;
        }
        detail::store_f64(buffer, source.ends[i]);
        buffer.push_back(source.flags[i] ? 1 : 0);
        detail::store_u16(buffer, static_cast<std::uint16_t>(name.size()));
        buffer += name;
    }
    return true;
}

} // namespace tovek
