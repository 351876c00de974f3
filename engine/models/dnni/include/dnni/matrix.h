// A dense float matrix of some back end. Every arithmetic operation takes its
// output first and its right operand second; the output may be the receiver
// or the operand, and is reshaped to the result.
#pragma once

#include <cstdint>
#include <memory>

namespace dnni {

class backend;
class vector;

class matrix {
public:
    virtual ~matrix() = default;
    virtual std::unique_ptr<matrix> clone() const = 0;
    virtual int32_t rows() const = 0;
    virtual int32_t cols() const = 0;
    virtual float get(int32_t row, int32_t col) const = 0;
    virtual void set(int32_t row, int32_t col, float value) = 0;
    // out = this + rhs, element by element.
    virtual void add(matrix* out, matrix* rhs) = 0;
    // out = this × rhs; mul and matmul compute the same product.
    virtual void mul(matrix* out, matrix* rhs) = 0;
    virtual void matmul(matrix* out, matrix* rhs) = 0;
    // out = this × x.
    virtual void matvec(vector* out, vector* x) = 0;
    // out = out + this × rhs, through a zero-filled temporary.
    virtual void matmul_add(matrix* out, matrix* rhs);
    // out = out + this × x, through a zero-filled temporary.
    virtual void matvec_add(vector* out, vector* x);
    virtual backend* get_backend() const = 0;
};

} // namespace dnni
