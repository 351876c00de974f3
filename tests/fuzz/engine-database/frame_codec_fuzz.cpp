// Decodes arbitrary frame payloads under a layout taken from the input's first
// bytes; whatever decodes must re-encode and decode to a frame within one step.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/nofs_block.h"
#include "container/nofs_frame_codec.h"

namespace {

// Ranges the harness picks from; finite so that one step is a finite error.
const float ranges[][2] = {{-1.0f, 1.0f},   {0.0f, 255.0f},
                           {0.0f, 1000.0f}, {-3.14159265f, 3.14159265f},
                           {0.5f, 0.5f},    {-20.0f, 5.0f}};

// Largest error of one step of an entry, as approx_equal measures it.
float step_tolerance(const nofs::frame::field_spec& s) {
    const uint8_t f = s.flags;
    float steps = 0.0f;
    if (f & nofs::frame::flag_16bit) steps = 65535.0f;
    if (f & nofs::frame::flag_10bit) steps = 1023.0f;
    if (f & nofs::frame::flag_8bit) steps = 255.0f;
    if (steps == 0.0f) return 0.0f;
    const float width = (f & nofs::frame::flag_layout_range) ? std::fabs(s.max - s.min) : 1.0f;
    return 1.5f * std::fmax(width, 1.0f) / steps;
}

// Frames the encoder can reproduce: finite values, and values of entries with
// a layout range inside it. A damaged predictive block can decode to steps
// above the top step, which the encoder clamps; those frames are skipped.
bool reproducible(const nofs::frame::layout& layout, const nofs::frame::field_list& l) {
    for (size_t i = 0; i < l.places.size(); ++i) {
        const auto& spec = layout[i];
        const bool ranged = (spec.flags & nofs::frame::flag_layout_range) &&
                            (spec.flags & nofs::frame::flag_width_mask);
        auto inside = [&](float x) {
            return std::isfinite(x) && std::fabs(x) <= 1e18f &&
                   (!ranged || (x >= spec.min && x <= spec.max));
        };
        if (auto* v = dynamic_cast<const nofs::frame::float_field*>(l.places[i].get())) {
            for (float x : v->data)
                if (!inside(x)) return false;
        } else if (auto* s = dynamic_cast<const nofs::frame::fscalar_field*>(l.places[i].get())) {
            if (!inside(s->value)) return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Layout rule: a count byte (0..7 entries), then per entry kind, flags,
    // count and range index.
    const size_t entries = data[0] % 8;
    size_t at = 1;
    if (size < at + 4 * entries) return 0;
    nofs::frame::layout layout;
    for (size_t i = 0; i < entries; ++i, at += 4) {
        nofs::frame::field_spec s;
        s.kind = data[at];
        s.flags = data[at + 1];
        s.count = data[at + 2];
        const auto& r = ranges[data[at + 3] % (sizeof ranges / sizeof ranges[0])];
        if (s.flags & nofs::frame::flag_layout_range) {
            s.min = r[0];
            s.max = r[1];
        }
        layout.push_back(std::move(s));
    }

    // The rest is the payload of one frame block in a stream of its own.
    const size_t payload = size - at;
    std::vector<uint8_t> block(payload + 10);
    const auto total = static_cast<uint32_t>(block.size());
    for (int i = 0; i < 4; ++i)
        block[i] = static_cast<uint8_t>(total >> (8 * i));
    block[4] = 16;
    for (size_t i = 0; i < payload; ++i)
        block[6 + i] = data[at + i];
    for (int i = 0; i < 4; ++i)
        block[payload + 6 + i] = static_cast<uint8_t>(total >> (8 * i));
    nofs::memstream s(block.data(), block.size(), 0);
    auto loaded = nofs::load_block(s);
    auto* frame = dynamic_cast<nofs_frame*>(loaded.get());
    if (!frame) __builtin_trap();
    auto decoded = frame->decode_fields(layout);
    if (!decoded) return 0;
    if (decoded->size() != layout.size()) __builtin_trap();
    if (!reproducible(layout, *decoded)) return 0;

    auto encoded = nofs::frame::encode_fields(layout, *decoded);
    if (!encoded) __builtin_trap();
    encoded->seek(0);
    auto again = nofs::frame::decode_payload(*encoded, layout);
    if (!again) __builtin_trap();
    float tolerance = 0.0f;
    for (const auto& spec : layout)
        tolerance = std::fmax(tolerance, step_tolerance(spec));
    if (!decoded->approx_equal(*again, tolerance)) __builtin_trap();
    return 0;
}
