// A dense float column vector of some back end. Operations take their output
// first; the output may be the receiver or the operand, and is resized to the
// result.
#pragma once

#include <cstdint>
#include <memory>

namespace dnni {

class backend;

class vector {
public:
    virtual ~vector() = default;
    virtual std::unique_ptr<vector> clone() const = 0;
    virtual int32_t size() const = 0;
    virtual float get(int32_t index) const = 0;
    virtual void set(int32_t index, float value) = 0;
    // out = this + rhs, element by element.
    virtual void add(vector* out, vector* rhs) = 0;
    // out[i] = this[i] × rhs[0]: this as an n × 1 column times rhs as 1 × 1.
    virtual void mul(vector* out, vector* rhs) = 0;
    // out[i] = this[i] when above 0, else +0.0 (NaN included).
    virtual void relu(vector* out) = 0;
    virtual void tanh(vector* out) = 0;
    // out[i] = 1 / (exp(-this[i]) + 1).
    virtual void sigmoid(vector* out) = 0;
    virtual backend* get_backend() const = 0;
};

} // namespace dnni
