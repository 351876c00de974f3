/*
 * Tests causal_conv_layer, which keeps K weight matrices (taps), an optional bias and a history of
 * the last K - 1 input frames. Each output is the bias plus the taps applied across the window
 * that ends at the newest frame. Construction sizes everything with zeroed history. load_blob
 * reads a float section and either replaces the whole layer or leaves it untouched. step checks
 * the frame length, computes the output and slides the history. Small integer data keeps every
 * float comparison against the reference sum exact.
 */
#include "models/causal_conv_layer.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"

namespace {

using tovek::causal_conv_layer;
using tovek::fixtures::blob_writer;

Eigen::VectorXf frame(std::initializer_list<float> v) {
    Eigen::VectorXf f(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (float x : v) f[i++] = x;
    return f;
}

// Small integer frames, so every sum below is exact in float.
std::vector<Eigen::VectorXf> integer_frames(int count, Eigen::Index m) {
    std::vector<Eigen::VectorXf> frames;
    for (int t = 0; t < count; ++t) {
        Eigen::VectorXf f(m);
        // Values cycle through -3..3.
        for (Eigen::Index j = 0; j < m; ++j) f[j] = static_cast<float>((t * 3 + j * 5) % 7 - 3);
        frames.push_back(f);
    }
    return frames;
}

std::vector<float> integer_values(std::size_t count, int seed) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<float>((static_cast<int>(i) * 7 + seed * 3) % 9 - 4);
    return v;
}

// y(t) = bias + sum_k T(k) x(t - K + 1 + k), frames before the first count
// as zeros.
Eigen::VectorXf reference_output(const std::vector<Eigen::MatrixXf>& taps,
                                 const Eigen::VectorXf& bias, Eigen::Index n,
                                 const std::vector<Eigen::VectorXf>& frames, int t) {
    // An empty bias means the sum starts from zeros of length n.
    Eigen::VectorXf y = bias.size() ? bias : Eigen::VectorXf::Zero(n);
    const int k_count = static_cast<int>(taps.size());
    for (int k = 0; k < k_count; ++k) {
        const int source = t - k_count + 1 + k;
        // Sources before frame 0 stand for the zero frames the layer's history starts with.
        if (source < 0) continue;
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index j = 0; j < taps[k].cols(); ++j)
                y[i] += taps[k](i, j) * frames[static_cast<std::size_t>(source)][j];
    }
    return y;
}

TEST(CausalConvLayer, SizingGivesTapsBiasAndZeroHistory) {
    struct sizing_case {
        std::int32_t in, out, taps;
        bool has_bias;
        std::size_t want_taps, want_history;
    };
    // A tap count K gives K taps and K - 1 history frames, and a count of 0 or below gives
    // neither. Even a 0×0 layer keeps its two taps.
    const std::vector<sizing_case> cases = {
        {3, 2, 0, true, 0, 0},   {3, 2, 1, false, 1, 0}, {3, 2, 3, true, 3, 2},
        {3, 2, -4, false, 0, 0}, {0, 0, 2, true, 2, 1},
    };
    for (const sizing_case& c : cases) {
        SCOPED_TRACE(c.taps);
        const causal_conv_layer layer(c.in, c.out, c.taps, c.has_bias);
        EXPECT_EQ(layer.taps.size(), c.want_taps);
        EXPECT_EQ(layer.history.size(), c.want_history);
        EXPECT_EQ(layer.bias.size(), c.has_bias ? c.out : 0);
        for (const Eigen::MatrixXf& tap : layer.taps) {
            EXPECT_EQ(tap.rows(), c.out);
            EXPECT_EQ(tap.cols(), c.in);
        }
        for (const Eigen::VectorXf& f : layer.history) EXPECT_EQ(f, Eigen::VectorXf::Zero(c.in));
    }
    // Negative sizes throw, while a negative tap count simply means no taps.
    EXPECT_THROW(causal_conv_layer(-1, 2, 2, false), std::invalid_argument);
    EXPECT_THROW(causal_conv_layer(1, -2, 2, true), std::invalid_argument);
}

// A loaded layer that has already stepped, so any change is visible.
causal_conv_layer prior_layer() {
    // One input, one output, taps 2 and 3 and bias 4; stepping with 5 leaves 5 in the single
    // history slot.
    causal_conv_layer layer(1, 1, 2, true);
    layer.taps[0](0, 0) = 2.0f;
    layer.taps[1](0, 0) = 3.0f;
    layer.bias[0] = 4.0f;
    layer.step(frame({5}));
    return layer;
}

