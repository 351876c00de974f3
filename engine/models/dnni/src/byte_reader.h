// Little-endian fields at any byte offset of a model buffer. No field is
// aligned, so they are copied out rather than read through a cast pointer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace dnni::detail {

static_assert(std::endian::native == std::endian::little,
              "model files are little-endian and read by plain copies");

inline int32_t read_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float read_f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace dnni::detail
