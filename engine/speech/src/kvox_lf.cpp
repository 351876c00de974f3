/*
 * Builds a two-phase pulse shape and evaluates it in time and frequency: an exponentially growing
 * sinusoid up to Te, then an exponential return that ends at T0. kvox_lf_from_rd maps one shape
 * value Rd to timing ratios. kvox_lf_solve scales those ratios by the period and solves the return
 * decay epsilon, the growth alpha and the amplitude E0. kvox_lf_spectrum and kvox_lf_pulse both
 * start from that solved shape. kvox_lf_to_rparams and kvox_lf_from_rparams convert the ratio form
 * to and from a second parameter set.
 */
#include "speech/kvox_lf.h"

#include "kvox_complex.h"
#include "speech/kvox_fast.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace {

constexpr double k_pi = 3.141592653589793;

float as_float(double v) {
    return static_cast<float>(v);
}

// Bracketed root search for the return-phase decay rate. The interval tests
// are one-sided on purpose: while a > b every step is a bisection, which is
// what the reference values were computed with.
float solve_epsilon(const kvox_lf_shape& shape) {
    const float delta = 1e-8f;
    float a = 1.0f;
    // The bracket runs from 1 to about 2/Ta. If the residual has the same sign at both ends, no
    // root is searched and the midpoint (1 + b)/2 is returned.
    float b = as_float(2.0 / (static_cast<double>(shape.Ta) + 0.000000001));
    float fa = kvox_lf_return_residual(a, shape);
    float fb = kvox_lf_return_residual(b, shape);
    if (fa * fb >= 0.0f) return (1.0f + b) * 0.5f;
    // b is kept as the end with the smaller residual, the current best estimate that the loop
    // returns.
    if (std::fabs(fb) > std::fabs(fa)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    float c = a;
    float fc = fa;
    float d = 0.0f;
    bool bisected = true;
    // Every step either bisects or lands inside the bracket, so this ends
    // long before the guard; the guard only bounds pathological inputs.
    for (int step = 0; step < 1000 && std::fabs(static_cast<double>(fb)) > delta; ++step) {
        if (std::fabs(a - b) <= delta) break;
        float s;
        // Uses inverse quadratic interpolation through a, b and c when their residuals differ,
        // else a secant step between a and b.
        if (fa != fc && fb != fc) {
            s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
                c * fa * fb / ((fc - fa) * (fc - fb));
        } else {
            s = b - fb * (b - a) / (fb - fa);
        }
        const double sd = s;
        const double gap_s = std::fabs(s - b);
        const bool midpoint =
            (3.0 * static_cast<double>(a) + static_cast<double>(b)) / 4.0 > sd || s > b ||
            (bisected && gap_s >= static_cast<double>(std::fabs(b - c)) / 2.0) ||
            (!bisected && gap_s >= static_cast<double>(std::fabs(c - d)) / 2.0) ||
            (bisected && std::fabs(b - c) < delta) || (!bisected && std::fabs(c - d) < delta);
        if (midpoint) {
            s = (a + b) * 0.5f;
            bisected = true;
            if (s == a || s == b) break;
        } else {
            bisected = false;
        }
        const float fs = kvox_lf_return_residual(s, shape);
        d = c;
        c = b;
        fc = fb;
        // Keeps a and b on opposite signs of the residual, then swaps so b again has the smaller
        // magnitude.
        if (fa * fs < 0.0f) {
            b = s;
            fb = fs;
        } else {
            a = s;
            fa = fs;
        }
        if (std::fabs(fa) < std::fabs(fb)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
    }
    return b;
}

// e^(x + iy) from the fast approximations.
kvox_cf fast_cexp(float x, float y) {
    const float m = fast_exp(x);
    return {m * dsp_fast_cos(y), m * dsp_fast_sin(y)};
}

} // namespace

kvox_lf_params kvox_lf_from_rd(float Rd, float T0, float Ee) {
    assert(Rd > 0.0f);
    const double rd = Rd;
    float ra;
    float rk;
    float rg;
    // ra is piecewise in Rd: a tiny constant below 0.21, linear up to 2.7, then falling as 1/Rd.
    if (rd < 0.21)
        ra = 0.000001f;
    else if (rd < 2.7)
        ra = as_float((4.8 * rd - 1.0) / 100.0);
    else
        ra = as_float(0.323 / rd); // NaN lands here too
    if (rd < 2.7) {
        rk = as_float((11.8 * rd + 22.4) / 100.0);
        rg =
            as_float(0.25 * static_cast<double>(rk) /
                     (0.11 * rd / (1.2 * static_cast<double>(rk) + 0.5) - static_cast<double>(ra)));
    } else {
        // From Rd 2.7 on, rg and rk come from an intermediate oq instead of the linear fits above.
        const double oq = as_float(1.0 - 1.0 / (2.17 * rd));
        rg = as_float(5.96 / (7.96 - oq - oq) + 0.0093552);
        rk = as_float(oq * (2.0 * static_cast<double>(rg)) - 1.0428);
    }
    // Ratios stay relative to the period, and kvox_lf_solve multiplies them by T0. For Rd 1, ra is
    // 0.038, rk 0.342 and rg about 1.032, so tp is about 0.484 and te about 0.650.
    const float tp = as_float(1.0 / (2.0 * static_cast<double>(rg)));
    const float te = as_float(static_cast<double>(tp) * (1.0 + static_cast<double>(rk)));
    return {T0, te, tp, ra, Ee};
}

float kvox_lf_return_residual(float x, kvox_lf_shape shape) {
    // Its root in x is the decay rate epsilon of the return phase: 1 - e^(-x(T0 - Te)) equals
    // Ta·x.
    const float e = as_float(std::exp(static_cast<double>(-x * (shape.T0 - shape.Te))));
    return (1.0f - e) - shape.Ta * x;
}

kvox_lf_shape kvox_lf_solve(kvox_lf_params params) {
    assert(params.T0 > 0.0f && std::isfinite(params.T0));
    kvox_lf_shape sh{};
    float t0 = params.T0;
    float k = 1.0f;
    // Periods shorter than 0.00125 s are solved at 0.00125 s with freq_scale k = (1/T0)/800 above
    // 1. The spectrum divides frequencies by k and the pulse multiplies times by k; T0 0.001 gives
    // k 1.25.
    if (static_cast<double>(t0) < 0.00125) {
        k = as_float((1.0 / static_cast<double>(t0)) / 800.0);
        t0 = 0.00125f;
    }
    sh.T0 = t0;
    sh.freq_scale = k;
    sh.Tp = params.tp * t0;
    sh.Te = params.te * t0;
    sh.Ta = params.ta * t0;
    // With wg = π/Tp, the open-phase sine crosses zero again at Tp.
    sh.wg = as_float(k_pi / static_cast<double>(sh.Tp));
    float sw;
    float cw;
    sincosf(sh.wg * sh.Te, &sw, &cw);
    sh.sin_wgte = sw;
    sh.cos_wgte = cw;

    const float eps = solve_epsilon(sh);
    sh.epsilon = eps;

    // Area term of the return phase, used as a2d in the Newton residual below.
    const float open = sh.T0 - sh.Te;
    const float e = std::exp(-eps * open);
    const double first =
        static_cast<double>(1.0f - e) /
        (static_cast<double>(eps) * static_cast<double>(eps) * static_cast<double>(sh.Ta));
    const float second = open * e / (eps * sh.Ta);
    const float a2 = as_float(first - static_cast<double>(second));
    sh.return_area = a2;

    // Zero net flow over the period; a fixed number of Newton steps keeps
    // the result independent of any convergence threshold.
    const double wg = sh.wg;
    const double swt = sh.sin_wgte;
    const double cwt = sh.cos_wgte;
    const double te = sh.Te;
    const double a2d = a2;
    float alpha = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const double ad = alpha;
        const double ex = std::exp(-ad * te);
        const float f =
            as_float((ad + a2d * ad * ad) * swt + wg * ex + wg * (wg * a2d * swt - cwt));
        const float fp = as_float(swt * (1.0 + 2.0 * a2d * ad) - wg * te * ex);
        alpha = alpha - f / fp;
    }
    sh.alpha = alpha;
    // E0 scales the open phase so its value at Te, E0·e^(alpha·Te)·sin(wg·Te), equals -Ee.
    sh.E0 = as_float(-static_cast<double>(params.Ee) /
                     (swt * std::exp(static_cast<double>(alpha) * te)));
    return sh;
}

