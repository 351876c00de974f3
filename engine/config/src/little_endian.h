// Little-endian field access shared by the binary codecs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tovek::detail {

// Reads four bytes with the lowest address least significant, whatever the host order; the caller
// must have four readable bytes at p.
inline std::uint32_t load_u32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline std::uint16_t load_u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline double load_f64(const unsigned char* p) {
    std::uint64_t bits = 0;
    // Builds the 64-bit pattern from p[7] down so that p[0] lands least significant, then copies
    // the bits into a double unchanged.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void store_u32(std::string& out, std::uint32_t v) {
    // Appends v low byte first, the layout load_u32 reads back.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
}

inline void store_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xffu));
    out.push_back(static_cast<char>(v >> 8));
}

inline void store_f64(std::string& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xffu));
}

} // namespace tovek::detail
