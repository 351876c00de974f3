#include "dnni/backend_eigen.h"

#include "eigen_cast.h"
#include "eigen_limits.h"

namespace dnni {

using detail::as_eigen;

backend_eigen::vector_eigen::vector_eigen(int32_t size, bool zero_fill) {
    detail::check_vector_size(size);
    v_.resize(size);
    if (zero_fill) v_.setZero();
}

std::unique_ptr<vector> backend_eigen::vector_eigen::clone() const {
    auto copy = std::make_unique<vector_eigen>(size(), false);
    copy->v_ = v_;
    return copy;
}

int32_t backend_eigen::vector_eigen::size() const {
    return static_cast<int32_t>(v_.size());
}

float backend_eigen::vector_eigen::get(int32_t index) const {
    if (index < 0 || index >= v_.size()) throw shape_error("dnni: vector index out of range");
    return v_(index);
}

void backend_eigen::vector_eigen::set(int32_t index, float value) {
    if (index < 0 || index >= v_.size()) throw shape_error("dnni: vector index out of range");
    v_(index) = value;
}

void backend_eigen::vector_eigen::add(vector* out, vector* rhs) {
    vector_eigen* o = as_eigen(out);
    vector_eigen* r = as_eigen(rhs);
    if (r->v_.size() != v_.size()) throw shape_error("dnni: vector add of different sizes");
    o->v_ = v_ + r->v_;
}

void backend_eigen::vector_eigen::mul(vector* out, vector* rhs) {
    vector_eigen* o = as_eigen(out);
    vector_eigen* r = as_eigen(rhs);
    if (r->v_.size() < 1) throw shape_error("dnni: vector mul by an empty vector");
    // Only the first element of rhs takes part: this (n x 1) times rhs read
    // as 1 x 1. Formed in a temporary, then copied.
    const Eigen::VectorXf tmp = v_ * r->v_(0);
    o->v_ = tmp;
}

void backend_eigen::vector_eigen::relu(vector* out) {
    vector_eigen* o = as_eigen(out);
    if (o != this) o->v_ = v_;
    const Eigen::Index n = o->v_.size();
    float* d = o->v_.data();
    for (Eigen::Index i = 0; i < n; ++i)
        if (!(d[i] > 0.0f)) d[i] = 0.0f;
}

void backend_eigen::vector_eigen::tanh(vector* out) {
    vector_eigen* o = as_eigen(out);
    o->v_ = v_.array().tanh().matrix();
}

void backend_eigen::vector_eigen::sigmoid(vector* out) {
    vector_eigen* o = as_eigen(out);
    // One array expression: Eigen evaluates whole packets of four with its
    // vectorised exp and the remaining elements with the C library's expf.
    o->v_ = (1.0f / ((-1.0f * v_.array()).exp() + 1.0f)).matrix();
}

backend* backend_eigen::vector_eigen::get_backend() const {
    return backend_eigen::instance();
}

} // namespace dnni
