// Frames of a frame table in memory: typed fields, their descriptors, the
// layout that fixes a table's fields, and decoded frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace nofs::frame {

// Field classes: the high nibble of a descriptor's `kind`.
inline constexpr uint8_t class_mask = 0xF0;
inline constexpr uint8_t class_byte = 0x00;
inline constexpr uint8_t class_iscalar = 0x10;
inline constexpr uint8_t class_fscalar = 0x20;
inline constexpr uint8_t class_float = 0x30;

// Kind bits: the low nibble of `kind`.
inline constexpr uint8_t kind_fixed_count = 0x01;
inline constexpr uint8_t kind_always_present = 0x02;
inline constexpr uint8_t kind_has_default = 0x04;

// Coding bits of `flags`.
inline constexpr uint8_t flag_16bit = 0x01;
inline constexpr uint8_t flag_8bit = 0x02;
inline constexpr uint8_t flag_10bit = 0x04;
inline constexpr uint8_t flag_width_mask = 0x07;
inline constexpr uint8_t flag_layout_range = 0x10;
inline constexpr uint8_t flag_predictive = 0x20;

// A plain field has only its element count; the four subclasses hold data.
class field {
public:
    explicit field(uint32_t count = 0) : count(count) {}
    field(const field&) = default;
    field& operator=(const field&) = default;
    virtual ~field();
    virtual std::unique_ptr<field> clone() const;

    uint32_t count;
};

class byte_field : public field {
public:
    explicit byte_field(uint32_t n) : field(n), data(n, 0) {}
    std::unique_ptr<field> clone() const override;

    std::vector<uint8_t> data;
};

class float_field : public field {
public:
    explicit float_field(uint32_t n) : field(n), data(n, 0.0f) {}
    std::unique_ptr<field> clone() const override;
    // Smallest and largest element; 0.0 for an empty vector.
    float min_value() const;
    float max_value() const;

    std::vector<float> data;
};

class fscalar_field : public field {
public:
    explicit fscalar_field(float v) : field(1), value(v) {}
    std::unique_ptr<field> clone() const override;

    float value;
};

class iscalar_field : public field {
public:
    explicit iscalar_field(int32_t v) : field(1), value(v) {}
    std::unique_ptr<field> clone() const override;

    int32_t value;
};

// One layout entry. Copies are deep: the default field is cloned.
struct field_spec {
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint32_t count = 0;
    float min = -1.0f;
    float max = 1.0f;
    std::unique_ptr<field> default_field;

    field_spec() = default;
    field_spec(const field_spec& other);
    field_spec& operator=(const field_spec& other);
    field_spec(field_spec&&) noexcept = default;
    field_spec& operator=(field_spec&&) noexcept = default;
    ~field_spec();

    uint8_t field_class() const { return kind & class_mask; }
};

using layout = std::vector<field_spec>;

// A layout both directions of the codec read the same way: known classes only,
// integer scalars with at most one of the 16- and 8-bit bits and no 10-bit or
// predictive bit, float scalars either quantised (layout range and exactly one
// of the 16- and 8-bit bits) or raw (no range, no width bit), float vectors
// with at most one width bit and the predictive bit only beside one.
bool spec_is_valid(const field_spec& spec);
bool layout_is_valid(const layout& l);

// A decoded frame: one owned place per layout entry; an empty place is an
// absent field. Copies are deep.
class field_list {
public:
    field_list() = default;
    explicit field_list(size_t n) : places(n) {}
    field_list(const field_list& other);
    field_list& operator=(const field_list& other);
    field_list(field_list&&) noexcept = default;
    field_list& operator=(field_list&&) noexcept = default;

    size_t size() const { return places.size(); }

    // Not symmetric: float vectors may differ by `tolerance` times the spread
    // of this frame's vector (at least 1.0); float scalars by `tolerance`.
    bool approx_equal(const field_list& other, float tolerance) const;

    std::vector<std::unique_ptr<field>> places;
};

} // namespace nofs::frame
