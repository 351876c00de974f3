/*
 * Converts a frame's fields to bytes and back, following a layout of field specs. encode_fields
 * walks the layout in order and writes a presence byte for each optional entry. It hands each
 * present field to encode_entry, which writes byte arrays, integer and float scalars, or float
 * vectors in raw, 8-bit, 16-bit, 10-bit packed or predictive form. decode_payload reads the same
 * sequence back through decode_entry, and both sides must branch the same way on the same spec
 * flags, because nothing in the stream names a field's form. Readers compare stored counts with
 * the bytes left in the stream before sizing buffers from them.
 */
#include "container/nofs_frame_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "container/nofs_block.h"
#include "dsp/dsp_numeric.h"

namespace nofs::frame {

// Packs eight k-bit values into exactly k bytes, most significant bit first, each value following
// the last with no gap: for k = 3 the values 5 and 1 begin the output as bits 101 001. k outside
// 1..16 leaves out untouched; the callers here size out at 16 bytes.
void pack_bits(const uint16_t values[8], int k, uint8_t* out) {
    if (k < 1 || k > 16) return;
    // Bits are only ORed in below, so the k output bytes must start cleared.
    std::fill(out, out + k, uint8_t{0});
    // Bits of a value above k are dropped by this mask before packing.
    const uint32_t mask = (1u << k) - 1;
    int bit = 0; // position in the 8k-bit string, most significant first
    for (int i = 0; i < 8; ++i) {
        const uint32_t v = values[i] & mask;
        for (int b = k - 1; b >= 0; --b, ++bit)
            if ((v >> b) & 1u) out[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    }
}

// Inverse of pack_bits: reads 8k bits from k input bytes and rebuilds each value by shifting in
// one bit at a time, high bit first.
void unpack_bits(const uint8_t* in, int k, uint16_t values[8]) {
    if (k < 1 || k > 16) return;
    int bit = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < k; ++b, ++bit) v = (v << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1u);
        values[i] = static_cast<uint16_t>(v);
    }
}

namespace {

// Steps of the fixed 8- and 16-bit forms: x clamped to [0, 1]. A NaN value
// stores step 0; the ratio 0/0 (max equal to min) takes the top step.
uint32_t fixed_step(float v, float min, float max, uint32_t top) {
    if (std::isnan(v)) return 0;
    float x = (v - min) / (max - min);
    if (std::isnan(x))
        x = 1.0f;
    else if (x < 0.0f)
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    // Example: min 0, max 10, v 2 with top 255 gives x 0.2 and step 51.
    return static_cast<uint32_t>(dsp_round_i32(x * static_cast<float>(top)));
}

// Maps a stored step back to a value in double precision before narrowing: step 51 of top 255 over
// 0..10 gives 2; step 0 gives min and step top gives max.
float fixed_value(uint32_t step, uint32_t top, float min, float max) {
    const float range = max - min;
    return static_cast<float>(static_cast<double>(step) / static_cast<double>(top) *
                                  static_cast<double>(range) +
                              static_cast<double>(min));
}

// A scaled step of the 10-bit and predictive forms clamped into 0 .. top; NaN
// (a NaN value, or 0/0 when max equals min) gives 0.
uint32_t clamp_step(float y, uint32_t top) {
    // The negated test also sends every negative y to step 0, so values below min land on the
    // bottom step.
    if (!(y >= 0.0f)) return 0;
    if (y > static_cast<float>(top)) return top;
    return static_cast<uint32_t>(dsp_round_i32(y));
}

// Damped linear extrapolation from the two previous steps: 1.65*p1 - 0.65*p2 equals p1 + 0.65*(p1
// - p2), so p1 100 and p2 80 predict 113, and equal inputs predict themselves. Both inputs are
// masked to 16 bits, the same mask the reader applies to rebuilt steps.
int32_t predict(uint32_t p1, uint32_t p2) {
    const float a = 1.65f * static_cast<float>(p1 & 0xFFFFu);
    const float b = 0.65f * static_cast<float>(p2 & 0xFFFFu);
    return dsp_round_i32(a - b);
}

// Step width of the predictive form; the 8-bit flag is tested first, and with neither 8 nor 10 set
// the width is 16.
int predictive_bits(uint8_t flags) {
    if (flags & flag_8bit) return 8;
    if (flags & flag_10bit) return 10;
    return 16;
}

// Number of eight-element groups, rounding up: 17 elements make 3 groups.
uint32_t group_count(uint64_t n) {
    return static_cast<uint32_t>((n + 7) / 8);
}

// The smallest predictive block for n elements: first step and width bytes.
uint64_t predicted_min_bytes(uint64_t n, int b) {
    // With 16-bit steps every group has its own width byte; narrower steps share one byte between
    // two groups. For 20 elements (3 groups) that is 2 + 3 bytes at 16 bits and 2 + 2 otherwise;
    // packed data is not counted, so this is a lower bound.
    const uint64_t groups = (n + 7) / 8;
    return 2 + (b == 16 ? groups : (groups + 1) / 2);
}

// Little-endian: low byte first, the order the fixed-width vector decoder assembles.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_f32(std::vector<uint8_t>& out, float v) {
    put_u32(out, std::bit_cast<uint32_t>(v));
}

