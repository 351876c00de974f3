// Feeds arbitrary floats to the float-blob record readers. The first byte
// picks the reader; the remaining bytes, taken as floats, are the blob. What
// loads is then used the way a model would use it.
#include "dsp/dsp_numeric.h"
#include "models/causal_conv_layer.h"
#include "models/dense_block.h"
#include "models/dilated_conv_layer.h"
#include "models/gmm.h"
#include "models/matrix_blob.h"
#include "models/render_network.h"
#include "models/seqmodel.h"
#include "models/simple_transformer.h"
#include "models/transformer_set.h"
#include "models/udemodel.h"
#include "models/udemodel_factorized.h"
#include "models/voice_transformer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

enum selector : std::uint8_t {
    dense_block_record = 0,
    matrix_record = 1,
    causal_section = 2,
    dilated_section = 3,
    mixture_record = 4,
    simple_transformer_record = 5,
    voice_transformer_record = 6,
    transformer_set_blob = 7,
    seqmodel_blob = 8,
    render_network_blob = 9,
    unit_model_blob = 10,
    factorized_unit_model_blob = 11,
};

// Bounds the work done with a loaded record, not what the reader accepts.
constexpr Eigen::Index max_use_elements = 1 << 20;

void fuzz_dense_block(const float* begin, const float* end) {
    tovek::nn::dense_block block;
    const float* at = block.load_blob(begin, end);
    if (at < begin || at > end) __builtin_trap();
    if (block.weights.rows() <= max_use_elements && block.weights.cols() <= max_use_elements) {
        const tovek::nn::dense_block copy(block);
        copy.apply(Eigen::VectorXf::Zero(copy.weights.cols()));
    }
    // A second read over the same blob exercises the kept-storage path.
    block.load_blob(begin, end);
}

void fuzz_matrix(const float* begin, const float* end) {
    Eigen::MatrixXf m;
    const float* at = tovek::nn::read_matrix_blob(m, begin, end);
    if (at < begin || at > end) __builtin_trap();
    if (m.cols() > max_use_elements) return;
    const auto rows = static_cast<std::int32_t>(m.rows());
    tovek::nn::matrix_row(m, 0);
    tovek::nn::matrix_row(m, rows - 1);
    tovek::nn::gather_rows(m, {-1, 0, rows, rows - 1});
}

// After a complete load, three steps with frames of m zeros.
template <typename layer_type>
void fuzz_conv_section(const float* begin, const float* end, std::int64_t section_floats) {
    layer_type layer;
    const float* at = layer.load_blob(begin, end);
    if (at < begin || at > end) __builtin_trap();
    if (at - begin != section_floats) return;
    const std::int32_t m = dsp_trunc_i32(begin[1]);
    if (m < 0 || m > max_use_elements) return;
    // A section may hold a million empty taps or frames; stepping them all
    // tests nothing more than stepping a few.
    if (layer.history.size() > 4096) return;
    for (int t = 0; t < 3; ++t)
        layer.step(Eigen::VectorXf::Zero(m));
    layer_type copy(layer);
    copy.step(Eigen::VectorXf::Zero(m));
}

// The length a complete section would have (wrapping for absurd headers,
// which never load), or -1 when the header is unusable.
std::int64_t section_length(const float* begin, const float* end, int matrices) {
    if (end - begin < 4) return -1;
    std::uint64_t header[4];
    for (int i = 0; i < 4; ++i) {
        const std::int32_t v = dsp_trunc_i32(begin[i]);
        if (v < 0) return -1;
        header[i] = static_cast<std::uint64_t>(v);
    }
    const std::uint64_t taps = matrices < 0 ? header[2] : static_cast<std::uint64_t>(matrices);
    const std::uint64_t biases = matrices < 0 ? header[3] : 2 * header[3];
    const std::uint64_t total = 4 + taps * header[0] * header[1] + biases;
    return static_cast<std::int64_t>(total & INT64_MAX);
}

void fuzz_mixture(const float* begin, const float* end) {
    tovek::gmm mixture(1, 0);
    const float* at = mixture.load_blob(begin, end);
    if (at < begin || at > end) __builtin_trap();
    if (mixture.num_dims() > 1024) return;
    mixture.prepare();
    mixture.posterior(std::vector<float>(static_cast<std::size_t>(mixture.num_dims()), 0.0f), 1.0);
    tovek::gmm copy(1, 1);
    copy = mixture;
    copy.to_blob();
}

// After a read: one transform of D zeros and the record written back.
template <typename transformer_type>
void fuzz_transformer(const float* begin, const float* end, std::int32_t dims) {
    transformer_type transformer;
    const float* at = transformer.load_blob(begin, end);
    if (at < begin || at > end) __builtin_trap();
    transformer.transform(std::vector<float>(static_cast<std::size_t>(dims), 0.0f));
    transformer.clone()->transform({});
    transformer.save_blob();
}

