/*
 * Checks dilated_conv_layer: init_shape appending zeroed taps, load_blob reading one section all
 * or nothing, the reversed flag's tap order, step's output from the current frame and the frame
 * dilation steps back, copying, and frame-length checks. Test data are small integers, so every
 * float product and sum is exact and EXPECT_EQ can compare results directly. prior_layer gives a
 * loaded layer with one nonzero history frame. That is the baseline which failed loads and failed
 * steps must leave untouched.
 */
#include "models/dilated_conv_layer.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"

namespace {

using tovek::dilated_conv_layer;
using tovek::fixtures::blob_writer;

// Values cycle through the integers -5..5, and the seed shifts the cycle, so the four tensors of a
// section differ. For example, i = 0 and seed = 1 gives 7 % 11 - 5 = 2.
std::vector<float> integer_values(std::size_t count, int seed) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<float>((static_cast<int>(i) * 5 + seed * 7) % 11 - 5);
    return v;
}

// Frame t, element j is (2t + 3j) % 5 - 2, an integer in -2..2, so consecutive frames differ and a
// wrong tap shows up in the result.
std::vector<Eigen::VectorXf> integer_frames(int count, Eigen::Index m) {
    std::vector<Eigen::VectorXf> frames;
    for (int t = 0; t < count; ++t) {
        Eigen::VectorXf f(m);
        for (Eigen::Index j = 0; j < m; ++j) f[j] = static_cast<float>((t * 2 + j * 3) % 5 - 2);
        frames.push_back(f);
    }
    return frames;
}

// Eigen::Map is column-major by default, so the flat list is read column by column into an n x m
// matrix; v must hold at least n * m floats.
Eigen::MatrixXf as_matrix(const std::vector<float>& v, Eigen::Index n, Eigen::Index m) {
    return Eigen::Map<const Eigen::MatrixXf>(v.data(), n, m);
}

Eigen::VectorXf as_vector(const std::vector<float>& v) {
    return Eigen::Map<const Eigen::VectorXf>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// Holds the header numbers and both weight/bias pairs of one section, so a test can build the blob
// and also compute the expected tensors from the same data.
struct section {
    int n, m, d;
    std::vector<float> w0, b0, w1, b1;
    blob_writer blob(bool older_first = false) const {
        return blob_writer().dilated_section(n, m, d, w0, b0, w1, b1, older_first);
    }
};

// Biases are either n values per tap or empty, the two counts load_blob accepts.
section make_section(int n, int m, int d, bool with_bias) {
    const auto nm = static_cast<std::size_t>(n * m);
    return {n,
            m,
            d,
            integer_values(nm, 1),
            with_bias ? integer_values(static_cast<std::size_t>(n), 2) : std::vector<float>{},
            integer_values(nm, 3),
            with_bias ? integer_values(static_cast<std::size_t>(n), 4) : std::vector<float>{}};
}

// init_shape always adds two out x in zero matrices. It adds two biases only for a positive bias
// size, and as many zero history frames as a non-negative dilation. A negative bias size or
// dilation adds nothing of that kind.
TEST(DilatedConvLayer, InitShapeOnlyAppends) {
    struct shape_case {
        std::int32_t in, out, dilation, bias_size;
        std::size_t want_biases, want_history;
    };
    // Fields are in, out, dilation, bias size, expected biases, expected history frames.
    const std::vector<shape_case> cases = {
        {3, 2, 2, 2, 2, 2}, {3, 2, 0, 0, 0, 0}, {3, 2, 1, -1, 0, 1}, {1, 4, -3, 4, 2, 0}};
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.dilation);
        dilated_conv_layer layer;
        EXPECT_FALSE(layer.reversed);
        layer.init_shape(c.in, c.out, c.dilation, c.bias_size);
        EXPECT_EQ(layer.weights.size(), 2u);
        EXPECT_EQ(layer.biases.size(), c.want_biases);
        EXPECT_EQ(layer.history.size(), c.want_history);
        // A second call appends to what the first left rather than replacing it, so every count
        // doubles.
        layer.init_shape(c.in, c.out, c.dilation, c.bias_size);
        EXPECT_EQ(layer.weights.size(), 4u);
        EXPECT_EQ(layer.biases.size(), 2 * c.want_biases);
        EXPECT_EQ(layer.history.size(), 2 * c.want_history);
        for (const Eigen::MatrixXf& w : layer.weights)
            EXPECT_EQ(w, Eigen::MatrixXf::Zero(c.out, c.in));
        for (const Eigen::VectorXf& f : layer.history) EXPECT_EQ(f, Eigen::VectorXf::Zero(c.in));
    }
    dilated_conv_layer layer;
    // A negative input size is refused rather than treated like the other negative arguments.
    EXPECT_THROW(layer.init_shape(-1, 2, 1, 0), std::invalid_argument);
}

