/*
 * Interpolates sampled curves and resamples signals. dsp_interp_linear walks sorted abscissas,
 * while dsp_interp_uniform and dsp_interp_lanczos read n samples with sample k at x0 + k (x1 - x0)
 * / n. dsp_moving_average differences a padded running sum through dsp_interp_uniform.
 * dsp_resample first lowpasses through a per-thread cached filter when shrinking, then weights
 * eight Lanczos taps per output from a per-thread table. Its SSE2 paths add terms in the same
 * order as the scalar paths. Returned arrays are caller-owned and released with std::free.
 */
#include "dsp/dsp_interp.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The cursor i only moves forward, so xq must ascend as x does. Queries past x[n-1] take y[n-1].
// For example, x {0, 1, 2}, y {0, 10, 20} and q 1.5 stop at i = 1 and give 15.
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

// The kernel sinc(d) sinc(d / 4), written as 4 sin(pi d) sin(pi d / 4) / (pi^2 d^2) with fast
// sines. It is 0 once |d| exceeds 4.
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

// Taps run from floor(p) - 3 to floor(p) + 4, and only indices strictly between 0 and n
// contribute. A position whose floor is NaN or outside int leaves the output at 0.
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

// c is a running sum of x padded with k = trunc(width) copies of x[0] before and of x[n-1] after.
// Output i is the difference of c read at i + width and at i - width, divided by width and halved.
// Width 1 and x {1, 2, 3} give c {1, 2, 4, 7, 10} and results {1.5, 2.5, 3}. A width that is not
// positive, or is NaN, returns a copy of x.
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

// Lowpass at 16 * ratio of 32 bins, windowed: g[t] applied with its delay
// removed, xf[i] = sum_t g[t] x[i + 16 - t].
void design_antialias(float ratio, float* g) {
    // Sets a 32-bin mask that passes bins 0 to 16 ratio, with the last of them fractional, plus
    // its mirror. A cosine sum scaled by 1/32 turns the mask into an impulse response, which is
    // rotated by 16 and windowed. Ratio 0.5 passes bins 0 to 7 and 25 to 31, because the
    // fractional bin 8 gets 0.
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
    // The window never changes: made once, kept for the process.
    static const float_block window(dsp_window("hamming", 32));
    for (int t = 0; t < 32; ++t) g[t] = h[(t + 16) % 32] * window[t];
}

// The filters of the last few ratios of this thread, so that a render loop
// over blocks designs its filter once.
struct antialias_cache {
    // Four slots keyed by the ratio's bit pattern, refilled round-robin on a miss. Being
    // thread-local it needs no lock, and a returned filter stays valid until a later miss in the
    // same thread refills its slot.
    static constexpr int k_slots = 4;
    uint32_t key[k_slots] = {};
    bool used[k_slots] = {};
    float g[k_slots][32] = {};
    int next = 0;

    const float* get(float ratio) {
        const uint32_t bits = std::bit_cast<uint32_t>(ratio);
        for (int i = 0; i < k_slots; ++i)
            if (used[i] && key[i] == bits) return g[i];
        const int i = next;
        next = (next + 1) % k_slots;
        design_antialias(ratio, g[i]);
        key[i] = bits;
        used[i] = true;
        return g[i];
    }
};

// xf[i] for i in [lo, hi), read with zeros outside x.
void antialias_edge(const float* x, int count, const float* g, float* xf, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        float acc = 0.0f;
        for (int t = 0; t < 32; ++t) {
            const int64_t idx = static_cast<int64_t>(i) + 16 - t;
            const float v = (idx >= 0 && idx < count) ? x[idx] : 0.0f;
            acc = acc + g[t] * v;
        }
        xf[i] = acc;
    }
}

