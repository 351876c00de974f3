/*
 * Fills the gaps in a sampled curve with straight lines between the samples that are not gaps. It
 * takes the anchors from make_anchors and evaluates dsp_interp_linear at every index.
 * dsp_fill_zero_gaps then also turns the filled curve into the log of its ratio to a moving
 * average.
 */
#include "speech/kvox_gaps.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "speech/kvox_fast.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

struct anchors {
    float_block pos;
    float_block val;
    int32_t count = 0; // knots, without the two end anchors
};

// End anchors at 0 and len carry the first and last knot's value (0 when
// there is none).
template <typename IsKnot> anchors make_anchors(const float* x, int32_t len, IsKnot is_knot) {
    anchors a;
    a.pos.reset(dsp_alloc_array<float>(len + 2));
    a.val.reset(dsp_alloc_array<float>(len + 2));
    int32_t k = 1;
    for (int32_t j = 0; j < len; ++j) {
        if (!is_knot(x[j])) continue;
        a.pos[k] = static_cast<float>(j);
        a.val[k] = x[j];
        ++k;
    }
    a.count = k - 1;
    a.pos[0] = 0.0f;
    // With no knots both ends are 0, so an input made only of gaps fills with zeros.
    a.val[0] = a.count > 0 ? a.val[1] : 0.0f;
    a.pos[k] = static_cast<float>(len);
    a.val[k] = a.count > 0 ? a.val[k - 1] : 0.0f;
    return a;
}

} // namespace

void dsp_fill_gaps(float* curve, int32_t len, float marker) {
    if (len < 1) return;
    // Example: [1, marker, marker, 4] has knots (0, 1) and (3, 4) plus end anchors (0, 1) and (4,
    // 4), so indices 1 and 2 become 2 and 3. Values past the last knot repeat it.
    anchors a = make_anchors(curve, len, [marker](float v) { return !(v == marker); });
    float_block q(dsp_alloc_array<float>(len));
    for (int32_t j = 0; j < len; ++j) q[j] = static_cast<float>(j);
    float_block y(dsp_interp_linear(a.pos.get(), a.val.get(), a.count + 2, q.get(), len));
    std::memcpy(curve, y.get(), static_cast<size_t>(len) * sizeof(float));
}

float* dsp_fill_zero_gaps(const float* x, int32_t n, int32_t halfwidth) {
    if (n < 1) return dsp_alloc_array<float>(0);
    anchors a = make_anchors(x, n, [](float v) { return !(v == 0.0f); });
    if (a.count == 0) return dsp_alloc_array_zeroed<float>(n);
    float_block q(dsp_alloc_array<float>(n));
    const float last = static_cast<float>(n - 1);
    for (int32_t j = 0; j < n; ++j) q[j] = n == 1 ? 0.0f : static_cast<float>(j) * last / last;
    float_block y(dsp_interp_linear(a.pos.get(), a.val.get(), a.count + 2, q.get(), n));
    float* m = dsp_moving_average(y.get(), n, static_cast<float>(halfwidth));
    for (int32_t j = 0; j < n; ++j) {
        // Where the moving average is 0, the ratio is not finite and the result is 0.
        const float ratio = y[j] / m[j];
        m[j] = std::isfinite(ratio) ? fast_log(ratio) : 0.0f;
    }
    return m;
}
