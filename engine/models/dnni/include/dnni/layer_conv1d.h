// A streaming 1-D convolution: dilated, strided, over a queue of the input
// frames it has seen. It emits one frame per full window, drops `rate` frames
// per output frame and keeps the rest for the next call, so that a stream
// gives the same frames however it is cut into chunks. At reset and at the
// end of a stream it queues `padding` zero frames.
#pragma once

#include "dnni/matrix.h"
#include "dnni/module.h"
#include "dnni/vector.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace dnni {

class layer_conv1d : public module {
public:
    // forward and reset raise shape_error, before they touch the queue, when
    // the layer breaks its invariants: kernel_size matrices of one shape (at
    // least one), kernel_size >= 1, dilation >= 0, rate >= 1.
    void forward(frame_sequence& out, const frame_sequence& in) override;
    int32_t context_length() const override;
    int32_t rate_num() const override;
    void reset() override;
    bool is_inplace() const override;

    int32_t kernel_size = 1;
    int32_t rate = 1;
    int32_t padding = 0;
    int32_t dilation = 1;
    int32_t reserved_setting = 1;               // kept from the model file, read by nothing
    std::deque<std::unique_ptr<vector>> frames; // newest at the front
    std::vector<matrix*> weights;               // one per tap, values of children
    vector* bias = nullptr;                     // value of a child; optional

private:
    void check() const;
    void push_zero_frames();
};

} // namespace dnni
