// One sequence-model evaluation per iteration at a voice's sizes: frame width
// 40, two convolution layers of 5 taps and 128 outputs, 10 stages of gate
// width 64 over a residual width of 64, a skip width of 256 and 60 features.
#include "models/seqmodel.h"

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Small weights of a fixed pattern, so the stream neither dies out nor
// saturates.
Eigen::MatrixXf pattern(Eigen::Index rows, Eigen::Index cols, float scale) {
    // Entries are written column by column, the order Eigen stores a MatrixXf by default. Each
    // entry is scale·sin of a small integer, so every value stays within ±scale. For example,
    // entry (0,0) is scale·sin(1) and entry (1,0) is scale·sin(8).
    Eigen::MatrixXf m(rows, cols);
    for (Eigen::Index j = 0; j < cols; ++j)
        for (Eigen::Index i = 0; i < rows; ++i)
            m(i, j) = scale * std::sin(static_cast<float>(i * 7 + j * 3 + 1));
    return m;
}

std::unique_ptr<tovek::nn::dense_block> dense(Eigen::Index rows, Eigen::Index cols) {
    auto b = std::make_unique<tovek::nn::dense_block>();
    // The 1/sqrt(cols) scale keeps the sum of cols products near the size of one input. For the
    // condition layers, cols is 144, so the scale is about 0.083.
    b->weights = pattern(rows, cols, 1.0f / std::sqrt(static_cast<float>(cols)));
    b->bias = Eigen::VectorXf::Constant(rows, 0.01f);
    return b;
}

std::unique_ptr<tovek::dilated_conv_layer> dilated(std::int32_t in, std::int32_t out,
                                                   std::int32_t dilation) {
    auto l = std::make_unique<tovek::dilated_conv_layer>();
    l->init_shape(in, out, dilation, out);
    // The loop replaces each matrix left in weights by init_shape with an out-by-in pattern.
    // init_shape therefore has to run first.
    for (Eigen::MatrixXf& w : l->weights) w = pattern(out, in, 0.5f / std::sqrt(float(in)));
    return l;
}

std::unique_ptr<tovek::causal_conv_layer> causal(std::int32_t in, std::int32_t out) {
    // Each of the 5 taps gets its own out-by-in pattern, with a smaller scale than the dilated
    // layers use.
    auto l = std::make_unique<tovek::causal_conv_layer>(in, out, 5, true);
    for (Eigen::MatrixXf& t : l->taps) t = pattern(out, in, 0.3f / std::sqrt(float(in)));
    return l;
}

void BM_SeqmodelEvaluate(benchmark::State& state) {
    const std::int32_t width = 40, conv = 128, gate = 64, residual = 64, skip = 256, f = 60;
    const std::int32_t condition = 16, stages = 10;
    tovek::seqmodel model;
    model.frame_width = width;
    model.gate_width = gate;
    model.feature_count = f;
    model.conv_output_width = conv;
    model.condition_width = condition;
    model.condition.assign(condition, 0.1f);
    model.stage_indices.assign(stages + 1, 0);
    // The bounds have f + 2 entries, 62 here, against 60 features and 60 noise scales.
    model.norm_min.assign(f + 2, -1.0f);
    model.norm_max.assign(f + 2, 1.0f);
    model.features.assign(f, 0.0f);
    model.noise_scales.assign(f, 0.3f);
    model.conv_layers.push_back(causal(width, conv));
    model.conv_layers.push_back(causal(conv, conv));
    model.input_layer = dilated(f, residual, 1);
    // The conditioning vector is the convolution output followed by the condition values: 128 + 16
    // = 144 columns for every condition layer and for the skip condition layer.
    const std::int32_t c_len = conv + condition;
    for (std::int32_t s = 0; s < stages; ++s) {
        // The dilation cycles through 1, 2, 4, 8, 16 twice over the ten stages. The 2·gate = 128
        // outputs are the width handed to each stage's condition layer.
        model.dilated_layers.push_back(dilated(residual, 2 * gate, 1 << (s % 5)));
        model.condition_layers.push_back(dense(2 * gate, c_len));
        model.skip_layers.push_back(dense(skip, residual));
        model.residual_layers.push_back(dense(residual, residual));
    }
    model.skip_condition_layer = dense(skip, c_len);
    model.output_layers.push_back(dense(skip, skip));
    // The last layer has 4·f = 240 rows, four values for each of the 60 features.
    model.output_layers.push_back(dense(4 * f, skip));

    std::vector<float> frame(width);
    // The frame values repeat with period 9 and lie in [0, 0.4]. The model is built once, outside
    // the timed loop.
    for (std::int32_t i = 0; i < width; ++i) frame[i] = 0.05f * static_cast<float>(i % 9);
    for (auto _ : state) {
        std::vector<float> out = model.evaluate(frame);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SeqmodelEvaluate);

} // namespace
