/*
 * Filters and synthesizes float signals: an IIR difference equation, a full FIR convolution, a sum
 * of cosines and a frequency-sampled, windowed FIR design. Each public function returns a new
 * array from dsp_alloc_array or dsp_alloc_array_zeroed, while local scratch buffers are released
 * through std::free. Too short a length returns early with an empty or zeroed array.
 */
#include "dsp/dsp_filter.h"

#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Feedback terms subtracted one by one, then feed-forward terms added.
inline float general_output(const float* b, int nb, const float* a, int na, const float* x,
                            const float* y, int i) {
    // Gives y[i] = sum of b[k] x[i-k] minus sum of a[k] y[i-k] for k >= 1, with samples before the
    // start taken as zero; a[0] is never read.
    float acc = 0.0f;
    for (int k = 1; k < na; ++k)
        if (i - k >= 0) acc = acc - a[k] * y[i - k];
    for (int k = 0; k < nb; ++k)
        if (i - k >= 0) acc = acc + b[k] * x[i - k];
    return acc;
}

// Same recurrence as general_output for equal orders C, but once i >= C - 1 every index is in
// range, so the bounds tests drop out; the first C - 1 outputs still go through general_output.
// Feedback and feed-forward are summed apart, then added.
template <int C> void unrolled(const float* b, const float* a, const float* x, float* y, int n) {
    // min keeps head within y when n < C - 1; C = 4, n = 2 gives head 2, and the main loop never
    // runs.
    const int head = std::min(C - 1, n);
    for (int i = 0; i < head; ++i) y[i] = general_output(b, C, a, C, x, y, i);
    for (int i = C - 1; i < n; ++i) {
        float fb = -(a[1] * y[i - 1]);
        for (int k = 2; k < C; ++k) fb = fb - a[k] * y[i - k];
        float ff = b[0] * x[i];
        for (int k = 1; k < C; ++k) ff = ff + b[k] * x[i - k];
        y[i] = fb + ff;
    }
}

} // namespace

float* dsp_iir_filter(const float* b, int nb, const float* a, int na, const float* x, int n) {
    nb = std::max(nb, 0);
    na = std::max(na, 0);
    n = std::max(n, 0);
    // The buffer holds n + m - 1 floats but only the first n are written; the rest stay zero.
    const int m = std::max({na, nb, 1});
    float* y = dsp_alloc_array_zeroed<float>(n + m - 1);
    // Only orders 2 to 6 with na == nb take the unrolled path; any other pair, including zero or
    // one coefficient, uses general_output.
    if (na == nb) {
        switch (na) {
            case 2:
                unrolled<2>(b, a, x, y, n);
                return y;
            case 3:
                unrolled<3>(b, a, x, y, n);
                return y;
            case 4:
                unrolled<4>(b, a, x, y, n);
                return y;
            case 5:
                unrolled<5>(b, a, x, y, n);
                return y;
            case 6:
                unrolled<6>(b, a, x, y, n);
                return y;
            default:
                break;
        }
    }
    for (int i = 0; i < n; ++i) y[i] = general_output(b, nb, a, na, x, y, i);
    return y;
}

float* dsp_sum_sinusoids(const float* freq, const float* amp, const float* phase, int count,
                         int rate, int n) {
    if (n <= 0) return dsp_alloc_array_zeroed<float>(0);
    float* out = dsp_alloc_array_zeroed<float>(n);
    std::unique_ptr<float[], decltype(&std::free)> work(dsp_alloc_array_zeroed<float>(n),
                                                        &std::free);
    // c is radians per sample per hertz, so w = 2 pi freq / rate.
    const double c = 6.283185307179586 / static_cast<double>(rate);
    // Time runs from -n/2: n = 5 gives t = -2 .. 2.
    const int t0i = -n / 2;
    const float t0 = static_cast<float>(t0i);
    const float t1 = static_cast<float>(t0i + 1);
    for (int i = 0; i < count; ++i) {
        const float w = static_cast<float>(static_cast<double>(freq[i]) * c);
        const float cw = std::cos(w);
        const float bcoef = cw + cw;
        const float y0 = std::cos(w * t0 + phase[i]) * amp[i];
        out[0] += y0;
        if (n < 2) continue;
        const float y1 = std::cos(w * t1 + phase[i]) * amp[i];
        out[1] += y1;
        if (n > 2) {
            work[0] = y0;
            work[1] = y1;
            // Uses cos((t+1)w) = 2 cos w cos(tw) - cos((t-1)w), so only the first two samples call
            // cos; amplitude and phase carry over from y0 and y1.
            for (int k = 2; k < n; ++k) work[k] = bcoef * work[k - 1] - work[k - 2];
            for (int k = 2; k < n; ++k) out[k] += work[k];
        }
    }
    return out;
}

