/*
 * Tests seqmodel evaluation: frames are normalised and run through causal convolution layers, an
 * input layer fed with the model's own previous features, gated stages and a two-block output
 * stack, and the sampled features come back denormalised after a leading frame taken from a queue
 * as long as output_count. Models are built from seqmodel_layout records through blob_writer, so
 * each test can change one field and load the result. Evaluation draws random values per thread,
 * so runs that are compared start on a fresh thread. Hand-computed cases check the arithmetic, and
 * refusal cases check that load_blob rejects layouts whose block shapes disagree.
 */
#include "models/seqmodel.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"

namespace {

using tovek::seqmodel;
using tovek::fixtures::blob_writer;
using tovek::fixtures::causal_record;
using tovek::fixtures::dense_record;
using tovek::fixtures::dilated_record;
using tovek::fixtures::filled_causal;
using tovek::fixtures::filled_dense;
using tovek::fixtures::filled_dilated;
using tovek::fixtures::seqmodel_layout;
using tovek::fixtures::smallest_seqmodel;

const float nan_value = std::numeric_limits<float>::quiet_NaN();

// Builds and loads a model from a layout; a load failure is recorded but the model is still
// returned.
std::unique_ptr<seqmodel> load(const seqmodel_layout& layout) {
    auto model = std::make_unique<seqmodel>();
    EXPECT_TRUE(model->load_blob(blob_writer().seqmodel(layout).floats()));
    return model;
}

// Copies an Eigen vector into a std::vector so EXPECT_EQ can compare it with plain lists.
std::vector<float> as_vector(const Eigen::VectorXf& v) {
    return {v.data(), v.data() + v.size()};
}

// Runs f on a fresh thread, whose generator starts from its first value.
template <typename F> void on_fresh_thread(F f) {
    std::thread(f).join();
}

TEST(SeqmodelEvaluate, OutputCountSumsHalfTheTaps) {
    struct lag_case {
        std::vector<int> taps;
        std::int32_t lag;
    };
    // Each layer of k taps adds k / 2, rounded down: {5, 4, 1} gives 2 + 2 + 0 = 4.
    for (const lag_case& c : std::vector<lag_case>{
             {{5}, 2}, {{4}, 2}, {{1}, 0}, {{5, 4, 1}, 4}, {{3, 3}, 2}, {{}, 0}}) {
        seqmodel model;
        for (int k : c.taps)
            model.conv_layers.push_back(std::make_unique<tovek::causal_conv_layer>(2, 2, k, false));
        EXPECT_EQ(model.output_count(), c.lag);
    }
}

// The smallest model with its convolution layer given tap_count taps and
// ranges wide enough for any test frame.
seqmodel_layout lagged_model(int tap_count) {
    // Frame ranges of ±1000 keep every test frame inside its range, and the feature range is [-1,
    // 1].
    seqmodel_layout layout = smallest_seqmodel();
    layout.conv_layers = {filled_causal(1, 2, tap_count, 1)};
    layout.norm_min = {-1000, -1000, -1};
    layout.norm_max = {1000, 1000, 1};
    return layout;
}

TEST(SeqmodelEvaluate, LeadingPairLagsByTheOutputCount) {
    auto model = load(lagged_model(7));
    // Seven taps give 7 / 2 = 3 queued frames.
    ASSERT_EQ(model->output_count(), 3);
    const auto frame = [](int call) {
        return std::vector<float>{static_cast<float>(call), static_cast<float>(100 + call)};
    };
    on_fresh_thread([&] {
        const std::vector<float> first = model->evaluate(frame(1));
        EXPECT_EQ(first[0], 1.0f);
        EXPECT_EQ(first[1], 101.0f);
        for (int call = 2; call <= 10; ++call) {
            const std::vector<float> out = model->evaluate(frame(call));
            ASSERT_EQ(out.size(), 3u);
            // Until the queue is full the first frame comes back; after that the oldest of the
            // last three does, so call 4 returns frame 2.
            const int source = call > 3 ? call - 2 : 1;
            EXPECT_EQ(out[0], static_cast<float>(source)) << call;
            EXPECT_EQ(out[1], static_cast<float>(100 + source)) << call;
        }
    });
    ASSERT_EQ(model->frame_queue.size(), 3u);
    // After ten calls the queue holds frames 8, 9 and 10.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(as_vector(model->frame_queue[i]), frame(8 + i));
}

TEST(SeqmodelEvaluate, FirstCallStartsFromZeroFeatures) {
    auto model = load(lagged_model(3));
    on_fresh_thread([&] {
        // Values beyond frame_width stay in the queued frame.
        const std::vector<float> out = model->evaluate({5, 6, 7, 8});
        // The test expects the last two of the four values as the leading pair.
        EXPECT_EQ(out[0], 7.0f);
        EXPECT_EQ(out[1], 8.0f);
    });
    // On the first call the input layer receives a zero feature.
    EXPECT_EQ(as_vector(model->input_layer->history.back()), std::vector<float>{0.0f});
    ASSERT_EQ(model->frame_queue.size(), 1u);
    EXPECT_EQ(model->frame_queue.front().size(), 4);
}

TEST(SeqmodelEvaluate, ClampsOnlyTheLastFrameValue) {
    struct clamp_case {
        float last;
        float enters;
    };
    // Ranges [0, 1]: v normalises to 2v - 1.
    for (const clamp_case& c : std::vector<clamp_case>{
             {1.35f, 0.95f}, {-1.0f, -0.95f}, {nan_value, -0.95f}, {0.75f, 0.5f}}) {
        SCOPED_TRACE(c.last);
        auto model = load(smallest_seqmodel());
        on_fresh_thread([&] { model->compute_parameters({1.35f, c.last}); });
        const Eigen::VectorXf& entered = model->conv_layers[0]->history.back();
        EXPECT_EQ(entered[1], c.enters);
        // The first value 1.35 enters as 1.7, beyond the clamp, so only the last value is limited.
        EXPECT_EQ(entered[0], static_cast<float>(2.0 * static_cast<double>(1.35f) - 1.0));
    }
}

TEST(SeqmodelEvaluate, ModelWithoutConvolutionReturnsItsFeatures) {
    seqmodel_layout layout = smallest_seqmodel();
    layout.feature_count = 3;
    layout.norm_min = {0, 0, 0, 0, 0};
    layout.norm_max = {1, 1, 1, 1, 1};
    layout.conv_layers.clear();
    auto model = load(layout);
    // normalize_input takes frame and features together and keeps the normalised features: 0.25,
    // 0.5 and 1 become -0.5, 0 and 1.
    model->normalize_input({0, 0, 0.25f, 0.5f, 1.0f});
    const std::vector<float> want = {-0.5f, 0.0f, 1.0f};
    // With no convolution there is no lag, so evaluate returns only the features and ignores the
    // frame, and a second call gives the same.
    EXPECT_EQ(model->evaluate({9, 9}), want);
    EXPECT_EQ(model->evaluate({8, 8}), want);
    EXPECT_TRUE(model->frame_queue.empty());
}

// One stage over integer weights (see the expected values in the test).
seqmodel_layout network_model(bool with_stage) {
    seqmodel_layout layout;
    layout.frame_width = 2;
    layout.gate_width = 1;
    layout.feature_count = 1;
    layout.conv_output_width = 1;
    layout.condition_width = 1;
    layout.condition = {2};
    // With a stage, the index list has two entries instead of one.
    layout.stage_indices = with_stage ? std::vector<float>{0, 0} : std::vector<float>{0};
    layout.norm_min = {0, 0, 0};
    layout.norm_max = {2, 2, 2}; // v normalises to v - 1
    layout.conv_layers = {{1, 2, {{0, 0}, {1, 2}}, {1}}};
    layout.skip_condition = {2, 2, {1, 0, 0, 1}, {}};
    layout.input_layer = {2, 1, 1, {1, 1}, {1, -1}, {0, 0}, {0, 0}};
    if (with_stage)
        layout.stages.push_back({dilated_record{2, 2, 1, {1, 0, 0, 1}, {}, {0, 0, 0, 0}, {}},
                                 dense_record{2, 2, {0, 0, 0, 0}, {0, 1}},
                                 dense_record{2, 2, {2, 0, 0, 1}, {}},
                                 dense_record{2, 2, {1, 0, 0, 1}, {}}});
    layout.output[0] = {2, 2, {1, 0, 0, -1}, {}};
    layout.output[1] = {4, 2, {1, 0, 1, -1, 0, 1, 1, 0}, {0, 0, 0, 1}};
    return layout;
}

TEST(SeqmodelEvaluate, NetworkGivesTheHandComputedParameters) {
    // Frame [3, 1.5] enters as [2, 0.5]; the convolution gives 1*2 + 2*0.5 + 1
    // = 4, so c = [4, 2] and the skip sum starts at [4, 2]. The input layer
    // gives e = [1, -1]; the stage's g = [1, -1] + [0, 1] = [1, 0], the gate
    // tanh(1) / 2 and e = [tanh(1) / 2, -1]; the skip adds [2 * gate, -1].
    const float gate = static_cast<float>(static_cast<double>(std::tanh(1.0f)) /
                                          (static_cast<double>(std::exp(-0.0f)) + 1.0));
    const float p = 4.0f + 2.0f * gate;
    struct network_case {
        std::string name;
        bool with_stage;
        float conv_bias;
        std::vector<float> want;
    };
    const std::vector<network_case> cases = {
        // Skip [p, 1] -> first block [p, -1] -> rectified [p, 0].
        {"one stage", true, 1, {p, 0, p, -p + 1}},
        // Skip [4, 2] -> first block [4, -2] -> rectified [4, 0].
        {"no stage", false, 1, {4, 0, 4, -3}},
        // Convolution output -7 rectified to 0: c = [0, 2], skip [0, 2].
        {"rectified convolution", false, -10, {0, 0, 0, 1}},
    };
    for (const network_case& c : cases) {
        SCOPED_TRACE(c.name);
        seqmodel_layout layout = network_model(c.with_stage);
        layout.conv_layers[0].bias = {c.conv_bias};
        auto model = load(layout);
        // The result is compared exactly, so the hand computation must follow the same float
        // steps.
        EXPECT_EQ(model->compute_parameters({3, 1.5f}), c.want);
    }
}

TEST(SeqmodelEvaluate, FeedsItsOwnSamplesBackUnlessToldOtherwise) {
    auto model = load(network_model(true));
    on_fresh_thread([&] {
        model->evaluate({3, 1.5f});
        // features holds the samples of the last call, and the next call must feed them to the
        // input layer.
        const std::vector<float> own = model->features;
        model->evaluate({3, 1.5f});
        EXPECT_EQ(as_vector(model->input_layer->history.back()), own);
        EXPECT_NE(model->features, own);
        // normalize_input replaces the fed-back features: 1.5 in the range [0, 2] enters as 0.5.
        model->normalize_input({0, 0, 1.5f});
        model->evaluate({3, 1.5f});
        EXPECT_EQ(as_vector(model->input_layer->history.back()), std::vector<float>{0.5f});
    });
}

TEST(SeqmodelEvaluate, ResultDenormalisesTheSamples) {
    seqmodel_layout layout = lagged_model(5);
    layout.feature_count = 2;
    layout.norm_min = {-1000, -1000, 10, -3};
    layout.norm_max = {1000, 1000, 30, 0.5f};
    layout.input_layer = filled_dilated(1, 2, 1);
    // Eight rows give four values for each of the two features.
    layout.output[1] = {8, 1, {0.5f, -1, 0.25f, 2, 1, 0, -0.5f, 0.3f}, {}};
    auto model = load(layout);
    on_fresh_thread([&] {
        for (int call = 0; call < 4; ++call) {
            const std::vector<float> out = model->evaluate({static_cast<float>(call), 7});
            ASSERT_EQ(out.size(), 4u);
            const Eigen::VectorXf& front = model->frame_queue.front();
            EXPECT_EQ(out[0], front[0]);
            EXPECT_EQ(out[1], front[1]);
            for (std::size_t j = 0; j < 2; ++j) {
                const double lo = layout.norm_min[j + 2], hi = layout.norm_max[j + 2];
                // Features in [-1, 1] map back to [lo, hi]: a feature of 0 in the range [10, 30]
                // gives 20.
                const double want = (model->features[j] + 1.0) * 0.5 * (hi - lo) + lo;
                EXPECT_NEAR(out[j + 2], want, std::fabs(want) * 1e-6) << call << " " << j;
            }
        }
    });
}

TEST(SeqmodelEvaluate, CopyRunsLikeItsSource) {
    seqmodel_layout layout = network_model(true);
    auto source = load(layout);
    // The copy is taken before any run and the source is destroyed before the copy runs, so the
    // copy must own everything it uses.
    auto copy = std::make_unique<seqmodel>(*source);
    std::vector<std::vector<float>> from_source, from_copy;
    // Ten calls with varying frames exercise the queue, the feedback and the drawn values.
    const auto run = [](seqmodel& m, std::vector<std::vector<float>>& out) {
        for (int call = 0; call < 10; ++call)
            out.push_back(m.evaluate({static_cast<float>(call % 3), 1.5f - 0.1f * call}));
    };
    on_fresh_thread([&] { run(*source, from_source); });
    source.reset();
    on_fresh_thread([&] { run(*copy, from_copy); });
    EXPECT_EQ(from_copy, from_source);
}

TEST(SeqmodelEvaluate, RefusesModelsItCannotRun) {
    struct refused_case {
        std::string name;
        std::function<void(seqmodel_layout&)> change;
    };
    // Each case changes one part of the working one-stage model so that its shapes no longer
    // agree.
    const std::vector<refused_case> cases = {
        {"first convolution layer of the wrong width",
         [](seqmodel_layout& s) { s.conv_layers[0] = filled_causal(1, 3, 2, 1); }},
        {"stage condition block of the wrong width",
         [](seqmodel_layout& s) {
             s.stages[0].condition = filled_dense(2, 3, 0, {0, 1});
         }},
        {"output stack yielding 4F - 1 values",
         [](seqmodel_layout& s) { s.output[1] = filled_dense(3, 2, 1); }},
        {"convolution layers of one tap",
         [](seqmodel_layout& s) {
             s.conv_layers[0] = filled_causal(1, 2, 1, 1);
             s.conv_layers.push_back(filled_causal(1, 1, 1, 1));
         }},
        {"frame width 1",
         [](seqmodel_layout& s) {
             s.frame_width = 1;
             s.conv_layers[0] = filled_causal(1, 1, 2, 1);
         }},
        {"gate wider than the stage sum", [](seqmodel_layout& s) { s.gate_width = 2; }},
        {"skip block shorter than the skip sum",
         [](seqmodel_layout& s) { s.stages[0].skip = filled_dense(1, 2, 1); }},
        {"residual block longer than the stream",
         [](seqmodel_layout& s) { s.stages[0].residual = filled_dense(3, 2, 1); }},
        {"input layer not taking the features",
         [](seqmodel_layout& s) { s.input_layer = filled_dilated(2, 2, 1); }},
        {"convolution output shorter than its width used",
         [](seqmodel_layout& s) { s.conv_output_width = 2; }},
        {"stage list without its stage records", [](seqmodel_layout& s) { s.stages.clear(); }},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        seqmodel_layout layout = network_model(true);
        c.change(layout);
        seqmodel model;
        EXPECT_FALSE(model.load_blob(blob_writer().seqmodel(layout).floats()));
    }
    // The unchanged model loads, so each refusal above comes from its change.
    seqmodel good;
    EXPECT_TRUE(good.load_blob(blob_writer().seqmodel(network_model(true)).floats()));
}

TEST(SeqmodelEvaluate, ShortFramePadsWithZeros) {
    seqmodel_layout layout = lagged_model(5);
    layout.frame_width = 3;
    // A frame width of 3 with five taps keeps two frames queued.
    layout.conv_layers = {filled_causal(1, 3, 5, 1)};
    auto model = load(layout);
    on_fresh_thread([&] {
        // Two values for a width of 3: the missing value is taken as 0.
        const std::vector<float> out = model->evaluate({4, 5});
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], 5.0f);
        EXPECT_EQ(out[1], 0.0f);
        // A single value is also accepted and padded.
        model->evaluate({1});
    });
    EXPECT_EQ(model->frame_queue.size(), 2u);
}

} // namespace