void expect_same_layer(const causal_conv_layer& a, const causal_conv_layer& b) {
    ASSERT_EQ(a.taps.size(), b.taps.size());
    for (std::size_t k = 0; k < a.taps.size(); ++k) EXPECT_EQ(a.taps[k], b.taps[k]);
    EXPECT_EQ(a.bias, b.bias);
    ASSERT_EQ(a.history.size(), b.history.size());
    for (std::size_t k = 0; k < a.history.size(); ++k) EXPECT_EQ(a.history[k], b.history[k]);
}

TEST(CausalConvLayer, SectionPositionsAndAllOrNothingLoads) {
    const float nan_value = std::numeric_limits<float>::quiet_NaN();
    // A section is n (outputs), m (inputs), K, bias count, then K taps of n·m floats each, then
    // the bias: 4 + 3·2 + 2 = 12 floats here.
    const blob_writer whole = blob_writer().causal_section(2, 1, {{1, 2}, {3, 4}, {5, 6}}, {7, 8});
    struct section_case {
        std::string name;
        std::vector<float> blob;
        std::ptrdiff_t consumed;
        bool loads;
    };
    // consumed is how far the read got before it stopped, yet a failed read leaves the layer
    // exactly as prior_layer built it. A short bias fails after header and taps (10), and a bad
    // bias count fails after the one tap (6). Huge, negative or NaN counts, and an empty K beyond
    // the ceiling, fail right after the four-float header.
    const std::vector<section_case> cases = {
        {"complete", whole.floats(), 12, true},
        {"complete without bias", blob_writer().causal_section(2, 1, {{1, 2}}).floats(), 6, true},
        {"no taps, bias only", blob_writer().causal_section(2, 3, {}, {1, 2}).floats(), 6, true},
        {"one float short", whole.prefix(11), 10, false},
        {"taps cut short", whole.prefix(9), 4, false},
        {"three floats", whole.prefix(3), 0, false},
        {"huge tap count",
         blob_writer().count(1).count(1).count(1000000).count(0).values({1, 2, 3, 4}).floats(), 4,
         false},
        {"bias count neither zero nor n",
         blob_writer().count(2).count(1).count(1).count(3).values({1, 2, 3, 4, 5}).floats(), 6,
         false},
        {"negative bias count",
         blob_writer().count(2).count(1).count(1).count(-2).values({1, 2, 3, 4}).floats(), 6,
         false},
        {"negative tap count", blob_writer().count(2).count(1).count(-1).count(0).floats(), 4,
         false},
        {"NaN input size", blob_writer().count(2).value(nan_value).count(1).count(0).floats(), 4,
         false},
        {"empty taps beyond the ceiling",
         blob_writer().count(0).count(0).count(16777216).count(0).floats(), 4, false},
    };
    for (const section_case& c : cases) {
        SCOPED_TRACE(c.name);
        causal_conv_layer layer = prior_layer();
        const float* at = layer.load_blob(c.blob.data(), c.blob.data() + c.blob.size());
        EXPECT_EQ(at - c.blob.data(), c.consumed);
        if (!c.loads) {
            expect_same_layer(layer, prior_layer());
            continue;
        }
        const int n = static_cast<int>(c.blob[0]);
        const int m = static_cast<int>(c.blob[1]);
        const int k_count = static_cast<int>(c.blob[2]);
        ASSERT_EQ(layer.taps.size(), static_cast<std::size_t>(k_count));
        for (int k = 0; k < k_count; ++k)
            for (Eigen::Index i = 0; i < layer.taps[k].size(); ++i)
                EXPECT_EQ(layer.taps[k].data()[i], c.blob[4 + k * n * m + i]);
        EXPECT_EQ(layer.bias.size(), static_cast<Eigen::Index>(c.blob[3]));
        for (Eigen::Index i = 0; i < layer.bias.size(); ++i)
            EXPECT_EQ(layer.bias[i], c.blob[4 + k_count * n * m + i]);
        // A successful load resets history to K - 1 zero frames of the new input length, dropping
        // the frame stepped earlier.
        EXPECT_EQ(layer.history.size(), static_cast<std::size_t>(k_count > 1 ? k_count - 1 : 0));
        for (const Eigen::VectorXf& f : layer.history) EXPECT_EQ(f, Eigen::VectorXf::Zero(m));
    }
}

