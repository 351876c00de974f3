/*
 * Streaming one-dimensional convolution. Input frames are queued newest at the front, and each
 * output is the sum of one weight matrix times one queued frame per tap, plus the bias. After each
 * output the oldest rate frames are dropped. The queue survives between calls, so a call yields
 * only as many outputs as its frames allow and the rest carry over. reset and end of stream queue
 * padding zero frames.
 */
#include "dnni/layer_conv1d.h"

#include "dnni/backend.h"
#include "wrap_int32.h"

namespace dnni {

void layer_conv1d::check() const {
    if (kernel_size < 1 || dilation < 0 || rate < 1)
        throw shape_error("dnni: convolution settings out of range");
    if (weights.empty() || weights.size() != static_cast<size_t>(kernel_size))
        throw shape_error("dnni: convolution without one matrix per tap");
    for (const matrix* w : weights) {
        if (w == nullptr) throw shape_error("dnni: convolution with a missing matrix");
        if (w->rows() != weights.front()->rows() || w->cols() != weights.front()->cols())
            throw shape_error("dnni: convolution matrices of different shapes");
    }
}

// Frames go to the front, the newest side. At reset they act as leading context, and at end of
// stream as trailing zeros that flush the last outputs.
void layer_conv1d::push_zero_frames() {
    const matrix* w0 = weights.front();
    for (int32_t i = 0; i < padding; ++i)
        frames.push_front(w0->get_backend()->create_vector(w0->cols(), true));
}

void layer_conv1d::forward(frame_sequence& out, const frame_sequence& in) {
    check();
    for (const auto& f : in.frames)
        if (f == nullptr) throw shape_error("dnni: convolution given a null frame");
    const bool flagged = in.end_of_stream;
    // The input is copied first, so out may be in.
    for (const auto& f : in.frames) frames.push_front(f->clone());
    if (flagged) {
        push_zero_frames();
        out.end_of_stream = true;
    }

    matrix* w0 = weights.front();
    // An output needs more than context frames queued. With kernel 3, dilation 1 and rate 1, four
    // queued frames give taps at positions 3, 2, 1 and then 2, 1, 0, leaving two frames for the
    // next call.
    const int64_t context = (int64_t{kernel_size} - 1) * dilation;
    const auto taps = static_cast<int64_t>(weights.size());
    size_t a = 0;
    while (context < static_cast<int64_t>(frames.size())) {
        const auto queued = static_cast<int64_t>(frames.size());
        if (out.frames.size() == a)
            out.frames.push_back(w0->get_backend()->create_vector(w0->rows(), false));
        else if (out.frames[a] == nullptr || out.frames[a]->size() != w0->rows())
            out.frames[a] = w0->get_backend()->create_vector(w0->rows(), false);
        vector* o = out.frames[a].get();

        // Tap i reads position dilation × (W − 1 − i) + base − 1; with W equal
        // to kernel_size that is queued − 1 − dilation × i, within the queue.
        const int64_t base = queued - context;
        for (int64_t i = 0; i < taps; ++i) {
            const int64_t position = int64_t{dilation} * (taps - 1 - i) + base - 1;
            vector* tap = frames[static_cast<size_t>(position)].get();
            // Tap 0 reads the oldest frame of the window and sets o; later taps add into it.
            if (i == 0)
                w0->matvec(o, tap);
            else
                weights[static_cast<size_t>(i)]->matvec_add(o, tap);
        }
        if (bias != nullptr) bias->add(o, o);

        // A rate beyond the queue drops only what is there, which ends the loop.
        for (int32_t r = 0; r < rate && !frames.empty(); ++r) frames.pop_back();
        ++a;
    }
    while (out.frames.size() > a) out.frames.pop_back();
}

int32_t layer_conv1d::context_length() const {
    return detail::wrap_int32((int64_t{kernel_size} - 1) * dilation);
}

int32_t layer_conv1d::rate_num() const {
    return rate;
}

// Swapping with an empty deque frees every queued frame before the zero padding is queued again.
void layer_conv1d::reset() {
    check();
    std::deque<std::unique_ptr<vector>>().swap(frames);
    push_zero_frames();
}

// A square first tap keeps the frame size, so a chain may let this layer write into the buffer it
// reads.
bool layer_conv1d::is_inplace() const {
    return !weights.empty() && weights.front() != nullptr &&
           weights.front()->rows() == weights.front()->cols();
}

} // namespace dnni
