/*
 * Tests the half-precision conversion in both directions. Little-endian half words are decoded
 * through a float_resource chain, and floats are encoded back with clf::binary16. The tests cover
 * a round trip of every finite half, round-to-nearest-even on ties, and the range_error thrown for
 * values that do not fit.
 */
#include "clf/binary16.h"
#include "clf/data_resources.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Decodes little-endian half words the way the tokenizer model is read.
std::vector<float> decode_through_resource(const std::string& bytes) {
    // The binary resource gets a null inner resource and has its data and size set by hand, so the
    // float resource decodes these bytes instead of reading a file.
    auto binary = std::make_unique<clf::binary_resource>(nullptr);
    binary->data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(binary->data.get(), bytes.data(), bytes.size());
    binary->size = static_cast<std::int32_t>(bytes.size());
    clf::float_resource floats(std::move(binary));
    // EXPECT rather than ASSERT, because the helper returns a value; a failed load is reported and
    // the test goes on with whatever values holds.
    EXPECT_TRUE(floats.load());
    return floats.values;
}

TEST(binary16, every_finite_half_survives_decoding_and_encoding) {
    std::string words;
    std::vector<std::uint16_t> finite;
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        // All five exponent bits set means infinity or NaN, which encode refuses; skipping them
        // leaves 65536 - 2048 = 63488 finite words.
        if ((h & 0x7C00) == 0x7C00) continue; // infinities and NaNs
        finite.push_back(static_cast<std::uint16_t>(h));
        // Low byte first, so 0x3C00 is written as bytes 0x00 then 0x3C.
        words.push_back(static_cast<char>(h & 0xFF));
        words.push_back(static_cast<char>(h >> 8));
    }
    const auto values = decode_through_resource(words);
    ASSERT_EQ(values.size(), finite.size());
    // ASSERT stops at the first mismatch instead of reporting thousands of them.
    for (std::size_t i = 0; i < finite.size(); ++i)
        ASSERT_EQ(clf::binary16::encode(values[i]), finite[i])
            << "half 0x" << std::hex << finite[i];
    // encode_all must give back the bytes in the same little-endian order as the input string.
    EXPECT_EQ(clf::binary16::encode_all(values), words);
}

TEST(binary16, rounds_to_nearest_even) {
    struct row {
        float value;
        std::uint16_t half;
    };
    // 2^-10 is the spacing of halves in [1, 2), one step of the 10-bit mantissa.
    const float ulp_at_one = std::ldexp(1.0f, -10);
    // Worked tie: 2047.5 lies between 2047 (0x67FF, odd mantissa) and 2048, so it goes to the even
    // 2048 = 0x6800; 1023.5 * 2^-24 lies between the largest subnormal 0x03FF and 2^-14 = 0x0400
    // and goes to the even 0x0400.
    const row rows[] = {
        {0.1f, 0x2E66},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {-0.0f, 0x8000},
        {std::ldexp(1.0f, -24), 0x0001},     // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},     // tie between 0 and 1 unit: even
        {std::ldexp(1.5f, -25), 0x0001},     // above the tie
        {std::ldexp(3.0f, -25), 0x0002},     // tie between 1 and 2 units: even
        {std::ldexp(1.0f, -30), 0x0000},     // far below: zero
        {std::ldexp(1023.5f, -24), 0x0400},  // rounds up into the normal range
        {1.0f + ulp_at_one / 2, 0x3C00},     // tie: stays even
        {1.0f + 3 * ulp_at_one / 2, 0x3C02}, // tie: goes to even
        {1.0f + ulp_at_one / 2 + ulp_at_one / 64, 0x3C01},
        {2047.5f, 0x6800}, // carry into the exponent
    };
    for (const auto& r : rows)
        EXPECT_EQ(clf::binary16::encode(r.value), r.half) << "value " << r.value;
}

TEST(binary16, refuses_values_that_do_not_fit) {
    // 65505 is above the largest half 65504 yet would round back to it, so the test requires
    // encode to refuse rather than round anything above 65504.
    const float rows[] = {70000.0f,
                          -70000.0f,
                          65505.0f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
    for (float v : rows)
        EXPECT_THROW(clf::binary16::encode(v), clf::binary16::range_error) << v;
    try {
        clf::binary16::encode_all({1.0f, 2.0f, 70000.0f});
        FAIL() << "no error";
    } catch (const clf::binary16::range_error& e) {
        // The message counts positions from zero: 70000 is the third value, position 2.
        EXPECT_NE(std::string(e.what()).find("position 2"), std::string::npos) << e.what();
    }
}

} // namespace