// An empty buffer counts as written without touching the stream; otherwise success means the
// stream took every byte.
bool write_bytes(nofs::stream& s, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    return s.write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
}

bool read_f32(nofs::stream& s, float& v) {
    uint32_t bits = 0;
    if (!s.read_u32(bits)) return false;
    v = std::bit_cast<float>(bits);
    return true;
}

// Bytes between the read position and the stream end, or 0 when at or past the end; decoders
// compare stored counts against it before allocating.
uint64_t bytes_left(nofs::stream& s) {
    const uint64_t size = s.size();
    const uint64_t at = s.tell();
    return at < size ? size - at : 0;
}

// Reads in chunks of at most UINT32_MAX bytes because one stream read takes a 32-bit length; any
// short read fails the whole call, possibly after part of the input was consumed.
bool read_exact(nofs::stream& s, void* buffer, uint64_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
        const uint32_t got = s.read(out, want);
        if (got != want) return false;
        out += got;
        n -= got;
    }
    return true;
}

} // namespace

// Scales each element to an integer step of b bits, predicts it from the two steps before it and
// keeps the zigzag-coded residual. Residuals are packed in groups of eight at the smallest width
// that fits the group; the output is the first step as u16, then per group its width (a nibble
// when steps are narrow) and w packed bytes.
bool write_predicted(nofs::stream& s, uint8_t flags, const float_field& vector, float min,
                     float max) {
    const int b = predictive_bits(flags);
    const uint32_t top = (1u << b) - 1;
    const size_t n = vector.data.size();
    // Eight spare zero entries let the last group read a full eight values past n; the padding
    // encodes as zero codes.
    std::vector<uint32_t> steps(n + 8, 0), codes(n + 8, 0);
    const float range = max - min;
    for (size_t i = 0; i < n; ++i)
        steps[i] = clamp_step((vector.data[i] - min) * static_cast<float>(top) / range, top);
    // The first element is predicted from itself twice over; the reader seeds its history the same
    // way by clamping indexes to 0.
    uint32_t p1 = steps[0], p2 = steps[0];
    for (size_t i = 0; i < n; ++i) {
        const int32_t r = static_cast<int32_t>(steps[i]) - predict(p1, p2);
        // Zigzag coding folds signed residuals into unsigned codes so small magnitudes of either
        // sign get small widths: r 3 becomes 6 and r -3 becomes 5.
        codes[i] = static_cast<uint32_t>((r << 1) ^ (r >> 31));
        p2 = p1;
        p1 = steps[i];
    }
    const uint32_t groups = group_count(n);
    // One extra zero entry gives the last group of an odd count a partner for the shared width
    // byte.
    std::vector<int> widths(groups + 1, 0);
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t largest = 0;
        for (int j = 0; j < 8; ++j) largest = std::max(largest, codes[8 * g + j]);
        // A group whose codes need more than b bits is capped at b, and width b then marks a group
        // stored as its raw steps instead of codes: with b 8, a largest code of 300 needs 9 bits,
        // so the group's 8-bit steps are written.
        widths[g] = std::min(static_cast<int>(std::bit_width(largest)), b);
    }
    std::vector<uint8_t> out;
    out.reserve(2 + groups * 17);
    put_u16(out, static_cast<uint16_t>(steps[0]));
    for (uint32_t g = 0; g < groups; ++g) {
        const int w = widths[g];
        // Widths at 16 bits can reach 16, too big for a nibble, so each group gets a whole byte;
        // narrower widths (at most 10) pair up, even group in the high nibble and odd group in the
        // low.
        if (b == 16)
            out.push_back(static_cast<uint8_t>(w));
        else if (g % 2 == 0)
            out.push_back(static_cast<uint8_t>((w << 4) | widths[g + 1]));
        // A zero-width group has all codes zero and stores no data bytes.
        if (w == 0) continue;
        const std::vector<uint32_t>& source = w == b ? steps : codes;
        uint16_t values[8];
        for (int j = 0; j < 8; ++j) values[j] = static_cast<uint16_t>(source[8 * g + j]);
        uint8_t packed[16];
        pack_bits(values, w, packed);
        out.insert(out.end(), packed, packed + w);
    }
    // The predictive block is built in memory and sent with a single stream write.
    return write_bytes(s, out);
}

