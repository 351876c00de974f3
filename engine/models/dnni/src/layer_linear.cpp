/*
 * Dense layer: each input frame is multiplied by the weight, and the bias is added when present.
 * The output is resized to the input's frame count and the weight's row count.
 */
#include "dnni/layer_linear.h"

#include "dnni/backend.h"

namespace dnni {

void layer_linear::forward(frame_sequence& out, const frame_sequence& in) {
    if (weight == nullptr) throw shape_error("dnni: linear layer without a weight");
    const auto n = static_cast<int32_t>(in.frames.size());
    resize_frames(weight->get_backend(), out, n, weight->rows());
    for (int32_t i = 0; i < n; ++i) {
        vector* o = out.frames[static_cast<size_t>(i)].get();
        weight->matvec(o, in.frames[static_cast<size_t>(i)].get());
        if (bias != nullptr) bias->add(o, o);
    }
}

// Square weights keep frame sizes, so matvec, which works through a temporary, can overwrite its
// own input.
bool layer_linear::is_inplace() const {
    return weight != nullptr && weight->rows() == weight->cols();
}

} // namespace dnni