// The first count filtered samples (the only ones the taps read). The
// interior runs four outputs per step, each lane summing in tap order.
void antialias(const float* x, int count, const float* g, float* xf) {
    // Interior outputs i in [lo, hi) read x[i - 15] to x[i + 16], all inside x, so they need no
    // bounds checks. The edges go through antialias_edge with zero padding. For count 100, lo is
    // 15 and hi is 84.
    const int lo = count < 15 ? count : 15;
    const int hi = count - 16 > lo ? count - 16 : lo; // interior reads x[i - 15 .. i + 16]
    antialias_edge(x, count, g, xf, 0, lo);
    int i = lo;
#if defined(__SSE2__)
    // Four independent sums per step keep the adder busy.
    for (; i + 16 <= hi; i += 16) {
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        const float* p = x + i + 16;
        for (int t = 0; t < 32; ++t) {
            const __m128 gt = _mm_set1_ps(g[t]);
            a0 = _mm_add_ps(a0, _mm_mul_ps(gt, _mm_loadu_ps(p - t)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(gt, _mm_loadu_ps(p + 4 - t)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(gt, _mm_loadu_ps(p + 8 - t)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(gt, _mm_loadu_ps(p + 12 - t)));
        }
        _mm_storeu_ps(xf + i, a0);
        _mm_storeu_ps(xf + i + 4, a1);
        _mm_storeu_ps(xf + i + 8, a2);
        _mm_storeu_ps(xf + i + 12, a3);
    }
    for (; i + 4 <= hi; i += 4) {
        __m128 acc = _mm_setzero_ps();
        for (int t = 0; t < 32; ++t)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(g[t]), _mm_loadu_ps(x + i + 16 - t)));
        _mm_storeu_ps(xf + i, acc);
    }
#endif
    // Whatever interior the SIMD loops leave, or all of it without SSE2, runs scalar here.
    antialias_edge(x, count, g, xf, i, hi);
    antialias_edge(x, count, g, xf, hi, count);
}

// Lanczos weights of the eight taps k = -3 .. 4 at fractional offset f,
// w[k + 3] = dsp_lanczos_weight(f - k), kept per thread in a direct-mapped
// table keyed by the offset's bits: a rational ratio visits few offsets.
struct lanczos_cache {
    static constexpr int k_bits = 11;
    struct entry {
        uint32_t key;
        bool used;
        float w[8];
    };
    // 2048 entries, value-initialized so every used flag starts false. The slot is taken from the
    // top 11 bits of a multiplicative hash, and a colliding offset simply overwrites that slot.
    std::unique_ptr<entry[]> table{new entry[1 << k_bits]()};

    const float* get(float f) {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        entry& e = table[(bits * 2654435761u) >> (32 - k_bits)];
        if (!e.used || e.key != bits) {
            for (int k = -3; k <= 4; ++k)
                e.w[k + 3] = dsp_lanczos_weight(f - static_cast<float>(k));
            e.key = bits;
            e.used = true;
        }
        return e.w;
    }
};

// One cache of each kind per thread, so resampling on different threads shares neither.
thread_local antialias_cache t_antialias;
thread_local lanczos_cache t_lanczos;

// Output length, or -1 beyond an int.
int resample_count(int count, float ratio) {
    // Returns 0 for a ratio that is not positive, a NaN ratio or a negative count. Count 1000 at
    // ratio 0.5 gives 500.
    if (!(ratio > 0.0f) || count < 0) return 0;
    if (ratio == 1.0f) return count;
    return dsp_round_i32(static_cast<double>(static_cast<float>(count) * ratio));
}

// Output j at its grid position: tap weights w, first tap index i0, and
// whether the position lies on the grid at all. The weights are copied out
// of the cache: the next lookup may reuse their slot.
struct tap_site {
    float w[8];
    int64_t i0;
    bool on_grid;
};

// Output j reads input position j / ratio. i0 is its floor, and the fraction f picks the weights.
// A NaN floor, or one beyond int, leaves on_grid false, so the output is 0.
inline tap_site site_of(lanczos_cache& cache, int j, float ratio) {
    const float q = static_cast<float>(j) / ratio;
    const double fl = std::floor(static_cast<double>(q));
    tap_site t{};
    if (!(fl < 2147483648.0)) return t;
    t.i0 = static_cast<int64_t>(fl);
    const float f = q - static_cast<float>(t.i0);
    std::memcpy(t.w, cache.get(f), sizeof t.w);
    t.on_grid = true;
    return t;
}

// Uses the same tap rule as dsp_interp_lanczos: only indices strictly between 0 and count add, in
// order k = -3 to 4.
inline float interpolate_one(const float* s, int count, const tap_site& t) {
    float r = 0.0f;
    if (!t.on_grid) return r;
    for (int k = -3; k <= 4; ++k) {
        const int64_t o = t.i0 + k;
        if (!(0 < o && o < count)) continue;
        r = t.w[k + 3] * s[o] + r;
    }
    return r;
}

// out_n samples of s interpolated at j / ratio. Where four outputs in a
// row have all their taps inside, they run one per lane, each summing its
// taps in order.
void interpolate(const float* s, int count, float ratio, float* out, int out_n) {
    lanczos_cache& cache = t_lanczos;
    int j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= out_n; j += 4) {
        tap_site t[4];
        bool inside = true;
        for (int l = 0; l < 4; ++l) {
            t[l] = site_of(cache, j + l, ratio);
            // i0 > 3 and i0 + 4 < count put every tap i0 - 3 .. i0 + 4 strictly inside, so no tap
            // is skipped and the lane sums match interpolate_one.
            inside = inside && t[l].on_grid && t[l].i0 > 3 && t[l].i0 + 4 < count;
        }
        if (!inside) {
            for (int l = 0; l < 4; ++l) out[j + l] = interpolate_one(s, count, t[l]);
            continue;
        }
        __m128 w[8], c[8];
        for (int h = 0; h < 2; ++h) {
            __m128 w0 = _mm_loadu_ps(t[0].w + 4 * h), w1 = _mm_loadu_ps(t[1].w + 4 * h),
                   w2 = _mm_loadu_ps(t[2].w + 4 * h), w3 = _mm_loadu_ps(t[3].w + 4 * h);
            // After the transposes, w[k] and c[k] hold tap k's weight and sample for the four
            // outputs, one output per lane.
            _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
            w[4 * h] = w0;
            w[4 * h + 1] = w1;
            w[4 * h + 2] = w2;
            w[4 * h + 3] = w3;
            __m128 c0 = _mm_loadu_ps(s + t[0].i0 - 3 + 4 * h),
                   c1 = _mm_loadu_ps(s + t[1].i0 - 3 + 4 * h),
                   c2 = _mm_loadu_ps(s + t[2].i0 - 3 + 4 * h),
                   c3 = _mm_loadu_ps(s + t[3].i0 - 3 + 4 * h);
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            c[4 * h] = c0;
            c[4 * h + 1] = c1;
            c[4 * h + 2] = c2;
            c[4 * h + 3] = c3;
        }
        __m128 r = _mm_setzero_ps();
        for (int k = 0; k < 8; ++k) r = _mm_add_ps(_mm_mul_ps(w[k], c[k]), r);
        _mm_storeu_ps(out + j, r);
    }
#endif
    for (; j < out_n; ++j) out[j] = interpolate_one(s, count, site_of(cache, j, ratio));
}

} // namespace