// Reverses write_predicted: reads the first step, then per group its width and packed data,
// rebuilding each step as prediction plus residual, and finally scales steps back to floats over
// the range. The vector must already hold the element count; its data is overwritten.
bool read_predicted(nofs::stream& s, uint8_t flags, float_field& vector, float min, float max) {
    const int b = predictive_bits(flags);
    const uint32_t top = (1u << b) - 1;
    const size_t n = vector.data.size();
    // Refuses counts whose widths alone could not fit in the remaining bytes, before the step
    // buffer is allocated.
    if (predicted_min_bytes(n, b) > bytes_left(s)) return false;
    std::vector<uint32_t> q(n + 8, 0);
    uint16_t first = 0;
    if (!s.read_u16(first)) return false;
    q[0] = first;
    const uint32_t groups = group_count(n);
    // Low nibble of an even group's byte, held for the odd group that follows.
    int next_width = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        int w = 0;
        if (b == 16 || g % 2 == 0) {
            uint8_t byte = 0;
            if (!s.read_u8(byte)) return false;
            if (b == 16) {
                w = byte;
            } else {
                w = byte >> 4;
                next_width = byte & 0x0F;
            }
        } else {
            w = next_width;
        }
        // Only a damaged payload holds a width above the step width.
        if (w > b) return false;
        uint16_t values[8] = {};
        if (w > 0) {
            uint8_t packed[16];
            if (s.read(packed, static_cast<uint32_t>(w)) != static_cast<uint32_t>(w)) return false;
            unpack_bits(packed, w, values);
        }
        for (int k = 0; k < 8; ++k) {
            const size_t j = 8 * g + k;
            if (w == b) {
                q[j] = values[k];
                continue;
            }
            const uint32_t z = values[k];
            // Undoes zigzag: z 5 gives -3 and z 6 gives 3.
            const int32_t residual = static_cast<int32_t>((z >> 1) ^ (0u - (z & 1u)));
            // Indexes below 0 are clamped to element 0, reproducing the writer's history of p1 =
            // p2 = first step for the first two elements; padding entries past n are rebuilt too
            // and then ignored.
            const int32_t p = predict(q[j >= 1 ? j - 1 : 0], q[j >= 2 ? j - 2 : 0]);
            // Steps are kept to 16 bits, the range predict reads.
            q[j] = static_cast<uint32_t>(residual + p) & 0xFFFFu;
        }
    }
    const float range = max - min;
    for (size_t j = 0; j < n; ++j)
        vector.data[j] = static_cast<float>(q[j]) / static_cast<float>(top) * range + min;
    return true;
}

