/*
 * Binary form of configuration entries. The data starts with a magic value and an entry count.
 * Each entry then holds its kind, its extra value, its name, an item count and the items. read
 * accepts two magics, one for zero-terminated strings and one for strings with a 16-bit length. It
 * checks every count against the bytes left before looping, so damaged data gives an empty list.
 * write always produces the length-prefixed form and appends it to buffer. A kind-3 entry keeps
 * its member count as the first string when read, and write leaves that string out.
 */
#include "config/config_file.h"
#include "little_endian.h"

#include <cstring>
#include <limits>
#include <string>

namespace tovek {

namespace {

std::int32_t read_i32(const unsigned char* p) {
    return static_cast<std::int32_t>(detail::load_u32(p));
}

void put_i32(std::string& out, std::int32_t v) {
    detail::store_u32(out, static_cast<std::uint32_t>(v));
}

// Lengths above this would read back as negative, because the reader takes the 16-bit length as
// signed.
constexpr std::size_t max_string = 32767;

void put_string(std::string& out, const std::string& text) {
    // The cast truncates, so callers check can_write first.
    detail::store_u16(out, static_cast<std::uint16_t>(text.size()));
    out += text;
}

// The counts the format can hold, and strings that fit a 16-bit length.
bool can_write(const config_entry& entry) {
    if (entry.name.size() > max_string) return false;
    const auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    switch (entry.kind) {
        case 0:
        case 3:
            if (entry.strings.size() > limit) return false;
            // For kind 3 the first string is the count text, which is never written, so only the
            // members are limited.
            for (std::size_t i = entry.kind == 3 ? 1 : 0; i < entry.strings.size(); ++i)
                if (entry.strings[i].size() > max_string) return false;
            return true;
        case 1:
            return entry.numbers.size() <= limit;
        case 2:
            return entry.bits.size() <= limit;
        default:
            // Other kinds write only a zero count.
            return true;
    }
}

} // namespace

std::optional<std::string> config_binary::string_reader::read_string() {
    // In this form a final string with no terminator runs to the end of the data, and reading
    // never fails.
    if (version == zero_terminated_magic) {
        const auto* stop = static_cast<const unsigned char*>(
            std::memchr(position, 0, static_cast<std::size_t>(end - position)));
        if (stop == nullptr) stop = end;
        std::string text(reinterpret_cast<const char*>(position),
                         static_cast<std::size_t>(stop - position));
        // Steps past the terminator, or stays at the end when there was none.
        position = stop == end ? end : stop + 1;
        return text;
    }
    if (end - position < 2) return std::nullopt;
    const auto length = static_cast<std::int16_t>(detail::load_u16(position));
    // A negative length or one beyond the remaining bytes fails the read. For example, a length of
    // 5 with 3 bytes after the prefix fails.
    if (length < 0 || end - position - 2 < length) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(position + 2), static_cast<std::size_t>(length));
    position += 2 + length;
    return text;
}

config_entry_list config_binary::read(const char* data, std::uint32_t size) const {
    if (size < 8) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto magic = static_cast<std::uint32_t>(read_i32(bytes));
    if (magic != zero_terminated_magic && magic != length_prefixed_magic) return {};
    const std::int32_t count = read_i32(bytes + 4);
    string_reader reader{bytes + 8, bytes + size, magic};
    auto left = [&reader] { return static_cast<std::size_t>(reader.end - reader.position); };
    // The smallest string a count can promise.
    const std::size_t string_size = magic == zero_terminated_magic ? 1 : 2;

    config_entry_list entries;
    // Every entry takes at least 12 bytes; a larger count is damage.
    if (count > 0 && static_cast<std::size_t>(count) > left() / 12) return {};
    for (std::int32_t e = 0; e < count; ++e) {
        if (left() < 8) return {};
        config_entry entry;
        entry.kind = read_i32(reader.position);
        entry.extra = read_i32(reader.position + 4);
        reader.position += 8;
        auto name = reader.read_string();
        if (!name) return {};
        entry.name = std::move(*name);
        if (left() < 4) return {};
        const std::int32_t n = read_i32(reader.position);
        reader.position += 4;
        // A negative count reads no items.
        const std::size_t items = n > 0 ? static_cast<std::size_t>(n) : 0;
        switch (entry.kind) {
            case 3:
                // The raw count is kept as decimal text, even when it is negative. write emits
                // strings.size() - 1, so a count of -3 read here is written back as 0.
                entry.strings.push_back(std::to_string(n));
                [[fallthrough]];
            case 0:
                // Each string needs at least string_size bytes, so a count the remaining bytes
                // cannot hold is rejected before any allocation.
                if (items > left() / string_size) return {};
                for (std::size_t i = 0; i < items; ++i) {
                    auto text = reader.read_string();
                    if (!text) return {};
                    entry.strings.push_back(std::move(*text));
                }
                break;
            case 1:
                if (items > left() / 8) return {};
                for (std::size_t i = 0; i < items; ++i) {
                    entry.numbers.push_back(detail::load_f64(reader.position));
                    reader.position += 8;
                }
                break;
            case 2:
                if (items > left() / 4) return {};
                for (std::size_t i = 0; i < items; ++i) {
                    entry.bits.push_back(read_i32(reader.position) != 0);
                    reader.position += 4;
                }
                break;
            // Unknown kinds carry no items. Their count is consumed, and the bytes after it are
            // read as the next entry.
            default:
                break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Every entry is checked before anything is emitted, so a failure leaves buffer as it was.
bool config_binary::write(config_entry_list entries) {
    if (entries.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    for (const config_entry& entry : entries)
        if (!can_write(entry)) return false;

    std::string image;
    detail::store_u32(image, length_prefixed_magic);
    put_i32(image, static_cast<std::int32_t>(entries.size()));
    for (const config_entry& entry : entries) {
        put_i32(image, entry.kind);
        put_i32(image, entry.extra);
        put_string(image, entry.name);
        switch (entry.kind) {
            case 0:
                put_i32(image, static_cast<std::int32_t>(entry.strings.size()));
                for (const std::string& text : entry.strings) put_string(image, text);
                break;
            case 1:
                put_i32(image, static_cast<std::int32_t>(entry.numbers.size()));
                for (double value : entry.numbers) detail::store_f64(image, value);
                break;
            case 2:
                put_i32(image, static_cast<std::int32_t>(entry.bits.size()));
                for (bool bit : entry.bits) detail::store_u32(image, bit ? 1u : 0u);
                break;
            case 3:
                // A kind-3 entry with no strings writes a count of -1, which read treats as no
                // members.
                put_i32(image, static_cast<std::int32_t>(entry.strings.size()) - 1);
                for (std::size_t i = 1; i < entry.strings.size(); ++i)
                    put_string(image, entry.strings[i]);
                break;
            default:
                put_i32(image, 0);
                break;
        }
    }
    // Appends rather than replacing, so successive writes build up in buffer.
    buffer += image;
    return true;
}

} // namespace tovek