// Steps once with 3 so the single history frame is nonzero; a load that reset history, or a
// partial load, would then differ from a fresh prior_layer().
dilated_conv_layer prior_layer() {
    dilated_conv_layer layer;
    const std::vector<float> blob = make_section(1, 1, 1, true).blob().floats();
    layer.load_blob(blob.data(), blob.data() + blob.size());
    Eigen::VectorXf x(1);
    x << 3.0f;
    layer.step(x);
    return layer;
}

void expect_same_layer(const dilated_conv_layer& a, const dilated_conv_layer& b) {
    ASSERT_EQ(a.weights.size(), b.weights.size());
    for (std::size_t k = 0; k < a.weights.size(); ++k) EXPECT_EQ(a.weights[k], b.weights[k]);
    ASSERT_EQ(a.biases.size(), b.biases.size());
    for (std::size_t k = 0; k < a.biases.size(); ++k) EXPECT_EQ(a.biases[k], b.biases[k]);
    ASSERT_EQ(a.history.size(), b.history.size());
    for (std::size_t k = 0; k < a.history.size(); ++k) EXPECT_EQ(a.history[k], b.history[k]);
}

// The blob begins with four header floats: output size, input size, dilation and bias count. Two
// weight/bias pairs follow. The returned pointer marks how far the load got: 4 + 2 * (6 + 2) = 20
// for the full 2x3 section, 4 when only the header passed, and 0 when even the header is
// incomplete.
TEST(DilatedConvLayer, SectionPositionsAndAllOrNothingLoads) {
    const float nan_value = std::numeric_limits<float>::quiet_NaN();
    const section with_bias = make_section(2, 3, 2, true);
    const section no_bias = make_section(2, 3, 1, false);
    struct section_case {
        std::string name;
        std::vector<float> blob;
        std::ptrdiff_t consumed;
        const section* loads; // null: the layer stays as it was
    };
    const std::vector<section_case> cases = {
        {"complete", with_bias.blob().floats(), 4 + 2 * (6 + 2), &with_bias},
        {"without biases", no_bias.blob().value(9).floats(), 4 + 2 * 6, &no_bias},
        {"one float short", with_bias.blob().prefix(19), 4, nullptr},
        {"only the first pair", with_bias.blob().prefix(12), 4, nullptr},
        {"three floats", with_bias.blob().prefix(3), 0, nullptr},
        {"bias count neither zero nor n",
         blob_writer().count(2).count(1).count(1).count(3).values(integer_values(10, 1)).floats(),
         4, nullptr},
        {"negative bias count",
         blob_writer().count(2).count(1).count(1).count(-1).values(integer_values(4, 1)).floats(),
         4, nullptr},
        {"negative dilation",
         blob_writer().count(1).count(1).count(-1).count(0).values({1, 2}).floats(), 4, nullptr},
        {"NaN output size",
         blob_writer().value(nan_value).count(1).count(1).count(0).values({1, 2}).floats(), 4,
         nullptr},
        {"huge dilation",
         blob_writer().count(1).count(1).count(100000000).count(0).values({1, 2}).floats(), 4,
         nullptr},
        {"huge matrices",
         blob_writer().count(40000).count(40000).count(1).count(0).values({1, 2}).floats(), 4,
         nullptr},
    };
    for (const section_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a layer that already holds weights and history, so a rejected blob
        // shows whether anything was overwritten.
        dilated_conv_layer layer = prior_layer();
        const float* at = layer.load_blob(c.blob.data(), c.blob.data() + c.blob.size());
        EXPECT_EQ(at - c.blob.data(), c.consumed);
        if (!c.loads) {
            expect_same_layer(layer, prior_layer());
            continue;
        }
        const section& s = *c.loads;
        // A successful load replaces the prior pair instead of appending to it, unlike init_shape.
        ASSERT_EQ(layer.weights.size(), 2u);
        EXPECT_EQ(layer.weights[0], as_matrix(s.w0, s.n, s.m));
        EXPECT_EQ(layer.weights[1], as_matrix(s.w1, s.n, s.m));
        if (s.b0.empty()) {
            EXPECT_TRUE(layer.biases.empty());
        } else {
            ASSERT_EQ(layer.biases.size(), 2u);
            EXPECT_EQ(layer.biases[0], as_vector(s.b0));
            EXPECT_EQ(layer.biases[1], as_vector(s.b1));
        }
        // History is rebuilt as d zero frames of the new input size, discarding the nonzero frame
        // from prior_layer.
        ASSERT_EQ(layer.history.size(), static_cast<std::size_t>(s.d));
        for (const Eigen::VectorXf& f : layer.history) EXPECT_EQ(f, Eigen::VectorXf::Zero(s.m));
    }
}

