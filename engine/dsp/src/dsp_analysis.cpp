/*
 * Frame measurements: an instantaneous-frequency estimator built from a windowed complex
 * exponential and its derivative, peak pickers with parabolic refinement, and a scalar Kalman
 * filter with a backward smoother. dsp_kalman_smooth takes the estimates and posterior variances
 * that dsp_kalman_filter wrote, together with the same q.
 */
#include "dsp/dsp_analysis.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr double k_pi = 3.141592653589793;
constexpr double k_2pi = 6.283185307179586;
} // namespace

// The kernel has trunc(4 / width) taps, so width 0.01 gives 400. Each tap holds a four-term cosine
// window w times cos and sin of omega (i - n/2), where omega = 2 pi freq and freq is in cycles per
// sample. It also holds the tap-index derivatives of both products.
dsp_ifreq_kernel* dsp_ifreq_kernel_new(float freq, float width) {
    auto* kr = static_cast<dsp_ifreq_kernel*>(dsp_alloc_zeroed(1, sizeof(dsp_ifreq_kernel)));
    kr->freq = freq;
    int n = dsp_trunc_i32(4.0f / width);
    if (n < 0) n = 0; // width <= 0 or NaN
    kr->length = n;
    // A failed allocation releases the partly built kernel before the exception is rethrown.
    try {
        kr->win_cos = dsp_alloc_array_zeroed<float>(n);
        kr->win_sin = dsp_alloc_array_zeroed<float>(n);
        kr->dwin_cos = dsp_alloc_array_zeroed<float>(n);
        kr->dwin_sin = dsp_alloc_array_zeroed<float>(n);
    } catch (...) {
        dsp_ifreq_kernel_free(kr);
        throw;
    }
    if (n <= 0) return kr;

    const float omega = static_cast<float>(k_2pi * static_cast<double>(freq));
    const float step = static_cast<float>(k_2pi / static_cast<double>(n));
    constexpr float a0 = 0.338946f, a1 = 0.481973f, a2 = 0.161054f, a3 = 0.018027f;
    const float d1 = a1 * step;
    const float d2 = (2.0f * step) * a2;
    const float d3 = (3.0f * step) * a3;
    for (int i = 0; i < n; ++i) {
        const float offset = static_cast<float>(i - n / 2);
        const float th = offset * step;
        // dw is dw/di: each term a_k cos(k th) contributes -a_k k step sin(k th), which is where
        // d1 to d3 come from.
        const double t1 = th, t2 = 2.0f * th, t3 = 3.0f * th;
        float w = a0;
        w = static_cast<float>(w + a1 * std::cos(t1));
        w = static_cast<float>(w + a2 * std::cos(t2));
        w = static_cast<float>(w + a3 * std::cos(t3));
        float dw = 0.0f;
        dw = static_cast<float>(dw - d1 * std::sin(t1));
        dw = static_cast<float>(dw - d2 * std::sin(t2));
        dw = static_cast<float>(dw - d3 * std::sin(t3));

        const float phi = offset * omega;
        const float s = std::sin(phi), c = std::cos(phi);
        kr->win_cos[i] = w * c;
        kr->win_sin[i] = w * s;
        // Product rule: d(w cos) = dw cos - omega w sin, and d(w sin) = omega w cos + dw sin.
        kr->dwin_cos[i] = c * dw - (s * omega) * w;
        kr->dwin_sin[i] = (omega * c) * w + dw * s;
    }
    return kr;
}

void dsp_ifreq_kernel_free(dsp_ifreq_kernel* kernel) {
    if (kernel == nullptr) return;
    std::free(kernel->win_cos);
    std::free(kernel->win_sin);
    std::free(kernel->dwin_cos);
    std::free(kernel->dwin_sin);
    std::free(kernel);
}

// Correlates the kernel with the n samples centred on len / 2. (ds sc - dc ss) / (sc^2 + ss^2),
// scaled by 1 / (2 pi), is returned in cycles per sample. A signal shorter than the kernel gives
// 0.
float dsp_ifreq_estimate(const dsp_ifreq_kernel* kernel, const float* x, int len) {
    const int n = kernel->length;
    if (len < n) return 0.0f;
    const float* seg = x + (len / 2 - n / 2);
    float sc = 0.0f, ss = 0.0f, dc = 0.0f, ds = 0.0f;
    for (int i = 0; i < n; ++i) {
        sc += kernel->win_cos[i] * seg[i];
        ss += kernel->win_sin[i] * seg[i];
        dc += kernel->dwin_cos[i] * seg[i];
        ds += kernel->dwin_sin[i] * seg[i];
    }
    const float energy = sc * sc + ss * ss;
    if (energy == 0.0f) return 0.0f; // no phase to follow
    const float r = (ds * sc - dc * ss) / energy;
    return static_cast<float>(static_cast<double>(r) * 0.5 / k_pi);
}

