// The passes of the complex FFT in SSE2 (every x86-64 CPU) and AVX (chosen
// at run time; only these functions are compiled for it). Without x86 the
// entry points are never chosen and fall back to nothing.
#include "dsp_fft_kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include <cstdint>
#include <utility>

namespace dsp_sse2 {

using vec = __m128;
constexpr int k_lanes = 4;
inline vec add(vec x, vec y) {
    return _mm_add_ps(x, y);
}
inline vec sub(vec x, vec y) {
    return _mm_sub_ps(x, y);
}
inline vec mul(vec x, vec y) {
    return _mm_mul_ps(x, y);
}
inline vec neg(vec x) {
    return _mm_xor_ps(x, _mm_set1_ps(-0.0f));
}
inline vec loadu(const float* p) {
    return _mm_loadu_ps(p);
}
inline void storeu(float* p, vec x) {
    _mm_storeu_ps(p, x);
}
inline vec set1(float v) {
    return _mm_set1_ps(v);
}
// Bits of x where m is set, else those of y.
inline vec select(vec m, vec x, vec y) {
    return _mm_or_ps(_mm_and_ps(m, x), _mm_andnot_ps(m, y));
}
inline vec swap_pairs(vec x) {
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
}
inline vec odd_sign(vec x) {
    return _mm_xor_ps(x, _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN)));
}
inline vec even_sign(vec x) {
    return _mm_xor_ps(x, _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, INT32_MIN, 0)));
}
// x - y in the even lanes, x + y in the odd ones: x + (-y) is x - y.
inline vec addsub(vec x, vec y) {
    return _mm_add_ps(x, even_sign(y));
}
inline vec low_pair() {
    return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
}
// t[i] = floats off .. off + 3 of rows 0 .. 3, column i.
inline __attribute__((always_inline)) void transpose_load(float* const* rows, int off, vec* t) {
    vec r0 = _mm_loadu_ps(rows[0] + off), r1 = _mm_loadu_ps(rows[1] + off),
        r2 = _mm_loadu_ps(rows[2] + off), r3 = _mm_loadu_ps(rows[3] + off);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    t[0] = r0;
    t[1] = r1;
    t[2] = r2;
    t[3] = r3;
}
inline __attribute__((always_inline)) void transpose_store(const vec* t, float* const* rows,
                                                           int off) {
    vec r0 = t[0], r1 = t[1], r2 = t[2], r3 = t[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(rows[0] + off, r0);
    _mm_storeu_ps(rows[1] + off, r1);
    _mm_storeu_ps(rows[2] + off, r2);
    _mm_storeu_ps(rows[3] + off, r3);
}

#include "dsp_fft_pass_body.h"

} // namespace dsp_sse2

// clang ignores GCC's target pragma; its own attribute pragma does the same.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace dsp_avx {

