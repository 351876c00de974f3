/*
 * Reads and writes a string list kept in one config entry under the group key; that entry's first
 * string is the item count and the rest are the items. load_string_groups_file runs
 * read_string_groups through interpret_config_file and returns an empty list when that reports
 * failure.
 */
#include "config/string_groups.h"

#include "c_numbers.h"
#include "config/config_loader.h"
#include "config/config_names.h"

namespace tovek {

bool is_binary_config(const std::string& data) {
    if (data.size() < 4) return false;
    const auto b = [&data](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    // Signature: first byte 0xFE or 0xFF, second byte 0xFE, then two zero bytes.
    return (b(0) == 0xFE || b(0) == 0xFF) && b(1) == 0xFE && b(2) == 0 && b(3) == 0;
}

bool read_string_groups(const config_file& codec, std::vector<std::string>& list, const char* data,
                        std::uint32_t size) {
    const config_entry_list entries = codec.read(data, size);
    if (entries.empty()) return false;
    const std::string& key = config_group_key();
    for (const config_entry& entry : entries) {
        // Each matching entry replaces the list, so the last one wins; with no matching entry the
        // call succeeds and leaves list as it was.
        if (entry.name != key) continue;
        list.clear();
        if (entry.strings.empty()) return false;
        const std::int32_t count = detail::c_atoi(entry.strings.front());
        // Strings past the count are ignored: "2", "a", "b", "c" gives a and b.
        if (count < 0 || static_cast<std::size_t>(count) > entry.strings.size() - 1) return false;
        list.assign(entry.strings.begin() + 1, entry.strings.begin() + 1 + count);
    }
    return true;
}

bool config_file::write_string_group(const std::vector<std::string>& strings) {
    config_entry group(config_group_key(), std::to_string(strings.size()));
    group.kind = config_names::group_key_kind;
    group.strings.insert(group.strings.end(), strings.begin(), strings.end());
    return write({std::move(group)});
}

std::vector<std::string> load_string_groups_file(std::string path) {
    std::vector<std::string> list;
    const auto result = interpret_config_file(
        path, [&list](const config_file& codec, const char* data, std::uint32_t size) {
            return read_string_groups(codec, list, data, size);
        });
    if (result.has_value() && !*result) list.clear();
    return list;
}

} // namespace tovek