TEST(CausalConvLayer, StepsSumTapsOverTheWindow) {
    struct step_case {
        int taps;
        bool bias;
    };
    const Eigen::Index n = 2, m = 3;
    for (const step_case& c : std::vector<step_case>{
             {3, true}, {3, false}, {1, true}, {0, true}, {0, false}, {4, true}}) {
        SCOPED_TRACE("K " + std::to_string(c.taps) + (c.bias ? " with bias" : ""));
        std::vector<std::vector<float>> taps;
        for (int k = 0; k < c.taps; ++k) taps.push_back(integer_values(n * m, k + 1));
        const std::vector<float> bias = c.bias ? integer_values(n, 9) : std::vector<float>{};
        const std::vector<float> blob = blob_writer().causal_section(n, m, taps, bias).floats();
        causal_conv_layer layer;
        // A well-formed section is consumed to its end.
        ASSERT_EQ(layer.load_blob(blob.data(), blob.data() + blob.size()),
                  blob.data() + blob.size());
        const std::vector<Eigen::VectorXf> frames = integer_frames(6, m);
        for (int t = 0; t < 6; ++t) {
            const Eigen::VectorXf y = layer.step(frames[t]);
            EXPECT_EQ(y, reference_output(layer.taps, layer.bias, n, frames, t)) << "step " << t;
            // History length stays K - 1 after every step, so the oldest frame drops out as each
            // new one enters.
            EXPECT_EQ(layer.history.size(), static_cast<std::size_t>(c.taps > 1 ? c.taps - 1 : 0));
        }
    }
}

TEST(CausalConvLayer, FirstStepSeesOnlyTheNewestTap) {
    // One-by-one taps 100, 10 and 1 with bias 0.5; the last tap applies to the newest frame.
    const std::vector<float> blob =
        blob_writer().causal_section(1, 1, {{100}, {10}, {1}}, {0.5f}).floats();
    causal_conv_layer layer;
    layer.load_blob(blob.data(), blob.data() + blob.size());
    // First step: only the newest tap meets 2, giving 1·2 + 0.5 = 2.5.
    EXPECT_EQ(layer.step(frame({2}))[0], 2.5f);
    // 10·2 + 1·3 + 0.5 = 23.5.
    EXPECT_EQ(layer.step(frame({3}))[0], 23.5f);
    // 100·2 + 10·3 + 1·4 + 0.5 = 234.5.
    EXPECT_EQ(layer.step(frame({4}))[0], 234.5f);
    // The window is full, so 2 falls out: 100·3 + 10·4 + 1·5 + 0.5 = 345.5.
    EXPECT_EQ(layer.step(frame({5}))[0], 345.5f);
    // Loading again starts over from zero frames.
    layer.load_blob(blob.data(), blob.data() + blob.size());
    EXPECT_EQ(layer.step(frame({2}))[0], 2.5f);
}

TEST(CausalConvLayer, CopyContinuesTheSameStreamIndependently) {
    const std::vector<float> blob =
        blob_writer()
            .causal_section(
                2, 2, {integer_values(4, 1), integer_values(4, 2), integer_values(4, 3)}, {1, -1})
            .floats();
    causal_conv_layer source;
    source.load_blob(blob.data(), blob.data() + blob.size());
    const std::vector<Eigen::VectorXf> frames = integer_frames(7, 2);
    source.step(frames[0]);
    source.step(frames[1]);
    // The copy constructor duplicates tap and history storage, so both continue the stream from
    // the same two frames.
    causal_conv_layer copy(source);
    expect_same_layer(copy, source);
    EXPECT_NE(copy.taps[0].data(), source.taps[0].data());
    EXPECT_NE(copy.history[0].data(), source.history[0].data());
    // Fed the same frames, copy and source give equal outputs.
    for (int t = 2; t < 7; ++t) EXPECT_EQ(copy.step(frames[t]), source.step(frames[t]));
    // Stepping one leaves the other's history alone.
    copy.step(frames[0]);
    EXPECT_NE(copy.history.back(), source.history.back());
}

TEST(CausalConvLayer, WrongFrameLengthThrowsAndKeepsHistory) {
    causal_conv_layer layer = prior_layer();
    // Frames shorter or longer than the input size throw invalid_argument before any history
    // moves.
    EXPECT_THROW(layer.step(frame({1, 2})), std::invalid_argument);
    EXPECT_THROW(layer.step(Eigen::VectorXf()), std::invalid_argument);
    expect_same_layer(layer, prior_layer());
    // A layer that was never loaded gives what its empty members give.
    causal_conv_layer empty;
    // An unloaded layer has no taps, so it accepts a frame of any length and returns an empty
    // output.
    EXPECT_EQ(empty.step(frame({1, 2})).size(), 0);
    EXPECT_TRUE(empty.history.empty());
}

} // namespace
