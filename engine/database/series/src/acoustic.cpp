/*
 * Implements acoustic frames, their plain block and its ranged view. A frame's values start with
 * voicing, f0 and Rd, then coef_count coefficients, and get_features, distance and lerp read or
 * change them by those positions. The block clamps every frame index into its frames, so slicing
 * and time resampling repeat the end frames instead of failing, and its results are new blocks of
 * cloned frames that keep the hop. from_values cuts flat values into frames, and from_bound_frames
 * collects the acoustic companions bound to vocal-structure frames. ranged_block clones a range of
 * a block and can move that range out as a block of its own.
 */
#include "series/acoustic.h"

#include "series/vocstruct.h"

#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>

namespace tovek::acoustic {

std::unique_ptr<timeseries::framebase> frame::clone() const {
    return std::make_unique<frame>(*this);
}

double frame::distance(const frame& other, float floor) const {
    if (values.size() != other.values.size()) throw timeseries::not_applicable_error();
    // Each value is first raised to floor, so levels below it count as equal: with floor -1, -5
    // against 0 gives (-1 - 0)^2 = 1.
    auto squared = [&](size_t i) {
        const float a = std::max(floor, values[i]);
        const float b = std::max(floor, other.values[i]);
        const float d = a - b;
        return static_cast<double>(d * d);
    };
    double sum = 0.0;
    if (coef_count <= 0) {
        for (size_t i = 0; i < values.size(); ++i) sum += squared(i);
        return sum / static_cast<double>(values.size());
    }
    // Only indices 3 up to 3 + coef_count are summed, and never past the last value; the three
    // leading values never enter this mean.
    const size_t end = std::min(values.size(), size_t{3} + static_cast<size_t>(coef_count));
    for (size_t i = 3; i < end; ++i) sum += squared(i);
    return sum / static_cast<double>(coef_count);
}

void frame::lerp(const frame& other, float w) {
    const size_t n = std::min(values.size(), other.values.size());
    for (size_t i = 0; i < n; ++i) values[i] = values[i] + (other.values[i] - values[i]) * w;
}

std::vector<float> frame::get_features(bool with_f0) const {
    std::vector<float> out;
    // f0 is values[1] and is left out when the frame has fewer than two values.
    if (with_f0 && values.size() > 1) out.push_back(values[1]);
    const size_t end =
        std::min(values.size(), size_t{3} + static_cast<size_t>(std::max(coef_count, 0)));
    for (size_t i = 3; i < end; ++i) out.push_back(values[i]);
    return out;
}

std::unique_ptr<timeseries> block::clone() const {
    auto out = std::make_unique<block>();
    out->hop = hop;
    out->frames = clone_entries();
    return out;
}

std::vector<float> block::flatten() const {
    std::vector<float> out;
    for (const auto& f : frames) {
        if (const auto* a = dynamic_cast<const frame*>(f.get()))
            out.insert(out.end(), a->values.begin(), a->values.end());
    }
    return out;
}

frame* block::get_frame(int32_t index) const {
    if (frames.empty()) return nullptr;
    // Clamps into the frame array: with 4 frames, index -3 reads frame 0 and index 10 reads frame
    // 3.
    const int32_t k = std::max(std::min(index, size() - 1), 0);
    return dynamic_cast<frame*>(frames[static_cast<size_t>(k)].get());
}

std::unique_ptr<timeseries> block::slice(int32_t first, int32_t last) const {
    auto out = std::make_unique<block>();
    out->hop = hop;
    const int32_t n = size();
    // An empty source or an empty range still gives a block with this block's hop.
    if (n == 0 || last <= first) return out;
    out->frames.reserve(static_cast<size_t>(static_cast<int64_t>(last) - first));
    for (int64_t i = first; i < last; ++i) {
        // Positions outside the frames repeat the end frames: slice(-2, 1) on 3 frames gives frame
        // 0 three times.
        const int32_t k = std::max(std::min(static_cast<int32_t>(i), n - 1), 0);
        const frame* f = get_frame(k);
        out->append_frame(f ? f->clone() : nullptr);
    }
    return out;
}

void block::append(const timeseries& other) {
    const auto* src = dynamic_cast<const block*>(&other);
    if (src == nullptr) throw timeseries::not_applicable_error();
    // Cloned first, so that appending a block to itself copies it once.
    auto copies = src->clone_entries();
    for (auto& f : copies) {
        // Null entries of the source are skipped, so the result holds no gaps.
        if (f) frames.push_back(std::move(f));
    }
}

double block::get_stored_duration(int32_t) const {
    // A plain block stores each frame once, so every stored frame stands for exactly one frame.
    return 1.0;
}

namespace {

// trunc(t / hop), saturated to the 32-bit range; a NaN quotient gives 0.
int32_t frame_at(double t, double hop) {
    const double q = t / hop;
    if (std::isnan(q)) return 0;
    return dsp_trunc_i32(std::clamp(q, -2147483648.0, 2147483647.0));
}

} // namespace

std::unique_ptr<block> block::slice_time(double start, double end) const {
    auto s = slice(frame_at(start, hop), frame_at(end, hop));
    return owned_as<block>(std::move(s));
}

std::unique_ptr<block> block::resample(std::vector<float> times) const {
    auto out = std::make_unique<block>();
    out->hop = hop;
    const int32_t n = size();
    if (n == 0) return out;
    out->frames.reserve(times.size());
    for (float t : times) {
        double x = static_cast<double>(t) / hop;
        // Outside [-1, n] every time gives the same frame and weight as the
        // nearest end; a NaN time counts as 0.
        if (std::isnan(x)) x = 0.0;
        // Worked case, hop 0.005 and 4 frames: t = 0.0125 gives x = 2.5, k = 2, w = 0.5, halfway
        // from frame 2 to 3; t = 1.0 clamps x to 4, k is held at n - 2 = 2 and w clamps to 1,
        // giving frame 3.
        x = std::clamp(x, -1.0, static_cast<double>(n));
        int32_t k = dsp_trunc_i32(x);
        k = std::max(k, 0);
        // Keeps k + 1 inside the frames; with a single frame k becomes -1, both reads clamp to
        // frame 0 and the copy is unchanged.
        k = std::min(k, n - 2);
        double w = x - k;
        w = std::min(w, 1.0);
        w = std::max(w, 0.0);
        const frame* a = get_frame(k);
        const frame* g = get_frame(k + 1);
        if (a == nullptr) {
            out->append_frame(nullptr);
            continue;
        }
        auto c = std::make_unique<frame>(*a);
        if (g != nullptr) {
            const size_t m = std::min(c->values.size(), g->values.size());
            for (size_t j = 0; j < m; ++j) {
                const float d = g->values[j] - c->values[j];
                c->values[j] = static_cast<float>(static_cast<double>(c->values[j]) +
                                                  static_cast<double>(d) * w);
            }
        }
        out->append_frame(std::move(c));
    }
    return out;
}

void block::from_values(std::vector<float> values, int32_t frame_size, double frame_hop) {
    hop = frame_hop;
    // A frame size below 1 only sets the hop and adds no frames.
    if (frame_size < 1) return;
    const size_t step = static_cast<size_t>(frame_size);
    // Leftover values are dropped: 10 values at frame size 4 give 2 frames.
    const size_t count = values.size() / step;
    frames.reserve(frames.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const auto from = values.begin() + static_cast<ptrdiff_t>(i * step);
        append_frame(
            std::make_unique<frame>(std::vector<float>(from, from + static_cast<ptrdiff_t>(step))));
    }
}

void block::from_values(std::vector<float> values, int32_t frame_size, double frame_hop,
                        int32_t coefs, int32_t tails) {
    const size_t before = frames.size();
    from_values(std::move(values), frame_size, frame_hop);
    for (size_t i = before; i < frames.size(); ++i) {
        // Every entry from before onward was made by the call above as an acoustic frame.
        auto* f = static_cast<frame*>(frames[i].get());
        f->coef_count = coefs;
        f->tail_count = tails;
    }
}

std::unique_ptr<block> block::from_bound_frames(const timeseries& source) {
    auto out = std::make_unique<block>();
    out->hop = source.hop;
    const int32_t n = source.size();
    for (int32_t i = 0; i < n; ++i) {
        const auto* v = dynamic_cast<const vocstruct::frame*>(source.get_frame(i));
        const auto* a = v ? dynamic_cast<const frame*>(v->bound.get()) : nullptr;
        // A position without an acoustic companion still gets an entry (null), so the indices
        // match the source.
        out->append_frame(a ? a->clone() : nullptr);
    }
    return out;
}

std::unique_ptr<timeseries> ranged_block::clone() const {
    return std::make_unique<ranged_block>(*this, first, last);
}

std::unique_ptr<block> ranged_block::release_block() {
    auto out = std::make_unique<block>();
    out->hop = hop;
    // A view with a negative first holds no frames and releases an empty block.
    if (first < 0) return out;
    for (int32_t i = first; i < last; ++i)
        out->frames.push_back(std::move(frames[static_cast<size_t>(i)]));
    return out;
}

} // namespace tovek::acoustic