float* kvox_lf_spectrum(kvox_lf_params params, const float* freq, int n, float* phase) {
    float* mag = dsp_alloc_array_zeroed<float>(n);
    if (n <= 0) return mag;
    const kvox_lf_shape sh = kvox_lf_solve(params);
    const float eta = sh.Ta * sh.epsilon;
    const float q = sh.epsilon * (1.0f - eta);
    const float open = sh.T0 - sh.Te;
    const float wg2 = sh.wg * sh.wg;
    const float growth = sh.alpha * sh.Te;
    for (int i = 0; i < n; ++i) {
        // Angular frequency of freq[i], divided by freq_scale to match a shape solved at the
        // clamped period.
        const float w = as_float(2.0 * k_pi * static_cast<double>(freq[i]) /
                                 static_cast<double>(sh.freq_scale));
        const kvox_cf s{0.0f, w};
        const kvox_cf as{sh.alpha, -w}; // alpha - s

        // The open-phase term is p1 = E0/((alpha - s)² + wg²) times p2 = wg + e^((alpha -
        // s)Te)·((alpha - s)·sin(wg·Te) - wg·cos(wg·Te)).
        kvox_cf den1 = as * as;
        den1.re = den1.re + wg2;
        const kvox_cf p1 = kvox_cf{sh.E0, 0.0f} / den1;

        const kvox_cf rise = fast_cexp(growth, -w * sh.Te);
        kvox_cf inner{as.re * sh.sin_wgte, as.im * sh.sin_wgte};
        inner.re = inner.re - sh.wg * sh.cos_wgte;
        kvox_cf p2 = rise * inner;
        p2.re = sh.wg + p2.re;

        const kvox_cf fall = fast_cexp(0.0f, -w * sh.Te);
        const kvox_cf num3{params.Ee * fall.re, params.Ee * fall.im};
        // The return-phase term starts as p3 = Ee·e^(-s·Te) / (eta·s·(epsilon + s)).
        const kvox_cf den3 = kvox_cf{eta * s.re, eta * s.im} * kvox_cf{sh.epsilon + s.re, s.im};
        const kvox_cf p3 = num3 / den3;

        // The closing term matters only when q >= 1; below that it is
        // dropped and its exponential never evaluated.
        kvox_cf p4{-(eta * s.re), -(eta * s.im)};
        if (!(q < 1.0f)) {
            const kvox_cf close = fast_cexp(0.0f, -w * open);
            const kvox_cf rest{q * (1.0f - close.re), q * (0.0f - close.im)};
            p4 = kvox_cf{rest.re - eta * s.re, rest.im - eta * s.im};
        }

        const kvox_cf g = p1 * p2 + p3 * p4;
        float m = std::sqrt(g.re * g.re + g.im * g.im);
        float ph = std::atan2(g.im, g.re);
        // A NaN magnitude gives 0 for both outputs; phase is written only when the caller passed
        // an array.
        if (std::isnan(m)) {
            m = 0.0f;
            ph = 0.0f;
        }
        mag[i] = m;
        if (phase) phase[i] = ph;
    }
    return mag;
}

