#include "clf/binary16.h"

#include <bit>

namespace clf {

std::uint16_t binary16::encode(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) throw range_error("NaN has no binary16 form");
    // 0x477FE000 is 65504, the largest finite half; infinities lie above it.
    if (magnitude > 0x477FE000u) throw range_error("value above the binary16 range");

    std::uint32_t significand;
    std::uint32_t shift;
    if (magnitude >= 0x38800000u) {
        // Normal half: rebias the exponent (127 -> 15) and drop 13 bits.
        significand = magnitude - 0x38000000u; // (e - 112) << 23 | mantissa
        shift = 13;
    } else {
        // Subnormal half (or zero): units of 2^-24.
        const std::uint32_t exponent = magnitude >> 23;
        if (exponent < 102) return sign; // below 2^-25: rounds to zero
        significand = (magnitude & 0x7FFFFFu) | 0x800000u;
        shift = 126 - exponent; // 14 .. 24
    }
    std::uint32_t result = significand >> shift;
    const std::uint32_t rest = significand & ((1u << shift) - 1u);
    const std::uint32_t half_way = 1u << (shift - 1);
    // A carry out of the mantissa moves into the exponent, which is right.
    if (rest > half_way || (rest == half_way && (result & 1u))) ++result;
    return static_cast<std::uint16_t>(sign | result);
}

std::string binary16::encode_all(const std::vector<float>& values) {
    std::string bytes;
    bytes.reserve(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint16_t word;
        try {
            word = encode(values[i]);
        } catch (const range_error& e) {
            throw range_error(std::string(e.what()) + " at position " + std::to_string(i));
        }
        bytes.push_back(static_cast<char>(word & 0xFF));
        bytes.push_back(static_cast<char>(word >> 8));
    }
    return bytes;
}

} // namespace clf