// Each 5-byte group holds four 10-bit steps packed high bits first across byte boundaries, and
// step/1023 scales into the range. The final group may carry up to three padding steps that are
// decoded and dropped.
bool read_packed10(nofs::stream& s, float_field& vector, float min, float max) {
    const size_t n = vector.data.size();
    const uint64_t groups = (n + 3) / 4;
    // Whole groups must fit in what is left: 10 elements need 3 groups, 15 bytes.
    if (groups * 5 > bytes_left(s)) return false;
    const float range = max - min;
    for (uint64_t g = 0; g < groups; ++g) {
        uint8_t b[5];
        if (s.read(b, 5) != 5) return false;
        const uint32_t q[4] = {
            (uint32_t{b[0]} << 2) | (b[1] >> 6),
            ((uint32_t{b[1]} & 0x3F) << 4) | (b[2] >> 4),
            ((uint32_t{b[2]} & 0x0F) << 6) | (b[3] >> 2),
            ((uint32_t{b[3]} & 0x03) << 8) | b[4],
        };
        for (int k = 0; k < 4 && 4 * g + k < n; ++k)
            vector.data[4 * g + k] = static_cast<float>(q[k]) / 1023.0f * range + min;
    }
    return true;
}

namespace {

// Range of a vector that stores its own: over the finite elements only.
void finite_range(const std::vector<float>& data, float& min, float& max) {
    bool any = false;
    // With no finite element both bounds stay 0.
    min = max = 0.0f;
    for (float v : data) {
        if (!std::isfinite(v)) continue;
        if (!any || v < min) min = v;
        if (!any || v > max) max = v;
        any = true;
    }
}

// Writes a float vector: its count unless the spec fixes it (a different count fails), then, for a
// packed form, min and max unless the layout supplies them, then the data in the form the flags
// choose. decode_vector reads these parts in the same order.
bool encode_vector(nofs::stream& s, const field_spec& spec, const float_field& f) {
    std::vector<uint8_t> out;
    const size_t n = f.data.size();
    if (spec.kind & kind_fixed_count) {
        if (n != spec.count) return false;
    } else {
        put_u32(out, static_cast<uint32_t>(n));
    }
    const uint8_t flags = spec.flags;
    // No width flag: raw 32-bit floats and no stored range.
    if ((flags & flag_width_mask) == 0) {
        out.reserve(out.size() + 4 * n);
        for (float v : f.data) put_f32(out, v);
        return write_bytes(s, out);
    }
    float min = spec.min, max = spec.max;
    if (!(flags & flag_layout_range)) {
        // NaN elements then store step 0 and infinities clamp to an end step.
        finite_range(f.data, min, max);
        put_f32(out, min);
        put_f32(out, max);
    }
    if (flags & flag_predictive)
        return write_bytes(s, out) && write_predicted(s, flags, f, min, max);
    if (flags & flag_10bit) {
        const float range = max - min;
        // Four 10-bit steps share five bytes, high bits first; a short final group is padded with
        // zero steps.
        for (size_t i = 0; i < n; i += 4) {
            uint32_t q[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < 4 && i + k < n; ++k)
                q[k] = clamp_step((f.data[i + k] - min) / range * 1023.0f, 1023);
            out.push_back(static_cast<uint8_t>(q[0] >> 2));
            out.push_back(static_cast<uint8_t>((q[0] << 6 | q[1] >> 4) & 0xFF));
            out.push_back(static_cast<uint8_t>((q[1] << 4 | q[2] >> 6) & 0xFF));
            out.push_back(static_cast<uint8_t>((q[2] << 2 | q[3] >> 8) & 0xFF));
            out.push_back(static_cast<uint8_t>(q[3] & 0xFF));
        }
        return write_bytes(s, out);
    }
    const bool wide = flags & flag_16bit;
    for (float v : f.data) {
        const uint32_t step = fixed_step(v, min, max, wide ? 65535u : 255u);
        if (wide)
            put_u16(out, static_cast<uint16_t>(step));
        else
            out.push_back(static_cast<uint8_t>(step));
    }
    return write_bytes(s, out);
}

// Writes one present field after a dynamic_cast confirms that its runtime type matches the class
// the spec names; a mismatch or an unknown class fails the entry.
bool encode_entry(nofs::stream& s, const field_spec& spec, const field& f) {
    std::vector<uint8_t> out;
    switch (spec.field_class()) {
        case class_byte: {
            auto* b = dynamic_cast<const byte_field*>(&f);
            if (!b) return false;
            if (spec.kind & kind_fixed_count) {
                if (b->data.size() != spec.count) return false;
            } else {
                put_u32(out, static_cast<uint32_t>(b->data.size()));
            }
            out.insert(out.end(), b->data.begin(), b->data.end());
            return write_bytes(s, out);
        }
        case class_iscalar: {
            auto* i = dynamic_cast<const iscalar_field*>(&f);
            if (!i) return false;
            // Integers are clamped into the narrow width before truncation, so 200 stored in 8
            // bits becomes 127; the decoder sign-extends, so -5 round-trips through 0xFB.
            if (spec.flags & flag_16bit)
                put_u16(out, static_cast<uint16_t>(std::clamp(i->value, -32768, 32767)));
            else if (spec.flags & flag_8bit)
                out.push_back(static_cast<uint8_t>(std::clamp(i->value, -128, 127)));
            else
                put_u32(out, static_cast<uint32_t>(i->value));
            return write_bytes(s, out);
        }
        case class_fscalar: {
            auto* v = dynamic_cast<const fscalar_field*>(&f);
            if (!v) return false;
            // A layout range means a fixed 8- or 16-bit step; without one the value is stored as
            // raw float bits.
            if (spec.flags & flag_layout_range) {
                if (spec.flags & flag_16bit)
                    put_u16(out,
                            static_cast<uint16_t>(fixed_step(v->value, spec.min, spec.max, 65535)));
                else
                    out.push_back(
                        static_cast<uint8_t>(fixed_step(v->value, spec.min, spec.max, 255)));
            } else {
                put_f32(out, v->value);
            }
            return write_bytes(s, out);
        }
        case class_float: {
            auto* v = dynamic_cast<const float_field*>(&f);
            return v && encode_vector(s, spec, *v);
        }
        default:
            return false;
    }
}

} // namespace

