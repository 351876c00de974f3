/*
 * Loads and runs a sequence model one frame at a time. load_blob reads a header of widths, stage
 * indices, normalisation ranges and a condition vector, then the layer records in a fixed order,
 * and checks their shapes with shapes_runnable. Each evaluate call feeds the frame through causal
 * convolutions into a conditioning vector, runs the previous features through gated stages into a
 * skip sum, and turns the output blocks' values into four mixture parameters per feature, from
 * which new features are sampled. Those features feed the next call, and frame_queue delays the
 * two control values returned with each result.
 */
#include "models/seqmodel.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "config/utilities.h"
#include "dsp/dsp_numeric.h"
#include "models/blob.h"

namespace tovek {

namespace {

using nn::blob_count;

// The floats a record declares in its header, or -1 when the header is cut
// short or holds a negative size. Computed in 64 bits, so no header wraps.
std::int64_t dense_record_length(const float* at, const float* end) {
    // A header of 4, 3, 4 declares 3 + 12 + 4 = 19 floats.
    if (nn::blob_remaining(at, end) < 3) return -1;
    const std::int64_t r = blob_count(at[0]), c = blob_count(at[1]), b = blob_count(at[2]);
    if (r < 0 || c < 0 || b < 0) return -1;
    return 3 + r * c + b;
}

// k taps of r×c plus b trailing floats; header 2, 3, 2, 2 declares 4 + 12 + 2 = 18. The guard
// keeps k·tap under a quarter of INT64_MAX, so the sum cannot overflow.
std::int64_t causal_record_length(const float* at, const float* end) {
    if (nn::blob_remaining(at, end) < 4) return -1;
    const std::int64_t r = blob_count(at[0]), c = blob_count(at[1]), k = blob_count(at[2]),
                       b = blob_count(at[3]);
    if (r < 0 || c < 0 || k < 0 || b < 0) return -1;
    const std::int64_t tap = r * c;
    // A tap count this large cannot be present in any blob.
    if (tap != 0 && k > INT64_MAX / 4 / tap) return -1;
    return 4 + k * tap + b;
}

// Two r×c matrices plus twice the fourth header value; the third value is only checked for sign.
// Header 2, 3, x, 2 declares 4 + 2·(6 + 2) = 20.
std::int64_t dilated_record_length(const float* at, const float* end) {
    if (nn::blob_remaining(at, end) < 4) return -1;
    const std::int64_t r = blob_count(at[0]), c = blob_count(at[1]), d = blob_count(at[3]);
    if (r < 0 || c < 0 || blob_count(at[2]) < 0 || d < 0) return -1;
    return 4 + 2 * (r * c + d);
}

// Reads one record into layer and moves at past what the reader consumed.
// True when the reader consumed exactly the declared record.
template <typename layer_type>
bool read_record(layer_type& layer, const float*& at, const float* end,
                 std::int64_t (*declared)(const float*, const float*)) {
    // The declared length is read before load_blob, so a reader that consumes a different count is
    // caught even when it returns normally.
    const std::int64_t length = declared(at, end);
    const float* next = layer.load_blob(at, end);
    const bool whole = length >= 0 && next - at == length;
    at = next;
    return whole;
}

// Clamps that give the bound for a NaN.
float at_least(float v, float bound) {
    // A NaN compares false, so it yields the bound.
    return v > bound ? v : bound;
}
float at_most(float v, float bound) {
    return v < bound ? v : bound;
}

void rectify(Eigen::VectorXf& v) {
    for (Eigen::Index i = 0; i < v.size(); ++i) v[i] = at_least(v[i], 0.0f);
}

// 2 * (v - lo) / (hi - lo) - 1: the differences in float, the rest in double.
float normalised(float v, float lo, float hi) {
    // v = 5 with lo 0 and hi 10 gives 0; lo gives -1 and hi gives 1.
    const float num = v - lo;
    const float den = hi - lo;
    return static_cast<float>(2.0 * static_cast<double>(num) / static_cast<double>(den) - 1.0);
}

// -1 unless the layer holds exactly two matrices, and -1 fails every comparison with the
// non-negative sizes shapes_runnable uses.
Eigen::Index dilated_in(const dilated_conv_layer& l) {
    return l.weights.size() == 2 ? l.weights[0].cols() : -1;
}
Eigen::Index dilated_out(const dilated_conv_layer& l) {
    return l.weights.size() == 2 ? l.weights[0].rows() : -1;
}

} // namespace

seqmodel::seqmodel() = default;

// Layers are copied block by block; frame_queue is not among the copied members.
seqmodel::seqmodel(const seqmodel& source)
    : frame_width(source.frame_width), gate_width(source.gate_width), reserved(source.reserved),
      feature_count(source.feature_count), conv_output_width(source.conv_output_width),
      condition_width(source.condition_width), stage_indices(source.stage_indices),
      norm_min(source.norm_min), norm_max(source.norm_max), condition(source.condition),
      noise_scales(source.noise_scales), features(source.features) {
    // The layer type is taken from the pointer, so one lambda copies every kind of layer and keeps
    // null pointers null.
    const auto copy_one = [](const auto& p) {
        using layer_type = std::decay_t<decltype(*p)>;
        return p ? std::make_unique<layer_type>(*p) : nullptr;
    };
    const auto copy_list = [&](auto& into, const auto& from) {
        into.reserve(from.size());
        for (const auto& p : from) into.push_back(copy_one(p));
    };
    copy_list(conv_layers, source.conv_layers);
    input_layer = copy_one(source.input_layer);
    copy_list(dilated_layers, source.dilated_layers);
    copy_list(condition_layers, source.condition_layers);
    copy_list(skip_layers, source.skip_layers);
    copy_list(residual_layers, source.residual_layers);
    skip_condition_layer = copy_one(source.skip_condition_layer);
    copy_list(output_layers, source.output_layers);
}

seqmodel::~seqmodel() = default;

bool seqmodel::load_file(const std::string& path) {
    return load_blob(read_raw_file(path));
}

bool seqmodel::load_blob(std::vector<float> blob) {
    const float* at = blob.data();
    const float* const end = at + blob.size();
    const auto remaining = [&] { return nn::blob_remaining(at, end); };
    // Seven header counts: six widths and the number of stage indices.
    if (remaining() < 7) return false;
    frame_width = blob_count(at[0]);
    gate_width = blob_count(at[1]);
    reserved = blob_count(at[2]);
    feature_count = blob_count(at[3]);
    conv_output_width = blob_count(at[4]);
    condition_width = blob_count(at[5]);
    const std::int64_t stages_listed = blob_count(at[6]);
    at += 7;

    if (stages_listed > 0) {
        if (remaining() < stages_listed) return false;
        for (std::int64_t i = 0; i < stages_listed; ++i) stage_indices.push_back(blob_count(*at++));
    }
    // Each normalisation array has two control entries and then one per feature, so 20 features
    // read 22 minima and then 22 maxima.
    const std::int64_t norm_size = static_cast<std::int64_t>(feature_count) + 2;
    if (norm_size > 0) {
        if (remaining() < 2 * norm_size) return false;
        norm_min.assign(at, at + norm_size);
        at += norm_size;
        norm_max.assign(at, at + norm_size);
        at += norm_size;
        // A zero or non-finite range would make every later sample NaN.
        for (std::int64_t j = 0; j < norm_size; ++j) {
            const float range = norm_max[j] - norm_min[j];
            if (range == 0.0f || !std::isfinite(range)) return false;
        }
    }
    if (condition_width > 0) {
        if (remaining() < condition_width) return false;
        condition.assign(at, at + condition_width);
        at += condition_width;
    }
    if (remaining() < 1) return false;
    const std::int32_t conv_count = blob_count(*at++);

    // Without a convolution layer the model only ever returns its features,
    // so the later records need not be complete.
    const bool strict = conv_count > 0;
    for (std::int32_t i = 0; i < conv_count; ++i) {
        conv_layers.push_back(std::make_unique<causal_conv_layer>());
        if (!read_record(*conv_layers.back(), at, end, causal_record_length)) return false;
    }
    input_layer = std::make_unique<dilated_conv_layer>();
    input_layer->reversed = true;
    // In strict mode any short or mismatched record fails the load; otherwise loading goes on from
    // where the reader stopped.
    if (!read_record(*input_layer, at, end, dilated_record_length) && strict) return false;
    // There is one stage fewer than listed indices; 4 indices give 3 stages, each reading a
    // dilated, condition, skip and residual record in that order.
    for (std::int64_t s = 0; s + 1 < static_cast<std::int64_t>(stage_indices.size()); ++s) {
        dilated_layers.push_back(std::make_unique<dilated_conv_layer>());
        if (!read_record(*dilated_layers.back(), at, end, dilated_record_length) && strict)
            return false;
        for (auto* list : {&condition_layers, &skip_layers, &residual_layers}) {
            list->push_back(std::make_unique<nn::dense_block>());
            if (!read_record(*list->back(), at, end, dense_record_length) && strict) return false;
        }
    }
    skip_condition_layer = std::make_unique<nn::dense_block>();
    if (!read_record(*skip_condition_layer, at, end, dense_record_length) && strict) return false;
    for (int i = 0; i < 2; ++i) {
        output_layers.push_back(std::make_unique<nn::dense_block>());
        if (!read_record(*output_layers.back(), at, end, dense_record_length) && strict)
            return false;
    }

    if (feature_count > 0) features.assign(static_cast<std::size_t>(feature_count), 0.0f);
    const std::int64_t n = feature_count;
    // Per-feature noise scales: 6 at 0.05, 4 at 0.2, 10 at 0.3 and 20 at 0.4, then 0.7 up to n − 5
    // and 0.01 after; 50 features get 5 at 0.7 and 5 at 0.01. Under 40 features all 40 fixed
    // values remain.
    noise_scales.assign(6, 0.05f);
    noise_scales.insert(noise_scales.end(), 4, 0.2f);
    noise_scales.insert(noise_scales.end(), 10, 0.3f);
    noise_scales.insert(noise_scales.end(), 20, 0.4f);
    while (static_cast<std::int64_t>(noise_scales.size()) < n - 5) noise_scales.push_back(0.7f);
    while (static_cast<std::int64_t>(noise_scales.size()) < n) noise_scales.push_back(0.01f);

    // A non-strict load reports success without checking shapes.
    return !strict || shapes_runnable();
}

// Checks the network as compute_parameters walks it, each block taking the width the previous one
// gives: the frame through the convolutions, their output plus the condition into the
// skip-condition block, the features through the input layer and the stages, and the skip sum
// through the output blocks, which must give 4 values per feature.
bool seqmodel::shapes_runnable() const {
    const std::int64_t f = feature_count;
    // frame_width must be at least 2 because the last two frame values are controls.
    if (f < 0 || frame_width < 2 || gate_width < 0 || conv_output_width < 0 || condition_width < 0)
        return false;
    if (static_cast<std::int64_t>(norm_min.size()) != f + 2 ||
        static_cast<std::int64_t>(norm_max.size()) != f + 2 ||
        static_cast<std::int64_t>(noise_scales.size()) < f ||
        static_cast<std::int64_t>(features.size()) != f)
        return false;
    if (conv_layers.empty() || output_count() <= 0) return false;

    Eigen::Index width = frame_width;
    for (const auto& layer : conv_layers) {
        // Each convolution's first tap must take the current width, and its row count becomes the
        // next layer's input width.
        if (!layer || layer->taps.empty() || layer->taps.front().cols() != width) return false;
        width = layer->taps.front().rows();
    }
    if (width < conv_output_width) return false;
    if (static_cast<std::int64_t>(condition.size()) < condition_width) return false;
    const Eigen::Index c_len = static_cast<Eigen::Index>(conv_output_width) + condition_width;

    if (!skip_condition_layer || skip_condition_layer->weights.cols() != c_len) return false;
    const Eigen::Index s_len = skip_condition_layer->weights.rows();
    if (!input_layer || dilated_in(*input_layer) != f) return false;
    Eigen::Index e_len = dilated_out(*input_layer);

    const std::size_t stages = stage_indices.size() > 1 ? stage_indices.size() - 1 : 0;
    if (dilated_layers.size() != stages || condition_layers.size() != stages ||
        skip_layers.size() != stages || residual_layers.size() != stages)
        return false;
    for (std::size_t i = 0; i < stages; ++i) {
        const dilated_conv_layer* dilated = dilated_layers[i].get();
        const nn::dense_block* cond = condition_layers[i].get();
        const nn::dense_block* skip = skip_layers[i].get();
        const nn::dense_block* residual = residual_layers[i].get();
        if (!dilated || !cond || !skip || !residual) return false;
        if (dilated_in(*dilated) != e_len) return false;
        const Eigen::Index g_len = dilated_out(*dilated);
        // A stage's gated output needs a filter half and a gate half of gate_width each, and e
        // needs gate_width slots to overwrite.
        if (g_len < 2 * static_cast<Eigen::Index>(gate_width) || e_len < gate_width) return false;
        if (cond->weights.cols() != c_len || cond->weights.rows() < g_len) return false;
        // The skip output must cover every entry of the skip sum it is added to.
        if (skip->weights.cols() != e_len || skip->weights.rows() < s_len) return false;
        // The residual is added to the head of the saved e, so it may not be longer, and its
        // length becomes e's for the next stage.
        if (residual->weights.cols() != e_len || residual->weights.rows() > e_len) return false;
        e_len = residual->weights.rows();
    }

    Eigen::Index len = s_len;
    for (const auto& block : output_layers) {
        if (!block || block->weights.cols() != len) return false;
        len = block->weights.rows();
    }
    return len >= 4 * f;
}

void seqmodel::normalize_input(std::vector<float> frame) {
    const std::int64_t n = feature_count;
    // The frame holds two control values and then the features; a short frame or short range
    // arrays leave the features unchanged.
    if (n <= 0 || static_cast<std::int64_t>(frame.size()) < n + 2) return;
    if (static_cast<std::int64_t>(norm_min.size()) < n + 2 ||
        static_cast<std::int64_t>(norm_max.size()) < n + 2)
        return;
    features.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        features[i] = normalised(frame[i + 2], norm_min[i + 2], norm_max[i + 2]);
}

void seqmodel::set_input(std::vector<float> values) {
    // A vector shorter than condition_width is ignored, so the condition always has the length the
    // blocks expect.
    if (static_cast<std::int64_t>(values.size()) < condition_width) return;
    condition = std::move(values);
}

std::int32_t seqmodel::output_count() const {
    std::int64_t total = 0;
    for (const auto& layer : conv_layers)
        if (layer) total += static_cast<std::int64_t>(layer->taps.size()) / 2;
    return total > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(total);
}

std::vector<float> seqmodel::compute_parameters(std::vector<float> frame) {
    if (conv_layers.empty()) return {};
    // Checked on every call: a model changed by hand after loading must not
    // read outside its vectors.
    if (!shapes_runnable())
        throw std::logic_error("sequence model shapes do not allow an evaluation");
    if (static_cast<std::int64_t>(frame.size()) < frame_width)
        frame.resize(static_cast<std::size_t>(frame_width), 0.0f);

    frame_queue.push_back(
        Eigen::Map<const Eigen::VectorXf>(frame.data(), static_cast<Eigen::Index>(frame.size())));
    // The queue holds at most output_count frames, so once full its front is the frame from
    // output_count − 1 calls earlier.
    if (static_cast<std::int64_t>(frame_queue.size()) > output_count()) frame_queue.pop_front();

    const Eigen::Index w = frame_width;
    Eigen::VectorXf a = Eigen::Map<const Eigen::VectorXf>(frame.data(), w);
    // Only the last two values are normalised, with norm entries 0 and 1, and the last is held
    // within ±0.95; the others enter the convolutions raw.
    a[w - 2] = normalised(a[w - 2], norm_min[0], norm_max[0]);
    a[w - 1] = at_most(at_least(normalised(a[w - 1], norm_min[1], norm_max[1]), -0.95f), 0.95f);
    // Each convolution step is followed by zeroing negatives.
    for (const auto& layer : conv_layers) {
        a = layer->step(std::move(a));
        rectify(a);
    }

    // The conditioning vector is the head of the convolution output followed by the condition
    // values.
    Eigen::VectorXf c(static_cast<Eigen::Index>(conv_output_width) + condition_width);
    c.head(conv_output_width) = a.head(conv_output_width);
    for (std::int32_t j = 0; j < condition_width; ++j) c[conv_output_width + j] = condition[j];

    Eigen::VectorXf s = skip_condition_layer->apply(c);
    // The input layer reads the features from the previous call, or zeros after loading.
    Eigen::VectorXf e = input_layer->step(Eigen::Map<const Eigen::VectorXf>(
        features.data(), static_cast<Eigen::Index>(features.size())));
    for (std::size_t i = 0; i < dilated_layers.size(); ++i) {
        Eigen::VectorXf g = dilated_layers[i]->step(e);
        const Eigen::VectorXf conditioned = condition_layers[i]->apply(c);
        // shapes_runnable ensures the condition output is at least as long as g.
        for (Eigen::Index j = 0; j < g.size(); ++j) g[j] = g[j] + conditioned[j];
        const Eigen::VectorXf e_saved = e;
        // The first gate_width entries of e become tanh of the filter half times the logistic
        // sigmoid of the gate half, since 1/(1 + e^-g) is that sigmoid.
        for (Eigen::Index j = 0; j < gate_width; ++j) {
            const double filter = std::tanh(g[j]);
            const double gate = std::exp(-g[gate_width + j]);
            e[j] = static_cast<float>(filter / (gate + 1.0));
        }
        const Eigen::VectorXf skipped = skip_layers[i]->apply(e);
        for (Eigen::Index j = 0; j < s.size(); ++j) s[j] = s[j] + skipped[j];
        const Eigen::VectorXf r = residual_layers[i]->apply(e);
        // The residual adds to e as it was before gating.
        e = r + e_saved.head(r.size());
    }
    // Negatives are zeroed before every output block, including the summed skip entering the
    // first.
    for (const auto& block : output_layers) {
        rectify(s);
        s = block->apply(std::move(s));
    }
    // The first 4·feature_count outputs are read as four blocks of feature_count: location,
    // spread, skew and shape.
    const Eigen::Index params = 4 * static_cast<Eigen::Index>(feature_count);
    return std::vector<float>(s.data(), s.data() + params);
}

std::vector<float> seqmodel::evaluate(std::vector<float> frame) {
    // Without convolution layers the current features are returned and the queue is not touched.
    if (conv_layers.empty()) return features;
    const std::vector<float> params = compute_parameters(std::move(frame));
    const std::vector<float> y = sample_features(params, noise_scales, feature_count);
    const auto n = static_cast<std::size_t>(feature_count);
    // The samples become the features the input layer reads on the next call.
    for (std::size_t j = 0; j < n; ++j) features[j] = y[j];

    const Eigen::VectorXf& front = frame_queue.front();
    std::vector<float> result(n + 2);
    // The returned controls are the last two raw values of the queue's oldest frame.
    result[0] = front[front.size() - 2];
    result[1] = front[front.size() - 1];
    for (std::size_t j = 0; j < n; ++j) {
        const float range = norm_max[j + 2] - norm_min[j + 2];
        // Maps a sample back to its range: -1 gives the minimum and 1 the maximum; with range 0 to
        // 10, a sample of 0 gives 5.
        result[j + 2] = static_cast<float>((static_cast<double>(y[j]) + 1.0) * 0.5 *
                                               static_cast<double>(range) +
                                           static_cast<double>(norm_min[j + 2]));
    }
    return result;
}

std::int32_t seqmodel::draw_component(const std::array<float, 4>& weights, std::int32_t r) {
    const float u = static_cast<float>(r) / 32767.0f;
    if (weights[0] > u) return 0;
    const float two = weights[0] + weights[1];
    if (two > u) return 1;
    if (two + weights[2] > u) return 2;
    return 3;
}

std::int32_t seqmodel::draw_component(const std::array<float, 4>& weights) {
    return draw_component(weights, dsp_rand());
}

// Box–Muller cosine branch; u1 is floored at 0.001, so the radius never exceeds sqrt(-2 ln 0.001),
// about 3.72.
float seqmodel::draw_normal(std::int32_t r1, std::int32_t r2) {
    const float u1 = at_least(static_cast<float>(r1) / 32767.0f, 0.001f);
    const float v = static_cast<float>(r2) / 32767.0f;
    const double radius = std::sqrt(-2.0 * static_cast<double>(std::log(u1)));
    return static_cast<float>(radius * std::cos(6.283185307179586 * static_cast<double>(v)));
}

float seqmodel::draw_normal() {
    const std::int32_t r1 = dsp_rand();
    const std::int32_t r2 = dsp_rand();
    return draw_normal(r1, r2);
}

// Location and skew are squashed to (-1, 1), shape to (0, 2) and spread to (2/255)·e^(4σ), about
// 0.0078 to 0.43. Component k then gets weight skew^(2k)·shape^k·0.5714^k, normalised afterwards;
// scale spread·e^(k(1.1|skew| − 1)); and mean location + 1.6·skew·k·scale. A skew of 0 leaves all
// weight on component 0, whose mean is the location.
seqmodel::mixture_components seqmodel::head_components(float raw_location, float raw_spread,
                                                       float raw_skew, float raw_shape) {
    mixture_components out;
    // Each element through the same scalar exp, so its bits do not depend on
    // its place in a block.
    const float e0 = std::exp(-raw_location);
    out.location = 2.0f / (e0 + 1.0f) - 1.0f;
    const float e1 = std::exp(-raw_spread);
    out.spread = (2.0f / 255.0f) * std::exp(4.0f / (e1 + 1.0f));
    const float e2 = std::exp(-raw_skew);
    out.skew = 2.0f / (e2 + 1.0f) - 1.0f;
    const float e3 = std::exp(-raw_shape);
    out.shape = 2.0f / (e3 + 1.0f);

    const double alpha = out.skew;
    float total = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const double a2k = std::pow(alpha, 2 * k);
        const float bk = std::pow(out.shape, static_cast<float>(k)); // powf
        const double ratio = std::pow(0.5714285714285714, k);
        out.weights[k] = static_cast<float>(a2k * static_cast<double>(bk) * ratio);
        out.scales[k] =
            static_cast<float>(static_cast<double>(out.spread) *
                               std::exp(static_cast<double>(k) * (1.1 * std::fabs(alpha) - 1.0)));
        const float ks = static_cast<float>(k) * out.scales[k];
        out.means[k] = static_cast<float>(static_cast<double>(out.location) +
                                          1.6 * alpha * static_cast<double>(ks));
        total = total + out.weights[k];
    }
    for (float& w : out.weights) w = w / total;
    const auto& w = out.weights;
    const auto& m = out.means;
    // The mixture mean is the weighted sum of the four means, added in pairs.
    out.mean = (w[0] * m[0] + w[2] * m[2]) + (w[1] * m[1] + w[3] * m[3]);
    return out;
}

