// Scratch folders and byte images for the configuration tests.
#pragma once

#include "config/config_names.h"
#include "scratch_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace config_test {

// The plain name of interpreter key `number`, as a text file spells it.
inline std::string plain_key(int number) {
    return std::string(tovek::config_names::interpreter_keys.at(number - 1).plain);
}

inline std::string plain_group_key() {
    return std::string(tovek::config_names::group_key);
}

// A folder of its own under the system's temporary folder, removed at the end.
using scratch_folder = test_support::scratch_dir;

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

inline void put_i32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

inline void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

} // namespace config_test
