/*
 * Min-max scaling of features into a target range, its exact inverse and the per-feature scale
 * factor. check runs first in each of them, so missing or ill-sized vectors are reported before
 * any frame is touched. Only the first minimum->size() features of each frame are used.
 */
#include "dnni/maxmin_normalizer.h"

#include "dnni/backend.h"

namespace dnni {

void maxmin_normalizer::check() const {
    if (minimum == nullptr || maximum == nullptr || target_range == nullptr)
        throw shape_error("dnni: normaliser without its three vectors");
    if (maximum->size() < minimum->size())
        throw shape_error("dnni: normaliser maximum shorter than its minimum");
    if (target_range->size() != 2)
        throw shape_error("dnni: normaliser target range of other than two elements");
}

void maxmin_normalizer::normalize(frame_sequence& out, const frame_sequence& in, bool clamp) const {
    check();
    // Frames shorter than the minimum make get throw. Any extra maximum elements are never read.
    const int32_t n = minimum->size();
    const float lo = target_range->get(0);
    const float hi = target_range->get(1);
    const auto count = static_cast<int32_t>(in.frames.size());
    resize_frames(minimum->get_backend(), out, count, n);
    for (size_t i = 0; i < in.frames.size(); ++i) {
        const vector* x_frame = in.frames[i].get();
        if (x_frame == nullptr) throw shape_error("dnni: normaliser given a null frame");
        vector* o = out.frames[i].get();
        for (int32_t j = 0; j < n; ++j) {
            const float x = x_frame->get(j);
            const float mn = minimum->get(j);
            const float mx = maximum->get(j);
            // With min 0, max 10 and range −1 to 1, x = 5 gives 0.5 × 2 − 1 = 0. With clamping, x
            // = 15 gives 2, which becomes 1.
            float u = ((x - mn) / (mx - mn)) * (hi - lo) + lo;
            if (clamp) {
                // A comparison with NaN yields the bound, so NaN becomes hi.
                u = u < hi ? u : hi;
                u = u > lo ? u : lo;
            }
            o->set(j, u);
        }
    }
}

// The factor by which normalize stretches feature j: with the numbers above, 2 / 10 = 0.2.
float maxmin_normalizer::scale(int32_t j) const {
    check();
    const float lo = target_range->get(0);
    const float hi = target_range->get(1);
    return (hi - lo) / (maximum->get(j) - minimum->get(j));
}

void maxmin_normalizer::inverse(frame_sequence& out, const frame_sequence& in) const {
    check();
    const int32_t n = minimum->size();
    const float lo = target_range->get(0);
    const float hi = target_range->get(1);
    const auto count = static_cast<int32_t>(in.frames.size());
    resize_frames(minimum->get_backend(), out, count, n);
    for (size_t i = 0; i < in.frames.size(); ++i) {
        const vector* y_frame = in.frames[i].get();
        if (y_frame == nullptr) throw shape_error("dnni: normaliser given a null frame");
        vector* o = out.frames[i].get();
        for (int32_t j = 0; j < n; ++j) {
            const float y = y_frame->get(j);
            const float mn = minimum->get(j);
            const float mx = maximum->get(j);
            // Undoes normalize: y = 0 gives 0 + (1 × 10) / 2 = 5.
            o->set(j, mn + ((y - lo) * (mx - mn)) / (hi - lo));
        }
    }
}

} // namespace dnni