using vec = __m256;
constexpr int k_lanes = 8;
inline vec add(vec x, vec y) {
    return _mm256_add_ps(x, y);
}
inline vec sub(vec x, vec y) {
    return _mm256_sub_ps(x, y);
}
inline vec mul(vec x, vec y) {
    return _mm256_mul_ps(x, y);
}
inline vec neg(vec x) {
    return _mm256_xor_ps(x, _mm256_set1_ps(-0.0f));
}
inline vec loadu(const float* p) {
    return _mm256_loadu_ps(p);
}
inline void storeu(float* p, vec x) {
    _mm256_storeu_ps(p, x);
}
inline vec set1(float v) {
    return _mm256_set1_ps(v);
}
inline vec select(vec m, vec x, vec y) {
    return _mm256_blendv_ps(y, x, m);
}
inline vec swap_pairs(vec x) {
    return _mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1));
}
inline vec odd_sign(vec x) {
    return _mm256_xor_ps(x, _mm256_castsi256_ps(_mm256_setr_epi32(0, INT32_MIN, 0, INT32_MIN, 0,
                                                                  INT32_MIN, 0, INT32_MIN)));
}
inline vec even_sign(vec x) {
    return _mm256_xor_ps(x, _mm256_castsi256_ps(_mm256_setr_epi32(INT32_MIN, 0, INT32_MIN, 0,
                                                                  INT32_MIN, 0, INT32_MIN, 0)));
}
inline vec addsub(vec x, vec y) {
    return _mm256_addsub_ps(x, y);
}
inline vec low_pair() {
    return _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, 0, 0, 0, 0, 0, 0));
}
#define DSP_FFT_INLINE inline __attribute__((always_inline))
// In-lane 4 x 4 transposes of both 128-bit halves at once.
DSP_FFT_INLINE void transpose4_halves(vec& r0, vec& r1, vec& r2, vec& r3) {
    const vec t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const vec t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
// Four floats of row i in the low half, of row i + 4 in the high half: the
// halves are placed by the loads and stores, so only in-lane shuffles remain.
DSP_FFT_INLINE vec load_halves(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}
DSP_FFT_INLINE void store_halves(float* lo, float* hi, vec x) {
    _mm_storeu_ps(lo, _mm256_castps256_ps128(x));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(x, 1));
}
// t[i] = floats off .. off + 7 of rows 0 .. 7, column i.
DSP_FFT_INLINE void transpose_load(float* const* rows, int off, vec* t) {
    for (int h = 0; h < 8; h += 4) {
        vec r0 = load_halves(rows[0] + off + h, rows[4] + off + h);
        vec r1 = load_halves(rows[1] + off + h, rows[5] + off + h);
        vec r2 = load_halves(rows[2] + off + h, rows[6] + off + h);
        vec r3 = load_halves(rows[3] + off + h, rows[7] + off + h);
        transpose4_halves(r0, r1, r2, r3);
        t[h] = r0;
        t[h + 1] = r1;
        t[h + 2] = r2;
        t[h + 3] = r3;
    }
}
DSP_FFT_INLINE void transpose_store(const vec* t, float* const* rows, int off) {
    for (int h = 0; h < 8; h += 4) {
        vec r0 = t[h], r1 = t[h + 1], r2 = t[h + 2], r3 = t[h + 3];
        transpose4_halves(r0, r1, r2, r3);
        store_halves(rows[0] + off + h, rows[4] + off + h, r0);
        store_halves(rows[1] + off + h, rows[5] + off + h, r1);
        store_halves(rows[2] + off + h, rows[6] + off + h, r2);
        store_halves(rows[3] + off + h, rows[7] + off + h, r3);
    }
}

#include "dsp_fft_pass_body.h"

} // namespace dsp_avx

