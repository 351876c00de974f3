/*
 * Renders a vector of band levels into random per-band deviations through a two-layer network.
 * load_blob reads a power-of-two band count, per-band minimum, maximum and offset, then a hidden
 * and an output block. render scales the levels into [-0.5, 0.5], runs the hidden block with
 * negatives zeroed and then the output block, and draws a normal sample per band from the first
 * two output thirds. It passes those samples through dsp_dct, scales and offsets each band, and
 * clamps it to the limits from set_limits.
 */
#include "models/render_network.h"

#include <bit>
#include <cmath>
#include <utility>

#include "config/utilities.h"
#include "dsp/dsp_dct.h"
#include "dsp/dsp_numeric.h"
#include "models/blob.h"

namespace tovek::nn {

namespace {

constexpr std::int32_t max_bands = 65536;

// n & (n - 1) is zero only for powers of two: 8 & 7 is 0, but 6 & 5 is 4.
bool is_band_count(std::int32_t n) {
    return n >= 2 && n <= max_bands && (n & (n - 1)) == 0;
}

} // namespace

// Approximates exp(v/2) by building float bits directly: 0.7213475 is 0.5/ln 2, turning v into a
// base-2 exponent, and multiplying by 2^23 moves that into the exponent field; v = 0 gives a value
// close to 1.
float half_exp(float v) {
    float t = v * 0.7213475f;
    if (t < -126.0f) t = -126.0f;
    // Above 128 the pattern would no longer encode a finite float.
    if (t > 128.0f) t = 128.0f;
    const float u = (t + 126.942696f) * 8388608.0f;
    return std::bit_cast<float>(dsp_trunc_u32(u));
}

// Box–Muller with fast approximations: a and b are scaled by 1/32767 to [0, 1], the log of u is
// estimated from u's bit pattern, the radius is sqrt(-2 ln u), and c and s approximate the cosine
// and sine of theta in [-π, π].
void draw_normal_pair(std::int32_t a, std::int32_t b, float& first, float& second) {
    const float p = static_cast<float>(a) / 32767.0f;
    // The small offset keeps u above zero, so the log estimate stays finite when a is 0.
    const float u = static_cast<float>(static_cast<double>(p) + 1e-8);
    const float q = static_cast<float>(b) / 32767.0f;
    const float theta =
        static_cast<float>(static_cast<double>(q) * 6.283185307179586 - 3.141592653589793);

    const float log_u =
        static_cast<float>(std::bit_cast<std::uint32_t>(u)) * 8.262958e-08f - 87.98997f;
    const double e = -2.0 * static_cast<double>(log_u);
    // When the log estimate comes out positive near u = 1, the radius is 0 instead of the square
    // root of a negative number.
    const float radius = e < 0.0 ? 0.0f : static_cast<float>(std::sqrt(e));

    const float magnitude = std::fabs(theta);
    const float c0 = 1.0f - 0.63661975f * magnitude;
    const float c = c0 + 0.54641336f * c0 * (1.0f - c0 * c0);
    const float s0 = (1.2732395f - 0.40528473f * magnitude) * theta;
    const float k = std::copysign(0.2230851f, theta);
    const float s = s0 * (k * s0 + 0.77633023f);
    first = c * radius;
    second = s * radius;
}

void draw_normal_pair(float& first, float& second) {
    const std::int32_t a = dsp_rand();
    const std::int32_t b = dsp_rand();
    draw_normal_pair(a, b, first, second);
}

render_network::render_network() = default;

// Copies every layer into a new block, keeping null layers null.
render_network::render_network(const render_network& source)
    : norm_min(source.norm_min), norm_max(source.norm_max), offsets(source.offsets) {
    layers.reserve(source.layers.size());
    for (const auto& layer : source.layers)
        layers.push_back(layer ? std::make_unique<dense_block>(*layer) : nullptr);
}

render_network::~render_network() = default;

bool render_network::load_file(voice_config::network_entry entry, std::string folder) {
    // With an empty folder the entry's file name is used as the whole path.
    const std::string path = folder.empty() ? entry.file : folder + "/" + entry.file;
    if (!load_path(path)) return false;
    // Limits are set only after the blob has loaded.
    set_limits(static_cast<float>(entry.upper), static_cast<float>(entry.lower));
    return true;
}

bool render_network::load_path(std::string path) {
    return load_blob(read_raw_file(path));
}

bool render_network::load_blob(std::vector<float> blob) {
    if (blob.empty()) return false;
    const std::int32_t n = blob_count(blob[0]);
    // dsp_dct leaves other lengths unchanged, which would give wrong
    // deviations without a sign.
    if (!is_band_count(n)) return false;
    const auto bands = static_cast<std::size_t>(n);
    // The count is followed by three blocks of n floats, so 8 bands need at least 25 floats before
    // the layers.
    if (blob.size() < 1 + 3 * bands) return false;
    const float* at = blob.data() + 1;
    const float* const end = blob.data() + blob.size();
    norm_min.insert(norm_min.end(), at, at + n);
    norm_max.insert(norm_max.end(), at + n, at + 2 * n);
    offsets.insert(offsets.end(), at + 2 * n, at + 3 * n);
    at += 3 * n;
    for (int i = 0; i < 2; ++i) {
        layers.push_back(std::make_unique<dense_block>());
        at = layers.back()->load_blob(at, end);
    }
    // Every float must be used, the hidden block must take n inputs and feed the output block, and
    // the output must give at least 3n values for the three per-band groups that render reads.
    if (at != end) return false;
    const dense_block& hidden = *layers[layers.size() - 2];
    const dense_block& output = *layers.back();
    return hidden.weights.cols() == n && output.weights.cols() == hidden.weights.rows() &&
           output.weights.rows() >= 3 * static_cast<Eigen::Index>(n);
}

// The upper limit is never below 0 and the lower never above it, so 0 always lies in range; an
// upper limit of -1 becomes 0.
void render_network::set_limits(float upper, float lower) {
    upper_limit = upper > 0.0f ? upper : 0.0f;
    lower_limit = lower < 0.0f ? lower : 0.0f;
}

std::vector<float> render_network::render(std::vector<float> levels) const {
    const std::size_t n = norm_min.size();
    // An unloaded or inconsistent network returns n zeros.
    if (levels.size() < n || layers.size() < 2 || !is_band_count(static_cast<std::int32_t>(n)) ||
        norm_max.size() != n || offsets.size() != n)
        return std::vector<float>(n, 0.0f);

    Eigen::VectorXf x(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // A band with minimum 0 and maximum 10 at level 7.5 gives 0.25.
        float v = (levels[i] - norm_min[i]) / (norm_max[i] - norm_min[i]) - 0.5f;
        v = v > -0.5f ? v : -0.5f; // a NaN becomes -0.5
        v = v < 0.5f ? v : 0.5f;
        x[static_cast<Eigen::Index>(i)] = v;
    }
    Eigen::VectorXf h = layers[0]->apply(std::move(x));
    for (Eigen::Index j = 0; j < h.size(); ++j) h[j] = h[j] > 0.0f ? h[j] : 0.0f;
    const Eigen::VectorXf r = layers[1]->apply(std::move(h));
    if (r.size() < 3 * static_cast<Eigen::Index>(n)) return std::vector<float>(n, 0.0f);

    const auto at = [&](std::size_t i) { return r[static_cast<Eigen::Index>(i)]; };
    std::vector<float> z(n);
    // n is a power of two and at least 2, so the pairs fill z exactly.
    for (std::size_t i = 0; i < n; i += 2) {
        float g0 = 0.0f, g1 = 0.0f;
        draw_normal_pair(g0, g1);
        // The first n outputs are used as means and the next n, through half_exp, as the spread of
        // each band's normal sample.
        z[i] = half_exp(at(n + i)) * g0 + at(i);
        z[i + 1] = half_exp(at(n + i + 1)) * g1 + at(i + 1);
    }
    z[0] = static_cast<float>(static_cast<double>(z[0]) * 0.70710678);
    dsp_dct(static_cast<int>(n), 1, z.data());
    // e.g. 8 bands give c = 0.5.
    const float c = static_cast<float>(std::sqrt(2.0 / static_cast<double>(n)));

    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The third group of outputs scales each band through half_exp of a tenth of its value.
        const float scale = 0.1f * at(2 * n + i);
        const float zc = z[i] * c;
        const float y = half_exp(scale) * zc + offsets[i];
        float d = (norm_max[i] - norm_min[i]) * y;
        d = d > lower_limit ? d : lower_limit; // a NaN becomes the lower limit
        d = d < upper_limit ? d : upper_limit;
        out[i] = d;
    }
    return out;
}

} // namespace tovek::nn
