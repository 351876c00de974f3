/*
 * Tests the frame codec in nofs::frame: bit packing of eight values at a time, encode_fields
 * against fixed payloads and refusals, and decode_payload against fixed values and damaged or cut
 * input. It also covers round trips over many layouts within the error each width allows, clamping
 * of out-of-range and NaN values, and a memstream whose growth fails. A layout holds one
 * field_spec per place of a field_list. The encode helper turns a refusal into nullopt, and the
 * decode helper passes on decode_payload's null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "container/nofs_block.h"
#include "container/nofs_frame_codec.h"
#include "nofs_test_support.h"

using namespace nofs::frame;
using nofs_test::bytes;

namespace {

// min and max default to -1 and 1, a range of width 2 that the round-trip tolerances below are
// worked out from.
field_spec spec(uint8_t kind, uint8_t flags, uint32_t count = 0, float min = -1.0f,
                float max = 1.0f) {
    field_spec s;
    s.kind = kind;
    s.flags = flags;
    s.count = count;
    s.min = min;
    s.max = max;
    return s;
}

// The field's count is taken from the vector itself, so count and data always agree.
std::unique_ptr<field> floats(std::vector<float> v) {
    auto f = std::make_unique<float_field>(static_cast<uint32_t>(v.size()));
    f->data = std::move(v);
    return f;
}

std::unique_ptr<field> byte_values(std::vector<uint8_t> v) {
    auto f = std::make_unique<byte_field>(static_cast<uint32_t>(v.size()));
    f->data = std::move(v);
    return f;
}

field_list frame_of(std::vector<std::unique_ptr<field>> places) {
    field_list l;
    l.places = std::move(places);
    return l;
}

field_list one(std::unique_ptr<field> f) {
    std::vector<std::unique_ptr<field>> p;
    p.push_back(std::move(f));
    return frame_of(std::move(p));
}

// Maps a refused encoding to nullopt, so a refusal stays distinct from an empty payload, which the
// no-entries case expects.
std::optional<bytes> encode(const layout& l, const field_list& f) {
    auto s = encode_fields(l, f);
    if (!s) return std::nullopt;
    return nofs_test::stream_bytes(*s);
}

// Writes nothing for an empty payload, then seeks back to 0 so decode_payload starts at the first
// byte.
std::unique_ptr<field_list> decode(const layout& l, const bytes& payload) {
    nofs::memstream s(1024);
    if (!payload.empty()) s.write(payload.data(), static_cast<uint32_t>(payload.size()));
    s.seek(0);
    return decode_payload(s, l);
}

// Throws std::bad_cast if place i holds a field of another class.
const std::vector<float>& vec(const field_list& f, size_t i) {
    return dynamic_cast<const float_field&>(*f.places.at(i)).data;
}

TEST(PackBits, GoldenBytes) {
    struct Case {
        int k;
        std::vector<uint16_t> values;
        bytes packed;
    };
    // Eight values of k bits fill exactly k bytes. Each case is checked both ways, packing to the
    // bytes and unpacking back to the values.
    const Case cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, {0x12, 0x34, 0x56, 0x78}},
        {3, {5, 3, 7, 0, 1, 2, 6, 4}, {0xAF, 0x82, 0xB4}},
        {1, {1, 0, 1, 1, 0, 0, 1, 0}, {0xB2}},
        {16,
         {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0xF0FF},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF0, 0xFF}},
        {10, {1023, 0, 512, 1, 0, 0, 0, 0}, {0xFF, 0xC0, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The 0xEE filler past the k packed bytes must survive, so pack_bits writes no more than k
        // bytes.
        bytes out(20, 0xEE);
        pack_bits(c.values.data(), c.k, out.data());
        EXPECT_EQ(bytes(out.begin(), out.begin() + c.k), c.packed) << c.k;
        EXPECT_EQ(out[c.k], 0xEE) << c.k;
        uint16_t back[8];
        unpack_bits(out.data(), c.k, back);
        EXPECT_EQ(std::vector<uint16_t>(back, back + 8), c.values) << c.k;
    }
    // Widths 0, 17 and -1 lie outside 1 to 16: packing writes nothing and unpacking leaves the
    // output untouched.
    for (int k : {0, 17, -1}) {
        const uint16_t v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        bytes out(20, 0xEE);
        pack_bits(v, k, out.data());
        EXPECT_EQ(out, bytes(20, 0xEE)) << k;
        uint16_t back[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        unpack_bits(out.data(), k, back);
        EXPECT_EQ(back[0], 9) << k;
    }
}

// Entries and the exact payloads the codec must produce for them.
TEST(EncodeFields, GoldenPayloads) {
    struct Case {
        const char* what;
        layout l;
        std::function<field_list()> frame;
        bytes payload;
    };
    std::vector<Case> cases;
    // Four 10-bit steps take 40 bits, or five bytes. They equal the first five bytes of the k = 10
    // PackBits case, whose remaining values are zero.
    cases.push_back({"10-bit steps 1023, 0, 512, 1",
                     {spec(0x33, 0x14, 4, 0.0f, 1023.0f)},
                     [] {
                         return one(floats({1023, 0, 512, 1}));
                     },
                     {0xFF, 0xC0, 0x08, 0x00, 0x01}});
    // 40000 is above 32767, the largest 16-bit signed value, so it is stored as that limit; -200
    // in the next case is held at -128 the same way.
    cases.push_back({"integer saturates at 16 bits",
                     {spec(0x12, 0x01)},
                     [] { return one(std::make_unique<iscalar_field>(40000)); },
                     {0xFF, 0x7F}});
    cases.push_back({"integer saturates at 8 bits",
                     {spec(0x12, 0x02)},
                     [] { return one(std::make_unique<iscalar_field>(-200)); },
                     {0x80}});
    // Without a width flag, the integer is stored as all four bytes of its 32-bit value.
    cases.push_back({"raw integer",
                     {spec(0x12, 0x00)},
                     [] { return one(std::make_unique<iscalar_field>(-2)); },
                     {0xFE, 0xFF, 0xFF, 0xFF}});
    cases.push_back({"predictive steps round half away from zero",
                     {spec(0x33, 0x32, 2, 0.0f, 255.0f)},
                     [] {
                         return one(floats({2.5f, 3.5f}));
                     },
                     // steps 3 and 4; codes 0 and 2 (prediction 3): width 2
                     {0x03, 0x00, 0x20, 0x20, 0x00}});
    // The same ten values, 100 to 118 in steps of 2, are decoded from these bytes in
    // DecodeFields.GoldenValues, so together the two cases show an exact round trip.
    cases.push_back({"predictive worked example",
                     {spec(0x33, 0x32, 10, 0.0f, 255.0f)},
                     [] {
                         std::vector<float> v;
                         for (int i = 0; i < 10; ++i) v.push_back(100.0f + 2 * i);
                         return one(floats(v));
                     },
                     {0x64, 0x00, 0x32, 0x11, 0x24, 0x92, 0xA0, 0x00}});
    cases.push_back(
        {"predictive with a range per frame",
         {spec(0x33, 0x22, 3)},
         [] {
             return one(floats({0.0f, 0.5f, 1.0f}));
         },
         {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x00, 0x80, 0xFF, 0, 0, 0, 0, 0}});
    // An empty layout and an empty frame encode to an empty payload, which is not a refusal.
    cases.push_back({"no entries", {}, [] { return field_list(); }, {}});
    // field_list(1) has one place left empty; an absent optional entry still costs one byte.
    cases.push_back(
        {"absent optional entry", {spec(0x30, 0x02)}, [] { return field_list(1); }, {0x00}});
    cases.push_back({"predictive vector of no elements",
                     {spec(0x32, 0x32, 0, 0.0f, 1.0f)},
                     [] { return one(floats({})); },
                     {0, 0, 0, 0, 0x00, 0x00}});
    cases.push_back({"empty vector with a range per frame",
                     {spec(0x32, 0x02)},
                     [] { return one(floats({})); },
                     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    // Seventeen values make two full groups of eight plus one left over, so the group count is
    // odd.
    cases.push_back({"all-zero groups store only their width, odd group count",
                     {spec(0x33, 0x34, 17, 0.0f, 1023.0f)},
                     [] {
                         std::vector<float> v(17, 10.0f);
                         v[16] = 12.0f;
                         return one(floats(v));
                     },
                     {0x0A, 0x00, 0x00, 0x30, 0x80, 0x00, 0x00}});
    cases.push_back({"16-bit predictive widths are whole bytes",
                     {spec(0x33, 0x31, 9, 0.0f, 65535.0f)},
                     [] {
                         std::vector<float> v(9, 7.0f);
                         return one(floats(v));
                     },
                     {0x07, 0x00, 0x00, 0x00}});
    // The range comes from the frame's own values, both 0.7, so max equals min even though the
    // spec's defaults say -1 to 1.
    cases.push_back({"max equal to min: fixed 8-bit takes the top step",
                     {spec(0x33, 0x02, 2)},
                     [] {
                         return one(floats({0.7f, 0.7f}));
                     },
                     {0x33, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x3F, 0xFF, 0xFF}});
    // Here the layout itself sets min and max to 0.7; at 16 bits the top step is two bytes.
    cases.push_back({"max equal to min: fixed 16-bit takes the top step",
                     {spec(0x33, 0x11, 1, 0.7f, 0.7f)},
                     [] { return one(floats({0.7f})); },
                     {0xFF, 0xFF}});
    cases.push_back({"max equal to min: 10-bit steps are 0",
                     {spec(0x33, 0x14, 2, 0.7f, 0.7f)},
                     [] {
                         return one(floats({0.7f, 0.7f}));
                     },
                     {0, 0, 0, 0, 0}});
    cases.push_back({"max equal to min: predictive steps are 0",
                     {spec(0x33, 0x32, 2, 0.7f, 0.7f)},
                     [] {
                         return one(floats({0.7f, 0.7f}));
                     },
                     {0, 0, 0}});
    // 300 is beyond the layout's 255 and is held at the top step, one byte at 8 bits.
    cases.push_back({"float scalar over the layout range",
                     {spec(0x22, 0x12, 0, 0.0f, 255.0f)},
                     [] { return one(std::make_unique<fscalar_field>(300.0f)); },
                     {0xFF}});
    cases.push_back({"byte field with its own count",
                     {spec(0x00, 0xFF)},
                     [] {
                         return one(byte_values({7, 8}));
                     },
                     {0x01, 0x02, 0, 0, 0, 7, 8}});
    for (const auto& c : cases) {
        const auto payload = encode(c.l, c.frame());
        ASSERT_TRUE(payload.has_value()) << c.what;
        EXPECT_EQ(*payload, c.payload) << c.what;
    }
}

TEST(DecodeFields, GoldenValues) {
    {
        // Decodes the range-per-frame payload above: its range is 0 to 1, and the middle value
        // comes back as step 128 of 255, not exactly 0.5.
        const layout l{spec(0x33, 0x22, 3)};
        auto f = decode(
            l, {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x00, 0x80, 0xFF, 0, 0, 0, 0, 0});
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(vec(*f, 0), (std::vector<float>{0.0f, 128.0f / 255.0f, 1.0f}));
    }
    {
        const layout l{spec(0x33, 0x32, 10, 0.0f, 255.0f)};
        auto f = decode(l, {0x64, 0x00, 0x32, 0x11, 0x24, 0x92, 0xA0, 0x00});
        ASSERT_NE(f, nullptr);
        std::vector<float> expected;
        for (int i = 0; i < 10; ++i) expected.push_back(100.0f + 2 * i);
        EXPECT_EQ(vec(*f, 0), expected);
    }
    {
        // One payload mixes a saturated 16-bit integer, an 8-bit integer at its lower limit, an
        // absent optional place decoded as null, and a byte field of count 0.
        const layout l{spec(0x10, 0x01), spec(0x10, 0x02), spec(0x30, 0x02), spec(0x00, 0)};
        auto f = decode(l, {0x01, 0xFF, 0x7F, 0x01, 0x80, 0x00, 0x01, 0, 0, 0, 0, 0xAA});
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->size(), 4u);
        EXPECT_EQ(dynamic_cast<iscalar_field&>(*f->places[0]).value, 32767);
        EXPECT_EQ(dynamic_cast<iscalar_field&>(*f->places[1]).value, -128);
        EXPECT_EQ(f->places[2], nullptr);
        EXPECT_EQ(dynamic_cast<byte_field&>(*f->places[3]).count, 0u);
    }
    {
        // The top step over a range of no width decodes to min.
        const layout l{spec(0x33, 0x02, 2)};
        auto f = decode(l, {0x33, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x3F, 0xFF, 0xFF});
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(vec(*f, 0), (std::vector<float>{0.7f, 0.7f}));
    }
    // An empty layout over an empty payload decodes to an empty list, not to null.
    auto empty = decode({}, {});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0u);
}

TEST(EncodeFields, Refusals) {
    struct Case {
        const char* what;
        layout l;
        std::function<field_list()> frame;
    };
    // Each case must be refused, either for flags that do not fit the kind or for a frame whose
    // places do not match the layout.
    const Case cases[] = {
        {"predictive without a width", {spec(0x32, 0x20)}, [] { return one(floats({1})); }},
        {"two width bits on a vector", {spec(0x32, 0x05)}, [] { return one(floats({1})); }},
        {"float scalar with a width but no range",
         {spec(0x22, 0x01)},
         [] { return one(std::make_unique<fscalar_field>(1)); }},
        {"float scalar with a range but no width",
         {spec(0x22, 0x10)},
         [] { return one(std::make_unique<fscalar_field>(1)); }},
        {"integer with two widths",
         {spec(0x12, 0x03)},
         [] { return one(std::make_unique<iscalar_field>(1)); }},
        {"unknown class", {spec(0x42, 0x00)}, [] { return one(std::make_unique<field>(1)); }},
        {"entry count differs",
         {spec(0x22, 0), spec(0x22, 0)},
         [] { return one(std::make_unique<fscalar_field>(1)); }},
        {"always present but empty", {spec(0x22, 0)}, [] { return field_list(1); }},
        {"wrong class", {spec(0x32, 0)}, [] { return one(std::make_unique<fscalar_field>(1)); }},
        {"fixed count differs",
         {spec(0x33, 0, 3)},
         [] {
             return one(floats({1, 2}));
         }},
    };
    for (const auto& c : cases) EXPECT_FALSE(encode(c.l, c.frame()).has_value()) << c.what;
}

// The ten-field vocal-structure layout and a frame in it.
layout vocal_layout(uint32_t npsd, uint32_t nchannel) {
    // The frame below leaves places 2 and 9 empty and encoding must still succeed. Places 6 and 7
    // have fixed counts npsd and nchannel, so those vectors must have exactly those lengths.
    return {
        spec(0x20, 0x11, 0, 0.0f, 1000.0f),
        spec(0x30, 0x22),
        spec(0x20, 0x11, 0, -0.2f, 0.2f),
        spec(0x22, 0x11, 0, 0.0f, 1200.0f),
        spec(0x22, 0x11, 0, 0.0f, 5.0f),
        spec(0x30, 0x12, 0, -3.14159265f, 3.14159265f),
        spec(0x33, 0x22, npsd),
        spec(0x33, 0x02, nchannel),
        spec(0x00, 0x00),
        spec(0x00, 0x00),
    };
}

field_list vocal_frame(uint32_t npsd, uint32_t nchannel, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<std::unique_ptr<field>> p;
    p.push_back(std::make_unique<fscalar_field>(u(rng) * 1000));
    std::vector<float> harm(60);
    // Values from -20 to 20 go to an entry whose range is taken per frame, so none are clamped.
    for (auto& v : harm) v = u(rng) * 40 - 20;
    p.push_back(floats(harm));
    p.push_back(nullptr);
    p.push_back(std::make_unique<fscalar_field>(u(rng) * 1200));
    p.push_back(std::make_unique<fscalar_field>(u(rng) * 5));
    std::vector<float> phase(60);
    // Values from -3 to 3 stay inside the layout's range of about -3.14 to 3.14, so none are
    // clamped.
    for (auto& v : phase) v = u(rng) * 6 - 3;
    p.push_back(floats(phase));
    std::vector<float> psd(npsd);
    // A slow sine plus noise keeps neighbouring values close.
    for (size_t i = 0; i < psd.size(); ++i) psd[i] = -60.0f + 20 * std::sin(0.1f * i) + u(rng);
    p.push_back(floats(psd));
    std::vector<float> chan(nchannel);
    for (auto& v : chan) v = u(rng);
    p.push_back(floats(chan));
    p.push_back(byte_values({1, 2, 3, 4, 5}));
    p.push_back(nullptr);
    return frame_of(std::move(p));
}

TEST(EncodeFields, VocalLayoutIsValidAndRoundTrips) {
    const layout l = vocal_layout(128, 4);
    EXPECT_TRUE(layout_is_valid(l));
    const field_list f = vocal_frame(128, 4, 1);
    const auto payload = encode(l, f);
    ASSERT_TRUE(payload.has_value());
    auto back = decode(l, *payload);
    ASSERT_NE(back, nullptr);
    // Half a 16-bit step over 0 to 1200 is the largest scalar error.
    EXPECT_TRUE(f.approx_equal(*back, 0.01f));
    // Exact equality must fail, so the quantized entries really did lose precision.
    EXPECT_FALSE(f.approx_equal(*back, 0.0f));
}

TEST(EncodeFields, RoundTripOverLayouts) {
    struct Case {
        uint8_t kind;
        uint8_t flags;
        float step; // largest decoding error relative to the range
    };
    // Over the default range of -1 to 1, a b-bit step is 2 / (2^b - 1), so half a step is 1 / (2^b
    // - 1): 1/65535 at 16 bits, 1/255 at 8 and 1/1023 at 10. Flags 0x00 keep the floats as they
    // are, so no error is allowed.
    const Case cases[] = {
        {0x32, 0x00, 0.0f},        {0x32, 0x01, 1 / 65535.0f}, {0x32, 0x02, 1 / 255.0f},
        {0x32, 0x04, 1 / 1023.0f}, {0x32, 0x21, 1 / 65535.0f}, {0x32, 0x22, 1 / 255.0f},
        {0x32, 0x24, 1 / 1023.0f}, {0x32, 0x11, 1 / 65535.0f}, {0x32, 0x12, 1 / 255.0f},
        {0x32, 0x14, 1 / 1023.0f}, {0x32, 0x31, 1 / 65535.0f}, {0x32, 0x32, 1 / 255.0f},
        {0x32, 0x34, 1 / 1023.0f}, {0x30, 0x22, 1 / 255.0f},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases)
        for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 100u}) {
            std::vector<float> v(n);
            for (auto& x : v) x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
            const layout l{spec(c.kind, c.flags)};
            const field_list f = one(floats(v));
            const auto payload = encode(l, f);
            ASSERT_TRUE(payload.has_value()) << int(c.flags) << " " << n;
            auto back = decode(l, *payload);
            ASSERT_NE(back, nullptr) << int(c.flags) << " " << n;
            // Half a step of a range of 2, with room for float rounding.
            EXPECT_TRUE(f.approx_equal(*back, c.step * 1.01f)) << int(c.flags) << " " << n;
        }
}

TEST(EncodeFields, OutOfRangeAndNaNValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every flag set clamps the same way: -5 and NaN go to min 0, while 25 and 1e30 go to max 10.
    for (uint8_t flags : {0x14, 0x34, 0x32, 0x31, 0x12, 0x11}) {
        const layout l{spec(0x33, flags, 4, 0.0f, 10.0f)};
        const auto payload = encode(l, one(floats({-5.0f, 25.0f, nan, 1e30f})));
        ASSERT_TRUE(payload.has_value()) << int(flags);
        auto back = decode(l, *payload);
        ASSERT_NE(back, nullptr) << int(flags);
        EXPECT_EQ(vec(*back, 0), (std::vector<float>{0.0f, 10.0f, 0.0f, 10.0f})) << int(flags);
    }
    // A range per frame comes from the finite elements only.
    const layout l{spec(0x33, 0x02, 3)};
    const auto payload =
        encode(l, one(floats({std::numeric_limits<float>::infinity(), 2.0f, 4.0f})));
    ASSERT_TRUE(payload.has_value());
    auto back = decode(l, *payload);
    ASSERT_NE(back, nullptr);
    // Infinity is left out of the range, which becomes 2 to 4, and infinity then decodes as its
    // top.
    EXPECT_EQ(vec(*back, 0), (std::vector<float>{4.0f, 2.0f, 4.0f}));
}

// A payload placed in a block that is followed by the bytes it lacks: the
// decoder must fail rather than read on past its block.
std::unique_ptr<field_list> decode_in_block(const layout& l, const bytes& payload, size_t cut) {
    // The block starts at offset 16, after sixteen zero bytes.
    bytes file(16, 0);
    const size_t at = file.size();
    // A block is its payload plus a six-byte header and a four-byte trailer, so cut payload bytes
    // need cut + 10.
    const auto size = static_cast<uint32_t>(cut + 10);
    file.resize(at + size, 0);
    nofs_test::put_u32(file, at, size);
    nofs_test::put_u16(file, at + 4, 16);
    std::copy(payload.begin(), payload.begin() + static_cast<long>(cut), file.begin() + at + 6);
    nofs_test::put_u32(file, at + size - 4, size);
    // The rest of the payload and 64 bytes of 0x01 follow the block. A decoder that read past the
    // block's end would find plausible bytes instead of running into the stream's end.
    file.insert(file.end(), payload.begin() + static_cast<long>(cut), payload.end());
    file.insert(file.end(), 64, 0x01);
    nofs::memstream s(file.data(), file.size(), 0);
    s.seek(at);
    auto block = nofs::load_block(s);
    auto* frame = dynamic_cast<nofs_frame*>(block.get());
    if (!frame) return nullptr;
    return frame->decode_fields(l);
}

TEST(DecodeFields, CutPayloadsFail) {
    const layout l = vocal_layout(128, 4);
    const auto payload = encode(l, vocal_frame(128, 4, 3));
    ASSERT_TRUE(payload.has_value());
    // The uncut payload decodes, so every failure in the loop comes from the cut alone.
    ASSERT_NE(decode_in_block(l, *payload, payload->size()), nullptr);
    for (size_t cut = 0; cut < payload->size(); ++cut)
        EXPECT_EQ(decode_in_block(l, *payload, cut), nullptr) << cut;
}

TEST(DecodeFields, DamagedPayloadsFail) {
    struct Case {
        const char* what;
        layout l;
        bytes payload;
    };
    // Each payload claims more than its bytes or layout allow: widths wider than the element,
    // counts far beyond the bytes that follow, or a 10-bit group short of bytes; the last case has
    // a layout that is not valid at all.
    const Case cases[] = {
        {"predictive width 9 at 8 bits",
         {spec(0x33, 0x32, 8, 0.0f, 255.0f)},
         {0x00, 0x00, 0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"16-bit predictive width 17",
         {spec(0x33, 0x31, 8, 0.0f, 1.0f)},
         {0x00, 0x00, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"byte count beyond the payload", {spec(0x02, 0)}, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}},
        {"vector count beyond the payload", {spec(0x32, 0)}, {0xFF, 0xFF, 0xFF, 0x0F, 1, 2}},
        {"predictive count beyond the payload",
         {spec(0x32, 0x32, 0, 0.0f, 1.0f)},
         {0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0}},
        {"10-bit group cut", {spec(0x33, 0x14, 5, 0.0f, 1.0f)}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"invalid layout", {spec(0x52, 0)}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.l, c.payload), nullptr) << c.what;
}

TEST(MemStream, FailedGrowWritesNothing) {
    struct no_grow : nofs::memstream {
        no_grow() : nofs::memstream(4) {}
        // Every grow fails, so any write that needs room must fail whole.
        bool grow() override { return false; }
    };
    no_grow s;
    const uint8_t b[2] = {1, 2};
    EXPECT_EQ(s.write(b, 2), 0u);
    EXPECT_FALSE(s.write_u16(1));
    // Size stays 0: a write that cannot grow the stream stores no partial bytes.
    EXPECT_EQ(s.size(), 0u);
}

} // namespace
