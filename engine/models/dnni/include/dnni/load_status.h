// Result codes of a model-file load, kept in the loader's status.
#pragma once

#include <cstdint>

namespace dnni {

constexpr int32_t load_ok = 0;
// Bad file magic, a record that starts with neither marker, a record header
// cut short, or records nested too deep.
constexpr int32_t load_bad_format = 1;
constexpr int32_t load_bad_version = 2;
// The buffer ends where a record must start, or inside a payload.
constexpr int32_t load_truncated = 3;
// No node could be built from a record's tag, payload and children.
constexpr int32_t load_bad_component = 4;

} // namespace dnni
