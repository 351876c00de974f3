// Small builders and comparisons shared by the network-inference tests.
#pragma once

#include "dnni/backend_eigen.h"
#include "dnni/comp_matrix.h"
#include "dnni/comp_vector.h"
#include "dnni/frame_sequence.h"
#include "dnni/layer_conv1d.h"
#include "dnni/layer_linear.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace dnni_test {

// Every builder below takes its objects from this one Eigen back end, so operands made here share
// a back end; the foreign_* classes at the end return nullptr from get_backend so that they differ
// from it.
inline dnni::backend& be() {
    return *dnni::backend_eigen::instance();
}

// Expects at least rows * cols values in row order: element (r, c) comes from index r * cols + c,
// so a 2 x 3 matrix built from {1, 2, 3, 4, 5, 6} holds 4 at (1, 0).
inline std::unique_ptr<dnni::matrix> make_matrix(int32_t rows, int32_t cols,
                                                 const std::vector<float>& row_major) {
    auto m = be().create_matrix(rows, cols, false);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            m->set(r, c, row_major[static_cast<size_t>(r * cols + c)]);
    return m;
}

// Builds a vector of values.size() elements from the shared back end and copies the values in by
// index.
inline std::unique_ptr<dnni::vector> make_vector(const std::vector<float>& values) {
    auto v = be().create_vector(static_cast<int32_t>(values.size()), false);
    for (size_t i = 0; i < values.size(); ++i) v->set(static_cast<int32_t>(i), values[i]);
    return v;
}

// rows x cols with element (r, c) = seed-dependent small values, exact in float.
inline std::unique_ptr<dnni::matrix> pattern_matrix(int32_t rows, int32_t cols, int32_t seed) {
    std::vector<float> v;
    // Each value is ((i + 1) * (seed + 3)) % 7 - 3, a whole number from -3 to 3 for a non-negative
    // seed, times 0.25, so sums of a few products stay exact in float. Seed 1 gives 0.25 at i = 0
    // (4 % 7 - 3 = 1) and -0.5 at i = 1 (8 % 7 - 3 = -2).
    for (int32_t i = 0; i < rows * cols; ++i)
        v.push_back(static_cast<float>(((i + 1) * (seed + 3)) % 7 - 3) * 0.25f);
    return make_matrix(rows, cols, v);
}

// Only the diagonal is written; every other element is left as create_matrix makes it when its
// third argument is true. summing_conv uses these matrices as taps.
inline std::unique_ptr<dnni::matrix> identity(int32_t n) {
    auto m = be().create_matrix(n, n, true);
    for (int32_t i = 0; i < n; ++i) m->set(i, i, 1.0f);
    return m;
}

inline std::vector<float> contents(const dnni::vector& v) {
    std::vector<float> out;
    for (int32_t i = 0; i < v.size(); ++i) out.push_back(v.get(i));
    return out;
}

// Flattens row by row, the order make_matrix reads, so contents(*make_matrix(r, c, v)) gives back
// v.
inline std::vector<float> contents(const dnni::matrix& m) {
    std::vector<float> out;
    for (int32_t r = 0; r < m.rows(); ++r)
        for (int32_t c = 0; c < m.cols(); ++c) out.push_back(m.get(r, c));
    return out;
}

// One list per frame, in sequence order; the end_of_stream flag is not part of the result.
inline std::vector<std::vector<float>> contents(const dnni::frame_sequence& s) {
    std::vector<std::vector<float>> out;
    for (const auto& f : s.frames) out.push_back(contents(*f));
    return out;
}

inline dnni::frame_sequence make_sequence(const std::vector<std::vector<float>>& frames,
                                          bool end_of_stream) {
    dnni::frame_sequence s;
    for (const auto& f : frames) s.frames.push_back(make_vector(f));
    s.end_of_stream = end_of_stream;
    return s;
}

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN equal a NaN of the same bits, which
// operator== on floats does not allow.
inline uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

inline void expect_bits_eq(const std::vector<float>& got, const std::vector<float>& want) {
    // ASSERT_EQ returns from this function on a size mismatch, so the loop never indexes past the
    // shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(bits(got[i]), bits(want[i]))
            << "element " << i << ": " << got[i] << " vs " << want[i];
}

inline void expect_bits_eq(const std::vector<std::vector<float>>& got,
                           const std::vector<std::vector<float>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Labels each failure inside with its frame index; a size mismatch in one frame ends only
        // that frame's check.
        SCOPED_TRACE("frame " + std::to_string(i));
        expect_bits_eq(got[i], want[i]);
    }
}

// A linear layer that owns its weight and bias as children, wired as the
// loader wires them.
inline std::unique_ptr<dnni::layer_linear> make_linear(std::unique_ptr<dnni::matrix> w,
                                                       std::unique_ptr<dnni::vector> b) {
    // The comp_matrix child owns the weight, and layer->weight is a raw pointer to it taken before
    // the child moves into children. Moving the unique_ptr keeps the pointee in place, so the
    // pointer stays good while the layer lives. The weight is always child 0, and the bias is
    // child 1 when given.
    auto layer = std::make_unique<dnni::layer_linear>();
    auto wc = std::make_unique<dnni::comp_matrix>(std::move(w));
    layer->weight = wc->value.get();
    layer->children.push_back(std::move(wc));
    if (b != nullptr) {
        auto bc = std::make_unique<dnni::comp_vector>(std::move(b));
        layer->bias = bc->value.get();
        layer->children.push_back(std::move(bc));
    }
    return layer;
}