float* kvox_lf_pulse(kvox_lf_params params, int fs, int n) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    if (n <= 0) return out;
    const kvox_lf_shape sh = kvox_lf_solve(params);
    const float rate = static_cast<float>(fs);
    const float k = sh.freq_scale;
    // A NaN or huge model rounds to INT32_MIN, so both loops run zero times.
    const int32_t te_index = dsp_round_i32(rate * sh.Te / k);
    // The open phase includes the sample at Te, hence te_index + 1; the guard avoids adding 1 to
    // INT32_MIN.
    const int32_t n_open = std::min(n, te_index == INT32_MIN ? INT32_MIN : te_index + 1);
    const int32_t n_end = std::min(n, dsp_round_i32(rate * sh.T0 / k));
    // Multiplying alpha by 1.442695 makes fast_pow2 yield e^(alpha·t).
    const float growth = 1.442695f * sh.alpha;
    int32_t i = 0;
    for (; i < n_open; ++i) {
        const float t = (static_cast<float>(i) / rate) * k;
        out[i] = fast_pow2(growth * t) * sh.E0 * dsp_fast_sin(sh.wg * t);
    }
    if (i < 0) i = 0;
    // Subtracting floor_level brings the return phase to 0 at T0; at Te it starts at -Ee(1 -
    // floor_level)/(epsilon·Ta). Samples from the T0 index on are not written.
    const float scale = -params.Ee / (sh.epsilon * sh.Ta);
    const float floor_level = fast_exp(-sh.epsilon * (sh.T0 - sh.Te));
    for (; i < n_end; ++i) {
        const float t = (static_cast<float>(i) / rate) * k;
        out[i] = (fast_exp(-sh.epsilon * (t - sh.Te)) - floor_level) * scale;
    }
    return out;
}

kvox_lf_rparams* kvox_lf_to_rparams(kvox_lf_rparams* out, kvox_lf_params params) {
    // Stores the inverse of Ta in seconds, the ratio (te - tp)/tp and 0.5/tp. Ee passes by bit
    // pattern, so even a NaN payload is kept.
    out->ta_inv = 1.0f / (params.ta * params.T0);
    out->rk = (params.te - params.tp) / params.tp;
    out->rg = 0.5f / params.tp;
    out->t0 = params.T0;
    out->ee = std::bit_cast<float>(std::bit_cast<uint32_t>(params.Ee));
    return out;
}

kvox_lf_params* kvox_lf_from_rparams(kvox_lf_params* out, kvox_lf_rparams rparams) {
    // Inverts kvox_lf_to_rparams: h is tp again, te = tp(1 + rk) and ta = 1/(ta_inv·t0). For
    // example, tp 0.4 and te 0.6 give rk 0.5 and rg 1.25, which come back as h 0.4 and te 0.6.
    const float h = 0.5f / rparams.rg;
    out->T0 = rparams.t0;
    out->te = rparams.rk * h + h;
    out->tp = h;
    out->ta =
        as_float((1.0 / static_cast<double>(rparams.ta_inv)) / static_cast<double>(rparams.t0));
    out->Ee = std::bit_cast<float>(std::bit_cast<uint32_t>(rparams.ee));
    return out;
}