namespace dsp_avx {

// The bit-reversal permutation by 4 x 4 tiles of points, as the SSE2 tiles
// in dsp_fft.cpp: tile m goes to tile rev(m) transposed, both small indices
// reversed. One tile row of four points is one vector here.
template <bool Conj> void bitrev_tiles(int count, float* d) {
    const int n = count / 2;
    const int quarter = n / 4; // points
    int mb = 0;
    while ((16 << mb) < n) ++mb;
    const vec flip = _mm256_castsi256_ps(
        _mm256_setr_epi32(0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN));
    auto load_tile = [&](int m, __m256d* r) {
        for (int hi = 0; hi < 4; ++hi)
            r[hi] = _mm256_castps_pd(_mm256_loadu_ps(d + 2 * (hi * quarter + 4 * m)));
    };
    auto store_row = [&](int t, int row, __m256d x) {
        vec u = _mm256_castpd_ps(x);
        if constexpr (Conj) u = _mm256_xor_ps(u, flip);
        _mm256_storeu_ps(d + 2 * (row * quarter + 4 * t), u);
    };
    // Row rev(lo) of the moved tile holds input points (0, lo), (2, lo), (1, lo), (3, lo).
    auto store_tile = [&](int t, const __m256d* r) {
        const __m256d t0 = _mm256_unpacklo_pd(r[0], r[2]), t1 = _mm256_unpackhi_pd(r[0], r[2]);
        const __m256d t2 = _mm256_unpacklo_pd(r[1], r[3]), t3 = _mm256_unpackhi_pd(r[1], r[3]);
        store_row(t, 0, _mm256_permute2f128_pd(t0, t2, 0x20));
        store_row(t, 1, _mm256_permute2f128_pd(t0, t2, 0x31));
        store_row(t, 2, _mm256_permute2f128_pd(t1, t3, 0x20));
        store_row(t, 3, _mm256_permute2f128_pd(t1, t3, 0x31));
    };
    int r = 0; // rev(m), counted in reverse
    for (int m = 0; m < (1 << mb); ++m) {
        if (m != 0) {
            int bit = 1 << (mb - 1);
            while (r & bit) {
                r ^= bit;
                bit >>= 1;
            }
            r |= bit;
        }
        if (r < m) continue;
        __m256d a[4];
        load_tile(m, a);
        if (r == m) {
            store_tile(m, a);
        } else {
            __m256d e[4];
            load_tile(r, e);
            store_tile(r, a);
            store_tile(m, e);
        }
    }
}

} // namespace dsp_avx

void dsp_cfft_bitrev_tiles_avx(int count, float* d, bool conj) {
    if (conj)
        dsp_avx::bitrev_tiles<true>(count, d);
    else
        dsp_avx::bitrev_tiles<false>(count, d);
}

void dsp_cfft_pass_plain_avx(int n, float* a, const float* w, bool conj) {
    if (conj)
        dsp_avx::plain_body<true>(n, a, w);
    else
        dsp_avx::plain_body<false>(n, a, w);
}

void dsp_cfft_pass_shifted_avx(int n, float* a, const float* w) {
    dsp_avx::shifted_body(n, a, w);
}

void dsp_cfft_fixed_blocks_avx(int points, bool plain, float* const* blocks, int count) {
    dsp_avx::fixed_blocks(points, plain, blocks, count);
}

void dsp_cfft_quarters_avx(int points, bool plain, const float* w, float* const* quarters,
                           int count) {
    dsp_avx::quarters(points, plain, w, quarters, count);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void dsp_cfft_pass_plain_sse2(int n, float* a, const float* w, bool conj) {
    if (conj)
        dsp_sse2::plain_body<true>(n, a, w);
    else
        dsp_sse2::plain_body<false>(n, a, w);
}

void dsp_cfft_pass_shifted_sse2(int n, float* a, const float* w) {
    dsp_sse2::shifted_body(n, a, w);
}

void dsp_cfft_fixed_blocks_sse2(int points, bool plain, float* const* blocks, int count) {
    dsp_sse2::fixed_blocks(points, plain, blocks, count);
}

void dsp_cfft_quarters_sse2(int points, bool plain, const float* w, float* const* quarters,
                            int count) {
    dsp_sse2::quarters(points, plain, w, quarters, count);
}

#else

void dsp_cfft_pass_plain_avx(int, float*, const float*, bool) {}
void dsp_cfft_pass_shifted_avx(int, float*, const float*) {}
void dsp_cfft_pass_plain_sse2(int, float*, const float*, bool) {}
void dsp_cfft_pass_shifted_sse2(int, float*, const float*) {}
void dsp_cfft_fixed_blocks_sse2(int, bool, float* const*, int) {}
void dsp_cfft_fixed_blocks_avx(int, bool, float* const*, int) {}
void dsp_cfft_bitrev_tiles_avx(int, float*, bool) {}
void dsp_cfft_quarters_sse2(int, bool, const float*, float* const*, int) {}
void dsp_cfft_quarters_avx(int, bool, const float*, float* const*, int) {}

#endif