// Returns the index of the highest strict local maximum of sign * x in [first, last] that beats
// x[first] * sign, or first when there is none. x[first - 1] and x[last + 1] are read. A sign of
// -1 finds minima.
int dsp_find_peak(const float* x, int first, int last, int sign) {
    const float s = static_cast<float>(sign);
    float best = x[first] * s;
    int result = first;
    for (int i = first; i <= last; ++i) {
        const float v = x[i] * s;
        if (v > x[i - 1] * s && v > x[i + 1] * s && v > best) {
            result = i;
            best = v;
        }
    }
    return result;
}

// Ties keep the lowest index; an empty range returns first.
int dsp_argmax(const float* x, int first, int last, int sign) {
    const float s = static_cast<float>(sign);
    float best = x[first] * s;
    int result = first;
    if (first > last) return first;
    for (int i = first; i <= last; ++i) {
        const float v = s * x[i];
        if (v > best) {
            best = v;
            result = i;
        }
    }
    return result;
}

float dsp_parabolic_peak(const float* x, int i, float* pos) {
    const float b = x[i];
    const float s = x[i - 1] + x[i + 1];
    const float c = static_cast<float>(0.5 * static_cast<double>(s) - static_cast<double>(b));
    const float slope = (x[i + 1] - b) - c;
    float t = (-slope / c) * 0.5f;
    // An offset of a whole bin or more, or a NaN offset from a flat triple (c = 0), keeps position
    // i.
    if (!(std::fabs(t) < 1.0f)) t = 0.0f;
    *pos = static_cast<float>(i) + t;
    const float y = (c * t + slope) * t + b;
    // This check comes first because fmin would turn a NaN into the cap.
    if (std::isnan(y)) return y;
    const double cap = static_cast<double>(b) + 0.2;
    return static_cast<float>(std::fmin(static_cast<double>(y), cap));
}

namespace {

// -0.5 ln(2 pi s) with the fast logarithm, formed in double.
double half_log_term(float s) {
    const float v = static_cast<float>(k_2pi * static_cast<double>(s));
    const float ln = dsp_fast_log2(v) * 0.6931472f;
    return -0.5 * static_cast<double>(ln);
}

// e^2 / (2 s) is the exponent term of the Gaussian log-density of an innovation.
double quadratic(float e, float s) {
    const double ed = e;
    return ed * (0.5 * ed) / static_cast<double>(s);
}

} // namespace

// Models a random walk with step variance q[i], observed with noise variance r[i]. p receives n
// posterior variances, and loglik the summed log-density of the innovations. For x0 = 0, y = 1 and
// q = r = 1: gain 0.5, estimate 0.5, p[0] = 0.5, and a log term of about -1.52.
float* dsp_kalman_filter(const float* y, const float* q, const float* r, int n, float x0, float* p,
                         float* loglik) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    if (n <= 0) {
        if (loglik != nullptr) *loglik = 0.0f;
        return out;
    }
    float e = y[0] - x0;
    float s = r[0] + q[0];
    float k = q[0] / s;
    p[0] = q[0] - k * q[0];
    float x = x0 + e * k;
    out[0] = x;
    float ll = static_cast<float>(-quadratic(e, s) + half_log_term(s));
    for (int i = 1; i < n; ++i) {
        const float m = p[i - 1] + q[i];
        s = r[i] + m;
        k = m / s;
        e = y[i] - x;
        x = x + e * k;
        out[i] = x;
        p[i] = m - k * m;
        ll = static_cast<float>((static_cast<double>(ll) - quadratic(e, s)) + half_log_term(s));
    }
    if (loglik != nullptr) *loglik = ll;
    return out;
}

// Backward pass: the gain p[k] / (p[k] + q[k+1]) pulls each estimate toward the smoothed one after
// it. The last estimate stays as it is.
float* dsp_kalman_smooth(const float* xf, const float* p, const float* q, int n) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    if (n <= 0) return out;
    float s = xf[n - 1];
    for (int k = n - 2; k >= 0; --k) {
        out[k + 1] = s;
        const float j = p[k] / (q[k + 1] + p[k]);
        s = xf[k] + j * (s - xf[k]);
    }
    out[0] = s;
    return out;
}