// After a successful load: transforms at four F0 values with the first voice
// transformer's D zeros, then the set written back.
void fuzz_transformer_set(const float* begin, const float* end) {
    tovek::transformer_set set;
    if (!set.load_blob(std::vector<float>(begin, end))) return;
    std::int32_t dims = 0;
    for (const auto& t : set.transformers) {
        if (const auto* voice = dynamic_cast<const tovek::voice_transformer*>(t.get())) {
            dims = voice->mixture.num_dims();
            break;
        }
    }
    if (dims > 1024) return;
    const std::vector<float> features(static_cast<std::size_t>(dims), 0.0f);
    for (float f0 : {0.0f, 150.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN()})
        set.transform(features, f0);
    tovek::transformer_set copy(set);
    copy.save_blob();
}

// After a successful load: five evaluations with frames of frame_width
// zeros, on the model and on a copy.
void fuzz_seqmodel(const float* begin, const float* end) {
    tovek::seqmodel model;
    if (!model.load_blob(std::vector<float>(begin, end))) return;
    if (model.frame_width > max_use_elements) return;
    for (const auto& layer : model.conv_layers)
        if (layer->history.size() > 4096) return;
    const std::vector<float> frame(static_cast<std::size_t>(model.frame_width), 0.0f);
    tovek::seqmodel copy(model);
    for (int call = 0; call < 5; ++call) {
        const std::vector<float> out = model.evaluate(frame);
        const std::size_t want = model.conv_layers.empty()
                                     ? model.features.size()
                                     : static_cast<std::size_t>(model.feature_count) + 2;
        if (out.size() != want) __builtin_trap();
    }
    copy.evaluate(std::vector<float>(1, 0.0f));
}

// After a successful load and limits of +-24: one frame of zeros, every
// deviation within the limits.
void fuzz_render_network(const float* begin, const float* end) {
    tovek::nn::render_network network;
    if (!network.load_blob(std::vector<float>(begin, end))) return;
    network.set_limits(24.0f, -24.0f);
    const std::vector<float> out =
        network.render(std::vector<float>(network.norm_min.size(), 0.0f));
    if (out.size() != network.norm_min.size()) __builtin_trap();
    for (float d : out)
        if (!(d >= -24.0f && d <= 24.0f)) __builtin_trap();
}

} // namespace

// A loaded unit model evaluates a window of 0, -1 and V (outside the table)
// and scores the result against itself.
template <typename Model> void fuzz_unit_model(const float* begin, const float* end) {
    Model m;
    if (!m.load_blob(std::vector<float>(begin, end))) return;
    const std::int32_t n = m.window_length();
    if (n <= 0 || n > 4096 || m.embedding->size() > max_use_elements) return;
    std::vector<std::int32_t> window(static_cast<std::size_t>(n), 0);
    window[0] = -1;
    window.back() = static_cast<std::int32_t>(m.embedding->rows());
    const std::vector<float> f = m.evaluate(window);
    if (static_cast<std::int32_t>(f.size()) != m.feature_size()) __builtin_trap();
    if (!(m.score(f, f) >= 0.0f)) __builtin_trap();
    m.clone()->evaluate(window);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<float> blob((size - 1) / sizeof(float));
    if (!blob.empty()) std::memcpy(blob.data(), data + 1, blob.size() * sizeof(float));
    const float* begin = blob.data();
    const float* end = begin + blob.size();
    switch (data[0]) {
        case dense_block_record:
            fuzz_dense_block(begin, end);
            break;
        case matrix_record:
            fuzz_matrix(begin, end);
            break;
        case causal_section:
            fuzz_conv_section<tovek::causal_conv_layer>(begin, end, section_length(begin, end, -1));
            break;
        case dilated_section:
            fuzz_conv_section<tovek::dilated_conv_layer>(begin, end, section_length(begin, end, 2));
            break;
        case mixture_record:
            fuzz_mixture(begin, end);
            break;
        case simple_transformer_record:
            fuzz_transformer<tovek::simple_transformer>(begin, end, 0);
            break;
        case voice_transformer_record: {
            // The feature length is the mixture's dimension, which the record
            // itself gives; bounded to keep the work small.
            tovek::gmm probe(1, 0);
            probe.load_blob(begin, end);
            if (probe.num_dims() <= 1024)
                fuzz_transformer<tovek::voice_transformer>(begin, end, probe.num_dims());
            break;
        }
        case transformer_set_blob:
            fuzz_transformer_set(begin, end);
            break;
        case seqmodel_blob:
            fuzz_seqmodel(begin, end);
            break;
        case render_network_blob:
            fuzz_render_network(begin, end);
            break;
        case unit_model_blob:
            fuzz_unit_model<tovek::nn::udemodel>(begin, end);
            break;
        case factorized_unit_model_blob:
            fuzz_unit_model<tovek::nn::udemodel_factorized>(begin, end);
            break;
        default:
            break;
    }
    return 0;
}
