// The affine layer: out frame = weight × in frame (+ bias), frame by frame.
#pragma once

#include "dnni/matrix.h"
#include "dnni/module.h"
#include "dnni/vector.h"

namespace dnni {

class layer_linear : public module {
public:
    // Without a weight it raises shape_error.
    void forward(frame_sequence& out, const frame_sequence& in) override;
    // True for a square weight: the product is formed before it is stored.
    bool is_inplace() const override;

    matrix* weight = nullptr; // value of a child; rows = output size
    vector* bias = nullptr;   // value of a child; optional
};

} // namespace dnni
