#include "dsp/dsp_interp.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

float* zeros(int m) {
    return dsp_alloc_array_zeroed<float>(m);
}

constexpr double k_pi = 3.141592653589793;

} // namespace

float* dsp_interp_linear(const float* x, const float* y, int n, const float* xq, int m) {
    float* out = zeros(m);
    if (n < 1) return out;
    int i = 0;
    for (int j = 0; j < m; ++j) {
        const float q = xq[j];
        while (i + 1 < n && q > x[i + 1]) ++i;
        const int lo = i;
        const int hi = i == n - 1 ? i : i + 1;
        if (hi == lo || !(q > x[0]))
            out[j] = y[lo];
        else
            out[j] = y[lo] + ((q - x[lo]) * (y[hi] - y[lo])) / (x[hi] - x[lo]);
    }
    return out;
}

float* dsp_interp_uniform(float x0, float x1, const float* y, int n, const float* xq, int m) {
    float* out = zeros(m);
    if (n < 1) return out;
    const float span = x1 - x0;
    const float fn = static_cast<float>(n);
    auto position = [&](float q) { return ((q - x0) / span) * fn; };
    int s = 0;
    while (s < m && xq[s] < x0) out[s++] = y[0];
    int e = m - 1;
    while (e >= s && static_cast<double>(position(xq[e])) + 1.01 >= static_cast<double>(n))
        out[e--] = y[n - 1];
    for (int j = s; j <= e; ++j) {
        if (n < 2) {
            out[j] = y[0];
            continue;
        }
        const float p = position(xq[j]);
        int k = dsp_trunc_i32(p);
        // Unordered or non-numeric queries must still read inside y.
        if (k < 0) k = 0;
        if (k > n - 2) k = n - 2;
        const float f = p - static_cast<float>(k);
        out[j] = y[k] + (y[k + 1] - y[k]) * f;
    }
    return out;
}

float dsp_lanczos_weight(float d) {
    if (d == 0.0f) return 1.0f;
    if (d > 4.0f || d < -4.0f) return 0.0f;
    const double pd = k_pi * static_cast<double>(d);
    const float a = static_cast<float>(pd);
    const float b = static_cast<float>(pd * 0.25);
    const float w = (dsp_fast_sin(a) * 4.0f) * dsp_fast_sin(b);
    const double dd = static_cast<double>(d);
    return static_cast<float>(static_cast<double>(w) / k_pi / k_pi / dd / dd);
}

float* dsp_interp_lanczos(float x0, float x1, const float* y, int n, const float* xq, int m) {
    float* out = zeros(m);
    const float span = x1 - x0;
    const float fn = static_cast<float>(n);
    for (int j = 0; j < m; ++j) {
        const float p = ((xq[j] - x0) / span) * fn;
        const double fl = std::floor(static_cast<double>(p));
        if (!(fl >= -2147483648.0 && fl < 2147483648.0)) continue; // no tap inside the grid
        const int64_t k = static_cast<int64_t>(fl);
        const float f = p - static_cast<float>(k);
        float r = 0.0f;
        for (int t = -3; t <= 4; ++t) {
            const int64_t idx = k + t;
            if (!(0 < idx && idx < n)) continue;
            const float d = f - static_cast<float>(t);
            r = dsp_lanczos_weight(d) * y[idx] + r;
        }
        out[j] = r;
    }
    return out;
}