TEST(DilatedConvLayer, ReversedReadsTheOlderTapFirst) {
    const section s = make_section(2, 2, 1, true);
    const std::vector<float> as_stored = s.blob().floats();
    const std::vector<float> older_first = s.blob(true).floats();
    dilated_conv_layer plain, reversed;
    reversed.reversed = true;
    plain.load_blob(as_stored.data(), as_stored.data() + as_stored.size());
    reversed.load_blob(as_stored.data(), as_stored.data() + as_stored.size());
    // With reversed set, the first stored pair lands at index 1 and the second at index 0.
    EXPECT_EQ(plain.weights[0], reversed.weights[1]);
    EXPECT_EQ(plain.weights[1], reversed.weights[0]);
    EXPECT_EQ(plain.biases[0], reversed.biases[1]);
    EXPECT_EQ(plain.biases[1], reversed.biases[0]);
    // Written older tap first, a reversed layer reads the same taps back.
    dilated_conv_layer again;
    again.reversed = true;
    again.load_blob(older_first.data(), older_first.data() + older_first.size());
    EXPECT_EQ(again.weights[0], plain.weights[0]);
    EXPECT_EQ(again.biases[1], plain.biases[1]);
}

// Checks step against out_t = w0 x_t + w1 x_{t-d} (+ b0 + b1), with zero frames standing in before
// d steps have passed.
TEST(DilatedConvLayer, StepsSeeTheFrameDilationStepsBack) {
    const Eigen::Index n = 2, m = 3;
    struct step_case {
        int dilation;
        bool bias;
    };
    for (const step_case& c : std::vector<step_case>{{2, true}, {0, true}, {1, false}, {3, true}}) {
        SCOPED_TRACE(c.dilation);
        const section s = make_section(n, m, c.dilation, c.bias);
        const std::vector<float> blob = s.blob().floats();
        dilated_conv_layer layer;
        layer.load_blob(blob.data(), blob.data() + blob.size());
        const std::vector<Eigen::VectorXf> frames = integer_frames(7, m);
        const Eigen::MatrixXf w0 = as_matrix(s.w0, n, m), w1 = as_matrix(s.w1, n, m);
        for (int t = 0; t < 7; ++t) {
            // With dilation 0 the older tap is the current frame itself, so the output is (w0 +
            // w1) x_t.
            const Eigen::VectorXf older = t >= c.dilation
                                              ? frames[static_cast<std::size_t>(t - c.dilation)]
                                              : Eigen::VectorXf::Zero(m);
            Eigen::VectorXf want = w0 * frames[t] + w1 * older;
            if (c.bias) want += as_vector(s.b0) + as_vector(s.b1);
            EXPECT_EQ(layer.step(frames[t]), want) << "step " << t;
            // History length stays exactly the dilation after every step, whatever the step count.
            EXPECT_EQ(layer.history.size(), static_cast<std::size_t>(c.dilation));
        }
    }
}

TEST(DilatedConvLayer, CopyOfReversedLayerStepsIdenticallyAndIsNotReversed) {
    const std::vector<float> blob = make_section(2, 2, 2, true).blob().floats();
    dilated_conv_layer source;
    source.reversed = true;
    source.load_blob(blob.data(), blob.data() + blob.size());
    const std::vector<Eigen::VectorXf> frames = integer_frames(6, 2);
    source.step(frames[0]);
    source.step(frames[1]);
    source.step(frames[2]);
    // The copy takes weights, biases and history but not the reversed flag.
    dilated_conv_layer copy(source);
    EXPECT_FALSE(copy.reversed);
    expect_same_layer(copy, source);
    // Different data pointers show the weights were copied deeply, not shared.
    EXPECT_NE(copy.weights[0].data(), source.weights[0].data());
    // Identical outputs for later frames show the copied history was in the same order as the
    // source's.
    for (int t = 3; t < 6; ++t) EXPECT_EQ(copy.step(frames[t]), source.step(frames[t]));
}

TEST(DilatedConvLayer, WrongFrameLengthThrowsAndKeepsHistory) {
    dilated_conv_layer layer = prior_layer();
    Eigen::VectorXf two(2);
    two << 1, 2;
    // prior_layer expects frames of length 1, so both the 2-long and the empty frame are refused
    // before history is touched.
    EXPECT_THROW(layer.step(two), std::invalid_argument);
    EXPECT_THROW(layer.step(Eigen::VectorXf()), std::invalid_argument);
    expect_same_layer(layer, prior_layer());
    // A default layer has no taps: a step returns an empty vector whatever the frame length, and
    // adds no history.
    dilated_conv_layer empty;
    EXPECT_EQ(empty.step(two).size(), 0);
    EXPECT_TRUE(empty.history.empty());
}

} // namespace
