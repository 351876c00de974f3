// The engine's autoregressive sequence model: once per frame it turns a
// conditioning frame and its own previous sample into feature_count new
// values, sampled from a four-component mixture per feature.
//
// The model carries running state (features, frame_queue and the layer
// histories) for its whole life; nothing resets it. Evaluation takes no lock
// and draws from the calling thread's dsp_rand, so one model serves one
// thread, and every engine builds its own models.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "models/causal_conv_layer.h"
#include "models/dense_block.h"
#include "models/dilated_conv_layer.h"

namespace tovek {

class seqmodel {
public:
    std::int32_t frame_width = 0; // values of each conditioning frame used
    std::int32_t gate_width = 0;
    std::int32_t reserved = 0; // kept, never read
    std::int32_t feature_count = 0;
    std::int32_t conv_output_width = 0;
    std::int32_t condition_width = 0;
    std::vector<std::int32_t> stage_indices; // its length minus one is the stage count
    std::vector<float> norm_min;             // feature_count + 2 values
    std::vector<float> norm_max;
    std::vector<float> condition;

    std::vector<std::unique_ptr<causal_conv_layer>> conv_layers;
    std::unique_ptr<dilated_conv_layer> input_layer;
    std::vector<std::unique_ptr<dilated_conv_layer>> dilated_layers;
    std::vector<std::unique_ptr<nn::dense_block>> condition_layers;
    std::vector<std::unique_ptr<nn::dense_block>> skip_layers;
    std::vector<std::unique_ptr<nn::dense_block>> residual_layers;
    std::unique_ptr<nn::dense_block> skip_condition_layer;
    std::vector<std::unique_ptr<nn::dense_block>> output_layers;

    std::vector<float> noise_scales;         // sampling temperature per feature
    std::vector<float> features;             // the previous sample, normalised
    std::deque<Eigen::VectorXf> frame_queue; // raw conditioning frames, oldest first

    seqmodel();
    // A deep copy of every field and layer; the queue starts empty.
    seqmodel(const seqmodel& source);
    seqmodel& operator=(const seqmodel&) = delete;
    ~seqmodel();

    // Reads the whole model on a new object. False for a blob cut anywhere
    // before the output layers (a layer record included, unless the model has
    // no convolution layer), for a normalisation range that is zero or not
    // finite, and for a model whose shapes the evaluation cannot run. Floats
    // after the last output layer are ignored.
    bool load_blob(std::vector<float> blob);
    bool load_file(const std::string& path);

    // Sets features from a frame laid out like evaluate's result (two leading
    // values, then one per feature). A frame of fewer than feature_count + 2
    // values changes nothing.
    void normalize_input(std::vector<float> frame);

    // Replaces condition whole; fewer than condition_width values change
    // nothing.
    void set_input(std::vector<float> values);

    // The lag between conditioning frames and generated frames: the sum of
    // each convolution layer's tap count / 2.
    std::int32_t output_count() const;

    // Advances the model by one frame and returns the two raw trailing values
    // of the frame output_count() calls back, then feature_count
    // de-normalised samples. A frame shorter than frame_width is padded with
    // zeros. Without convolution layers it returns features and changes
    // nothing. Draws 3 * feature_count dsp_rand values.
    std::vector<float> evaluate(std::vector<float> frame);

    // The network part of evaluate (queue, convolution stack, stages and
    // output blocks): the 4 * feature_count parameter values, without draws.
    std::vector<float> compute_parameters(std::vector<float> frame);

    // The output head: one sample per feature from the four parameter blocks
    // of params, in feature order, three dsp_rand values each. Throws
    // std::invalid_argument when params holds fewer than 4 * count values or
    // scales fewer than count.
    static std::vector<float> sample_features(const std::vector<float>& params,
                                              const std::vector<float>& scales, std::int32_t count);

    // One feature's mixture, from its four raw parameters.
    struct mixture_components {
        float location = 0.0f;          // xi
        float spread = 0.0f;            // omega
        float skew = 0.0f;              // alpha
        float shape = 0.0f;             // beta
        std::array<float, 4> weights{}; // normalised
        std::array<float, 4> means{};
        std::array<float, 4> scales{};
        float mean = 0.0f; // of the whole mixture
    };
    static mixture_components head_components(float raw_location, float raw_spread, float raw_skew,
                                              float raw_shape);
    // The sample of component k with normal value z at temperature t.
    static float head_sample(const mixture_components& mixture, std::int32_t k, float z, float t);

    // A component index 0..3 for one generator value r; weights[3] is never
    // read. The no-argument form draws r.
    static std::int32_t draw_component(const std::array<float, 4>& weights, std::int32_t r);
    static std::int32_t draw_component(const std::array<float, 4>& weights);
    // An approximately standard normal value from two generator values, r1
    // first; |z| stays below about 3.71692.
    static float draw_normal(std::int32_t r1, std::int32_t r2);
    static float draw_normal();

private:
    bool shapes_runnable() const;
};

} // namespace tovek
