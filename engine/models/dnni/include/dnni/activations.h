// The element-wise activations. They work in place; given no frames they
// shape their output to no frames and leave its flag alone.
#pragma once

#include "dnni/module.h"

namespace dnni {

class actv_relu : public module {
public:
    void forward(frame_sequence& out, const frame_sequence& in) override;
    bool is_inplace() const override { return true; }
};

class actv_tanh : public module {
public:
    void forward(frame_sequence& out, const frame_sequence& in) override;
    bool is_inplace() const override { return true; }
};

class actv_sigmoid : public module {
public:
    void forward(frame_sequence& out, const frame_sequence& in) override;
    bool is_inplace() const override { return true; }
};

} // namespace dnni
