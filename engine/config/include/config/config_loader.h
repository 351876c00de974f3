// The file half shared by the loaders of configuration files in a folder.
#pragma once

#include "config/config_file.h"
#include "config/utilities.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tovek {

// True when the data begin with either magic word of the binary form. The
// writer produces the length-prefixed one, so both must select it.
bool is_binary_config(const std::string& data);

// Reads the file at `path` and runs `interpret(codec, data, size)` with the
// codec its first four bytes select. Nothing for a missing or empty file, in
// which case no codec is made and `interpret` is not called.
template <class Interpret>
std::optional<bool> interpret_config_file(const std::string& path, Interpret&& interpret) {
    const std::string data = read_file(path);
    if (data.empty()) return std::nullopt;
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto size = static_cast<std::uint32_t>(data.size());
    if (is_binary_config(data)) {
        config_binary codec;
        return static_cast<bool>(
            interpret(static_cast<const config_file&>(codec), data.data(), size));
    }
    config_text codec;
    return static_cast<bool>(interpret(static_cast<const config_file&>(codec), data.data(), size));
}

} // namespace tovek
