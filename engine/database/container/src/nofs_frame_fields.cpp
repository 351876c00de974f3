/*
 * Implements the field value types of a frame and the rules that a layout of field specs must
 * meet. Each field kind copies itself through clone, which field_spec and field_list use to
 * deep-copy the default field and the places they own. spec_is_valid decides which flag
 * combinations each field class accepts, and layout_is_valid applies it to every spec before the
 * codec and table code read or write. approx_equal compares two lists place by place, allowing a
 * tolerance for floats.
 */
#include "container/nofs_frame_fields.h"

#include <cmath>

namespace nofs::frame {

field::~field() = default;

std::unique_ptr<field> field::clone() const {
    return std::make_unique<field>(*this);
}
std::unique_ptr<field> byte_field::clone() const {
    return std::make_unique<byte_field>(*this);
}
std::unique_ptr<field> float_field::clone() const {
    return std::make_unique<float_field>(*this);
}
std::unique_ptr<field> fscalar_field::clone() const {
    return std::make_unique<fscalar_field>(*this);
}
std::unique_ptr<field> iscalar_field::clone() const {
    return std::make_unique<iscalar_field>(*this);
}

// Smallest element by plain < comparison, starting from the first; an empty vector gives 0, as
// max_value does.
float float_field::min_value() const {
    if (data.empty()) return 0.0f;
    float m = data[0];
    for (float v : data)
        if (v < m) m = v;
    return m;
}

float float_field::max_value() const {
    if (data.empty()) return 0.0f;
    float m = data[0];
    for (float v : data)
        if (v > m) m = v;
    return m;
}

// Copies deep: the default field is cloned, so each spec owns its own.
field_spec::field_spec(const field_spec& other)
    : kind(other.kind), flags(other.flags), count(other.count), min(other.min), max(other.max),
      default_field(other.default_field ? other.default_field->clone() : nullptr) {}

field_spec& field_spec::operator=(const field_spec& other) {
    if (this == &other) return *this;
    kind = other.kind;
    flags = other.flags;
    count = other.count;
    min = other.min;
    max = other.max;
    default_field = other.default_field ? other.default_field->clone() : nullptr;
    return *this;
}

field_spec::~field_spec() = default;

bool spec_is_valid(const field_spec& spec) {
    const uint8_t f = spec.flags;
    const uint8_t width = f & flag_width_mask;
    // Counts the width flags set; the predictive flag is not among them.
    const int widths = ((f & flag_16bit) != 0) + ((f & flag_8bit) != 0) + ((f & flag_10bit) != 0);
    switch (spec.field_class()) {
        case class_byte:
            return true;
        case class_iscalar:
            // Integer scalars are 8, 16 or, with no width, 32 bits, never 10-bit or predictive.
            return (f & (flag_10bit | flag_predictive)) == 0 && widths <= 1;
        case class_fscalar:
            // Float scalars with a layout range are stored as exactly one 8- or 16-bit step;
            // without one no width flag is allowed and they stay raw.
            if (f & flag_layout_range) return (f & flag_10bit) == 0 && widths == 1;
            return width == 0;
        case class_float:
            // Vectors take at most one width, and predictive coding needs one to set its step
            // size.
            return widths <= 1 && ((f & flag_predictive) == 0 || widths == 1);
        default:
            return false;
    }
}

bool layout_is_valid(const layout& l) {
    for (const auto& spec : l)
        if (!spec_is_valid(spec)) return false;
    return true;
}

field_list::field_list(const field_list& other) : places(other.places.size()) {
    for (size_t i = 0; i < places.size(); ++i)
        if (other.places[i]) places[i] = other.places[i]->clone();
}

// Copies into a temporary first, so a clone that throws leaves this list unchanged.
field_list& field_list::operator=(const field_list& other) {
    if (this != &other) {
        field_list copy(other);
        places = std::move(copy.places);
    }
    return *this;
}

// Places must agree in emptiness, count member and runtime type. Byte and integer fields must
// match exactly; a float scalar may differ by tolerance; a vector element may differ by tolerance
// times its own spread, with the spread taken as at least 1: tolerance 0.01 over values from -50
// to 150 allows 2.
bool field_list::approx_equal(const field_list& other, float tolerance) const {
    if (places.size() != other.places.size()) return false;
    for (size_t i = 0; i < places.size(); ++i) {
        const field* a = places[i].get();
        const field* b = other.places[i].get();
        if (!a) {
            if (b) return false;
            continue;
        }
        if (!b || a->count != b->count) return false;
        if (auto* ab = dynamic_cast<const byte_field*>(a)) {
            auto* bb = dynamic_cast<const byte_field*>(b);
            if (!bb || ab->data != bb->data) return false;
        } else if (auto* af = dynamic_cast<const float_field*>(a)) {
            auto* bf = dynamic_cast<const float_field*>(b);
            if (!bf) return false;
            if (af->data.empty() && bf->data.empty()) continue;
            if (af->data.size() != bf->data.size()) return false;
            const float spread = af->max_value() - af->min_value();
            const float allowed = tolerance * std::fmax(spread, 1.0f);
            for (size_t j = 0; j < af->data.size(); ++j)
                if (std::fabs(af->data[j] - bf->data[j]) > allowed) return false;
        } else if (auto* as = dynamic_cast<const fscalar_field*>(a)) {
            auto* bs = dynamic_cast<const fscalar_field*>(b);
            if (!bs || std::fabs(as->value - bs->value) > tolerance) return false;
        } else if (auto* ai = dynamic_cast<const iscalar_field*>(a)) {
            auto* bi = dynamic_cast<const iscalar_field*>(b);
            if (!bi || ai->value != bi->value) return false;
        }
    }
    return true;
}

} // namespace nofs::frame
