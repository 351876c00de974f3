// A chain of modules run in list order. Intermediate results go to buffers
// that are created on demand and kept between calls; a child that works in
// place writes into the buffer it reads.
//
// A buffer's end_of_stream is taken from the chain's input once, when the
// buffer is created; afterwards only a convolution writing into it sets it.
// So when a stream is fed in chunks, a layer that cannot work in place in
// front of a convolution does not pass the end of the stream on to it. The
// network is run as one flagged call per stream after reset, where every
// buffer is created flagged.
#pragma once

#include "dnni/module.h"

#include <vector>

namespace dnni {

class sequential : public module {
public:
    // Every child must be a module; otherwise shape_error, and no child runs.
    void forward(frame_sequence& out, const frame_sequence& in) override;
    int32_t context_length() const override;
    int32_t rate_num() const override;
    int32_t rate_den() const override;
    // Resets the children, then drops the buffers.
    void reset() override;

    std::vector<frame_sequence> buffers;
};

} // namespace dnni
