/*
 * Applies ReLU, tanh or sigmoid to every frame of a sequence. One shared helper sizes the output
 * from the first input frame, then asks each input vector to write its activation into the output
 * frame at the same position.
 */
#include "dnni/activations.h"

#include "dnni/backend.h"

namespace dnni {

namespace {

template <typename Apply>
void apply_per_frame(frame_sequence& out, const frame_sequence& in, Apply apply) {
    if (in.frames.empty()) {
        out.frames.clear();
        return;
    }
    const vector* first = in.frames.front().get();
    if (first == nullptr) throw shape_error("dnni: activation given a null frame");
    const auto n = static_cast<int32_t>(in.frames.size());
    // Every output frame takes the first frame's back end and size. When out is in, frames of that
    // size are kept as they are, so the activation runs in place.
    resize_frames(first->get_backend(), out, n, first->size());
    for (size_t i = 0; i < in.frames.size(); ++i) {
        vector* source = in.frames[i].get();
        if (source == nullptr) throw shape_error("dnni: activation given a null frame");
        apply(source, out.frames[i].get());
    }
}

} // namespace

void actv_relu::forward(frame_sequence& out, const frame_sequence& in) {
    apply_per_frame(out, in, [](vector* x, vector* o) { x->relu(o); });
}

void actv_tanh::forward(frame_sequence& out, const frame_sequence& in) {
    apply_per_frame(out, in, [](vector* x, vector* o) { x->tanh(o); });
}

void actv_sigmoid::forward(frame_sequence& out, const frame_sequence& in) {
    apply_per_frame(out, in, [](vector* x, vector* o) { x->sigmoid(o); });
}

} // namespace dnni