namespace {

float clamp_edge(float f) {
    // Edges are fractions of the sample rate: NaN and negatives become 0, anything above 0.5
    // becomes 0.5.
    if (!(f >= 0.0f)) return 0.0f; // NaN as 0
    return f > 0.5f ? 0.5f : f;
}

} // namespace

float* dsp_fir_design(int n, float f1, float f2, const char* kind, const char* window) {
    if (n < 2) return dsp_alloc_array_zeroed<float>(n);
    f1 = clamp_edge(f1);
    f2 = clamp_edge(f2);
    const float fn = static_cast<float>(n);
    // Edges in DFT bins: n = 8, f1 = 0.2 gives a = 1.6, fa = 1, ca = 2, frac_a = 0.6, so lowpass
    // sets h[0..1] = 1 and h[2] = 0.6.
    const double a = static_cast<double>(f1 * fn);
    const double b = static_cast<double>(f2 * fn);
    const int fa = static_cast<int>(std::floor(a)), ca = static_cast<int>(std::ceil(a));
    const int fb = static_cast<int>(std::floor(b)), cb = static_cast<int>(std::ceil(b));
    const double frac_a = a - std::trunc(a), frac_b = b - std::trunc(b);
    const int half = n / 2;
    std::unique_ptr<float[], decltype(&std::free)> hs(dsp_alloc_array_zeroed<float>(n), &std::free);
    float* h = hs.get();
    // A null or unrecognized kind leaves every bin zero.
    if (kind == nullptr) {
        // no kind: zero taps
    } else if (std::strcmp(kind, "lowpass") == 0) {
        for (int k = 0; k <= fa; ++k) h[k] = 1.0f;
        h[ca] = static_cast<float>(frac_a);
    } else if (std::strcmp(kind, "highpass") == 0) {
        for (int k = fa + 1; k <= half; ++k) h[k] = 1.0f;
        h[fa] = static_cast<float>(1.0 - frac_a);
    } else if (std::strcmp(kind, "bandpass") == 0) {
        for (int k = fa + 1; k <= fb; ++k) h[k] = 1.0f;
        h[fa] = static_cast<float>(1.0 - frac_a);
        h[cb] = static_cast<float>(frac_b);
    } else if (std::strcmp(kind, "bandstop") == 0) {
        for (int k = 0; k < n; ++k) h[k] = 1.0f;
        for (int k = fa + 1; k <= fb; ++k) h[k] = 0.0f;
        h[fa] = static_cast<float>(frac_a);
        h[cb] = static_cast<float>(1.0 - frac_b);
    }
    // Mirrors the lower half so h[k] = h[n-k]; for even n, bin half copies bin half - 1. The n = 8
    // lowpass becomes 1, 1, 0.6, 0, 0, 0, 0.6, 1.
    if (n % 2 == 0) h[half] = h[half - 1];
    for (int k = half + 1; k < n; ++k) h[k] = h[n - k];

    const float step = static_cast<float>(6.283185307179586 / static_cast<double>(n));
    std::unique_ptr<float[], decltype(&std::free)> imp(dsp_alloc_array<float>(n), &std::free);
    // Direct inverse DFT; because h is symmetric, cosines alone give the real, even impulse.
    for (int t = 0; t < n; ++t) {
        const float angle = static_cast<float>(t) * step;
        float sum = 0.0f;
        for (int k = 0; k < n; ++k) sum += h[k] * std::cos(static_cast<float>(k) * angle);
        imp[t] = sum / fn;
    }
    std::unique_ptr<float[], decltype(&std::free)> w(dsp_window(window, n), &std::free);
    float* out = dsp_alloc_array<float>(n);
    // A circular shift by half puts the zero-lag tap at index half (n = 8: out[4] takes imp[0])
    // before windowing.
    for (int i = 0; i < n; ++i) out[i] = imp[(i - half + n) % n] * w[i];
    return out;
}

float* dsp_fir_filter(const float* x, const float* h, int n, int m) {
    if (m < 1) return dsp_alloc_array<float>(0);
    n = std::max(n, 0);
    // Full convolution with n + m - 1 outputs; negative n counts as 0.
    const int len = n + m - 1;
    float* y = dsp_alloc_array_zeroed<float>(len);
    std::unique_ptr<float[], decltype(&std::free)> p(dsp_alloc_array_zeroed<float>(n + 2 * m - 1),
                                                     &std::free);
    // x sits after m - 1 zeros in p, so p[i + m - 1 - j] is x[i - j], or zero outside x; n = 3, m
    // = 2 gives y[0] = h[0] x[0] and y[3] = h[1] x[2].
    if (n > 0) std::memcpy(p.get() + m - 1, x, static_cast<size_t>(n) * sizeof(float));
    for (int i = 0; i < len; ++i) {
        float acc = 0.0f;
        for (int j = 0; j < m; ++j) acc += h[j] * p[i + m - 1 - j];
        y[i] = acc;
    }
    return y;
}