int dsp_resample_count(int count, float ratio) {
    return resample_count(count, ratio);
}

// Gives the scratch floats dsp_resample needs: count when 0 < ratio < 1, otherwise none.
int dsp_resample_work_count(int count, float ratio) {
    return (ratio > 0.0f && ratio < 1.0f && count > 0) ? count : 0;
}

// Returns the number of samples written, or -1 when out_capacity or work_capacity is too small. A
// ratio of 1 copies x with memmove, so out may overlap x. Below 1, x is filtered into work first
// and interpolation reads work instead.
int dsp_resample(const float* x, int count, float ratio, float* out, int out_capacity, float* work,
                 int work_capacity) {
    const int out_n = resample_count(count, ratio);
    if (out_n < 0 || out_n > out_capacity) return -1;
    if (out_n == 0) return 0;
    if (ratio == 1.0f) {
        std::memmove(out, x, static_cast<size_t>(count) * sizeof(float));
        return count;
    }
    const float* s = x;
    if (ratio < 1.0f) {
        if (work_capacity < count) return -1;
        antialias(x, count, t_antialias.get(ratio), work);
        s = work;
    }
    interpolate(s, count, ratio, out, out_n);
    return out_n;
}

// Sizes both buffers with the same count functions, so the inner call cannot fail on capacity.
// *out_count is set before allocating, and the result belongs to the caller.
float* dsp_resample(const float* x, int count, float ratio, int* out_count) {
    const int out_n = resample_count(count, ratio);
    if (out_n < 0) throw std::bad_alloc(); // more samples than an array can hold
    *out_count = out_n;
    float_block out(dsp_alloc_array_zeroed<float>(out_n));
    const int work_n = dsp_resample_work_count(count, ratio);
    float_block work(dsp_alloc_array<float>(work_n));
    dsp_resample(x, count, ratio, out.get(), out_n, work.get(), work_n);
    return out.release();
}