// The field list needs one place per spec and the layout must be valid. An optional spec writes a
// presence byte of 1 or 0 before its entry; a missing always-present field, like any entry
// failure, discards the stream and returns null.
std::unique_ptr<nofs::memstream> encode_fields(const layout& l, const field_list& fields) {
    if (fields.size() != l.size() || !layout_is_valid(l)) return nullptr;
    auto s = std::make_unique<nofs::memstream>(1024);
    for (size_t i = 0; i < l.size(); ++i) {
        const field_spec& spec = l[i];
        const field* f = fields.places[i].get();
        if (!(spec.kind & kind_always_present)) {
            if (!s->write_u8(f ? 1 : 0)) return nullptr;
            if (!f) continue;
        } else if (!f) {
            return nullptr;
        }
        if (!encode_entry(*s, spec, *f)) return nullptr;
    }
    return s;
}

namespace {

// The count comes from the spec when fixed, else from a stored u32, followed by the range if
// stored, as encode_vector wrote them.
std::unique_ptr<field> decode_vector(nofs::stream& s, const field_spec& spec) {
    uint32_t n = spec.count;
    if (!(spec.kind & kind_fixed_count) && !s.read_u32(n)) return nullptr;
    const uint8_t flags = spec.flags;
    float min = spec.min, max = spec.max;
    if ((flags & flag_width_mask) && !(flags & flag_layout_range))
        if (!read_f32(s, min) || !read_f32(s, max)) return nullptr;
    // The count must fit in what is left before anything is allocated.
    uint64_t need = 0;
    // For the predictive form this is only a lower bound; short reads of the packed groups still
    // fail later.
    if (flags & flag_predictive)
        need = predicted_min_bytes(n, predictive_bits(flags));
    else if (flags & flag_16bit)
        need = uint64_t{n} * 2;
    else if (flags & flag_8bit)
        need = n;
    else if (flags & flag_10bit)
        need = (uint64_t{n} + 3) / 4 * 5;
    else
        need = uint64_t{n} * 4;
    if (need > bytes_left(s)) return nullptr;
    auto v = std::make_unique<float_field>(n);
    if (flags & flag_predictive) {
        if (!read_predicted(s, flags, *v, min, max)) return nullptr;
    } else if (flags & (flag_16bit | flag_8bit)) {
        // Fixed steps are read in one block, then assembled low byte first.
        const bool wide = flags & flag_16bit;
        std::vector<uint8_t> raw(static_cast<size_t>(need));
        if (!read_exact(s, raw.data(), need)) return nullptr;
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t step =
                wide ? uint32_t{raw[2 * j]} | (uint32_t{raw[2 * j + 1]} << 8) : raw[j];
            v->data[j] = fixed_value(step, wide ? 65535u : 255u, min, max);
        }
    } else if (flags & flag_10bit) {
        if (!read_packed10(s, *v, min, max)) return nullptr;
    } else {
        // Raw floats: four little-endian bytes each, bit-cast back so the stored bits are kept
        // exactly.
        std::vector<uint8_t> raw(static_cast<size_t>(need));
        if (!read_exact(s, raw.data(), need)) return nullptr;
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t bits = 0;
            for (int k = 0; k < 4; ++k) bits |= uint32_t{raw[4 * j + k]} << (8 * k);
            v->data[j] = std::bit_cast<float>(bits);
        }
    }
    return v;
}