// Moves component k's mean toward the mixture mean by t and adds z·sk·t; t = 0 returns the
// component mean, and t = 1 gives the mixture mean plus z·sk. k & 3 keeps the index within the
// four components.
float seqmodel::head_sample(const mixture_components& mixture, std::int32_t k, float z, float t) {
    const float mk = mixture.means[static_cast<std::size_t>(k & 3)];
    const float sk = mixture.scales[static_cast<std::size_t>(k & 3)];
    const float d = mixture.mean - mk;
    float y = mk + t * d;
    y = y + z * (sk * t);
    return y;
}

// Each feature uses its four parameters and its own scale as t; it draws one value for the
// component and two for the normal, in that order, so the random sequence decides the samples.
std::vector<float> seqmodel::sample_features(const std::vector<float>& params,
                                             const std::vector<float>& scales, std::int32_t count) {
    if (count < 0 || static_cast<std::int64_t>(params.size()) < 4 * std::int64_t{count} ||
        static_cast<std::int64_t>(scales.size()) < count)
        throw std::invalid_argument("output head needs 4 parameters and a scale per feature");
    const auto n = static_cast<std::size_t>(count);
    std::vector<float> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        const mixture_components mixture =
            head_components(params[j], params[n + j], params[2 * n + j], params[3 * n + j]);
        const std::int32_t k = draw_component(mixture.weights);
        const float z = draw_normal();
        out[j] = head_sample(mixture, k, z, scales[j]);
    }
    return out;
}

} // namespace tovek