float* dsp_moving_average(const float* x, int n, float width) {
    if (n < 1) return zeros(0);
    if (!(width > 0.0f)) {
        float* copy = dsp_alloc_array<float>(n);
        std::memcpy(copy, x, static_cast<size_t>(n) * sizeof(float));
        return copy;
    }
    const int k = dsp_trunc_i32(width);
    const int64_t m64 = static_cast<int64_t>(n) + 2 * static_cast<int64_t>(k);
    if (k < 0 || m64 > INT32_MAX) throw std::bad_alloc(); // a width beyond any array
    const int m = static_cast<int>(m64);

    float_block c(dsp_alloc_array<float>(m));
    c[0] = x[0];
    for (int j = 1; j <= k; ++j) c[j] = c[j - 1] + x[0];
    for (int j = 1; j < n; ++j) c[k + j] = c[k + j - 1] + x[j];
    for (int j = 0; j < k; ++j) c[n + k + j] = c[n + k + j - 1] + x[n - 1];

    const float lo = -width;
    const float hi = static_cast<float>(n + k);
    float_block pos(dsp_alloc_array<float>(n));
    for (int i = 0; i < n; ++i) pos[i] = static_cast<float>(i) + width;
    float* result = dsp_interp_uniform(lo, hi, c.get(), m, pos.get(), n);
    for (int i = 0; i < n; ++i) pos[i] = static_cast<float>(i) - width;
    float_block lower;
    try {
        lower.reset(dsp_interp_uniform(lo, hi, c.get(), m, pos.get(), n));
    } catch (...) {
        std::free(result);
        throw;
    }
    for (int i = 0; i < n; ++i) result[i] = ((result[i] - lower[i]) / width) * 0.5f;
    return result;
}

namespace {

// Lowpass at 16 * ratio of 32 bins, windowed and applied with its delay
// removed: xf[i] = sum_t g[t] x[i + 16 - t].
float* antialias(const float* x, int count, float ratio) {
    const double v = static_cast<double>(16.0f * ratio);
    float mask[32] = {};
    const int whole = static_cast<int>(std::floor(v));
    for (int i = 0; i <= whole; ++i) mask[i] = 1.0f;
    mask[static_cast<int>(std::ceil(v))] = static_cast<float>(v - std::floor(v));
    for (int i = 1; i <= 15; ++i) mask[32 - i] = mask[i];
    mask[16] = mask[15];

    const float step = static_cast<float>(6.283185307179586 / 32.0);
    float h[32];
    for (int j = 0; j < 32; ++j) {
        const float angle = static_cast<float>(j) * step;
        float sum = 0.0f;
        for (int k = 0; k < 32; ++k) sum = sum + mask[k] * std::cos(angle * static_cast<float>(k));
        h[j] = sum * 0.03125f;
    }
    float_block w(dsp_window("hamming", 32));
    float g[32];
    for (int t = 0; t < 32; ++t) g[t] = h[(t + 16) % 32] * w[t];

    float_block padded(dsp_alloc_array_zeroed<float>(count + 63));
    if (count > 0) std::memcpy(padded.get() + 31, x, static_cast<size_t>(count) * sizeof(float));
    float* xf = dsp_alloc_array_zeroed<float>(count + 31);
    for (int e = 0; e < count + 31; ++e) {
        float acc = 0.0f;
        for (int t = 0; t < 32; ++t) acc = acc + g[t] * padded[e + 31 - t];
        if (e >= 16) xf[e - 16] = acc;
    }
    return xf;
}

} // namespace

float* dsp_resample(const float* x, int count, float ratio, int* out_count) {
    if (!(ratio > 0.0f) || count < 0) {
        *out_count = 0;
        return zeros(0);
    }
    if (ratio == 1.0f) {
        *out_count = count;
        float* copy = dsp_alloc_array<float>(count);
        if (count > 0) std::memcpy(copy, x, static_cast<size_t>(count) * sizeof(float));
        return copy;
    }
    const int out_n = dsp_round_i32(static_cast<double>(static_cast<float>(count) * ratio));
    if (out_n < 0) throw std::bad_alloc(); // more samples than an array can hold
    *out_count = out_n;
    float* out = zeros(out_n);
    float_block filtered;
    const float* s = x;
    if (ratio < 1.0f) {
        try {
            filtered.reset(antialias(x, count, ratio));
        } catch (...) {
            std::free(out);
            throw;
        }
        s = filtered.get();
    }
    for (int j = 0; j < out_n; ++j) {
        const float q = static_cast<float>(j) / ratio;
        const double fl = std::floor(static_cast<double>(q));
        if (!(fl < 2147483648.0)) continue;
        const int64_t i0 = static_cast<int64_t>(fl);
        const float f = q - static_cast<float>(i0);
        float r = out[j];
        for (int k = -3; k <= 4; ++k) {
            const int64_t o = i0 + k;
            if (!(0 < o && o < count)) continue;
            const float d = f - static_cast<float>(k);
            r = dsp_lanczos_weight(d) * s[o] + r;
        }
        out[j] = r;
    }
    return out;
}