// The weight is out x in, and bias element i is 0.5 * (i - seed % 3); seed 1 with out 4 gives
// -0.5, 0, 0.5, 1.
inline std::unique_ptr<dnni::layer_linear> make_linear(int32_t in, int32_t out, int32_t seed) {
    std::vector<float> b;
    for (int32_t i = 0; i < out; ++i) b.push_back(0.5f * static_cast<float>(i - seed % 3));
    return make_linear(pattern_matrix(out, in, seed), make_vector(b));
}

// Brace order is kernel_size, dilation, rate, padding, so {3, 1, 2, 0} means kernel 3, dilation 1,
// rate 2 and no padding.
struct conv_settings {
    int32_t kernel_size;
    int32_t dilation;
    int32_t rate;
    int32_t padding;
};

// A convolution over frames of `in` elements with one owned matrix per tap,
// reset as the loader leaves it.
inline std::unique_ptr<dnni::layer_conv1d>
make_conv(conv_settings s, std::vector<std::unique_ptr<dnni::matrix>> taps,
          std::unique_ptr<dnni::vector> bias = nullptr) {
    auto layer = std::make_unique<dnni::layer_conv1d>();
    layer->kernel_size = s.kernel_size;
    layer->dilation = s.dilation;
    layer->rate = s.rate;
    layer->padding = s.padding;
    // Taps keep the order in which they are passed, tap 0 first; each is owned by a child and
    // reached through weights.
    for (auto& t : taps) {
        auto c = std::make_unique<dnni::comp_matrix>(std::move(t));
        layer->weights.push_back(c->value.get());
        layer->children.push_back(std::move(c));
    }
    if (bias != nullptr) {
        auto c = std::make_unique<dnni::comp_vector>(std::move(bias));
        layer->bias = c->value.get();
        layer->children.push_back(std::move(c));
    }
    // reset runs last because it works on the wired taps and bias: it throws shape_error on a
    // broken layer, and with padding 1 it leaves one zero frame in the queue.
    layer->reset();
    return layer;
}

// Every tap the identity: each output frame is the sum of its window.
inline std::unique_ptr<dnni::layer_conv1d> summing_conv(conv_settings s, int32_t width) {
    std::vector<std::unique_ptr<dnni::matrix>> taps;
    // kernel_size taps, each a width x width identity, and no bias.
    for (int32_t i = 0; i < s.kernel_size; ++i) taps.push_back(identity(width));
    return make_conv(s, std::move(taps));
}

// Taps of their own values, rows x cols.
inline std::unique_ptr<dnni::layer_conv1d> pattern_conv(conv_settings s, int32_t rows, int32_t cols,
                                                        int32_t seed) {
    std::vector<std::unique_ptr<dnni::matrix>> taps;
    // Tap i uses seed + i, so the taps differ from each other; bias element i is 0.125 * (i + 1),
    // giving 0.125, 0.25, 0.375 for three rows.
    for (int32_t i = 0; i < s.kernel_size; ++i)
        taps.push_back(pattern_matrix(rows, cols, seed + i));
    std::vector<float> b;
    for (int32_t i = 0; i < rows; ++i) b.push_back(0.125f * static_cast<float>(i + 1));
    return make_conv(s, std::move(taps), make_vector(b));
}

// A second back end, to check that foreign operands are refused.
class foreign_vector : public dnni::vector {
public:
    // Fixed answers: size 3, every element 1, mutators that do nothing, and a null back end that
    // matches no object made by be().
    std::unique_ptr<dnni::vector> clone() const override {
        return std::make_unique<foreign_vector>();
    }
    int32_t size() const override { return 3; }
    float get(int32_t) const override { return 1.0f; }
    void set(int32_t, float) override {}
    void add(dnni::vector*, dnni::vector*) override {}
    void mul(dnni::vector*, dnni::vector*) override {}
    void relu(dnni::vector*) override {}
    void tanh(dnni::vector*) override {}
    void sigmoid(dnni::vector*) override {}
    dnni::backend* get_backend() const override { return nullptr; }
};

// Reports 2 x 3 with every element 1; its operations do nothing and its back end is null.
// counted_matrix in the module tests derives from it.
class foreign_matrix : public dnni::matrix {
public:
    std::unique_ptr<dnni::matrix> clone() const override {
        return std::make_unique<foreign_matrix>();
    }
    int32_t rows() const override { return 2; }
    int32_t cols() const override { return 3; }
    float get(int32_t, int32_t) const override { return 1.0f; }
    void set(int32_t, int32_t, float) override {}
    void add(dnni::matrix*, dnni::matrix*) override {}
    void mul(dnni::matrix*, dnni::matrix*) override {}
    void matmul(dnni::matrix*, dnni::matrix*) override {}
    void matvec(dnni::vector*, dnni::vector*) override {}
    dnni::backend* get_backend() const override { return nullptr; }
};

} // namespace dnni_test