// Decodes one present field by its spec's class, returning null on any short read or unknown
// class.
std::unique_ptr<field> decode_entry(nofs::stream& s, const field_spec& spec) {
    switch (spec.field_class()) {
        case class_byte: {
            uint32_t n = spec.count;
            if (!(spec.kind & kind_fixed_count) && !s.read_u32(n)) return nullptr;
            // Checked against the remaining bytes before the buffer is allocated.
            if (n > bytes_left(s)) return nullptr;
            auto b = std::make_unique<byte_field>(n);
            if (!read_exact(s, b->data.data(), n)) return nullptr;
            return b;
        }
        case class_iscalar: {
            int32_t value = 0;
            if (spec.flags & flag_16bit) {
                uint16_t v = 0;
                if (!s.read_u16(v)) return nullptr;
                // Narrow integers are sign-extended through the signed type of their width.
                value = static_cast<int16_t>(v);
            } else if (spec.flags & flag_8bit) {
                uint8_t v = 0;
                if (!s.read_u8(v)) return nullptr;
                value = static_cast<int8_t>(v);
            } else {
                uint32_t v = 0;
                if (!s.read_u32(v)) return nullptr;
                value = static_cast<int32_t>(v);
            }
            return std::make_unique<iscalar_field>(value);
        }
        case class_fscalar: {
            float value = 0.0f;
            if (spec.flags & flag_16bit) {
                uint16_t step = 0;
                if (!s.read_u16(step)) return nullptr;
                value = fixed_value(step, 65535, spec.min, spec.max);
            } else if (spec.flags & flag_8bit) {
                uint8_t step = 0;
                if (!s.read_u8(step)) return nullptr;
                value = fixed_value(step, 255, spec.min, spec.max);
            } else if (!read_f32(s, value)) {
                return nullptr;
            }
            return std::make_unique<fscalar_field>(value);
        }
        case class_float:
            return decode_vector(s, spec);
        default:
            return nullptr;
    }
}

} // namespace

// Rebuilds a field list with one place per spec: an optional spec first reads its presence byte,
// and a zero byte leaves the place empty. Any failure drops the whole list.
std::unique_ptr<field_list> decode_payload(nofs::stream& s, const layout& l) {
    if (!layout_is_valid(l)) return nullptr;
    auto list = std::make_unique<field_list>();
    list->places.reserve(l.size());
    for (const field_spec& spec : l) {
        if (!(spec.kind & kind_always_present)) {
            uint8_t present = 0;
            if (!s.read_u8(present)) return nullptr;
            if (present == 0) {
                list->places.emplace_back();
                continue;
            }
        }
        auto f = decode_entry(s, spec);
        if (!f) return nullptr;
        list->places.push_back(std::move(f));
    }
    return list;
}

} // namespace nofs::frame

// A block no larger than its framing has an empty payload and is decoded from a fresh empty memory
// stream; otherwise open_payload supplies the bytes, and a null result from it fails the call.
std::unique_ptr<nofs::frame::field_list> nofs_frame::decode_fields(const nofs::frame::layout& l) {
    if (size < nofs::framing_size) return nullptr;
    // The block's own payload only, read once.
    std::unique_ptr<nofs::memstream> payload;
    if (size == nofs::framing_size)
        payload = std::make_unique<nofs::memstream>(1024);
    else
        payload = open_payload();
    if (!payload) return nullptr;
    return nofs::frame::decode_payload(*payload, l);
}
