// The passes of the complex FFT in SSE2 (every x86-64 CPU) and AVX (chosen
// at run time; only these functions are compiled for it). Without x86 the
// entry points are never chosen and fall back to nothing.
#include "dsp_fft_kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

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
inline void deinterleave(vec x, vec y, vec& re, vec& im) {
    re = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void interleave(vec re, vec im, vec& x, vec& y) {
    x = _mm_unpacklo_ps(re, im);
    y = _mm_unpackhi_ps(re, im);
}

#include "dsp_fft_pass_body.h"

} // namespace dsp_sse2

#pragma GCC push_options
#pragma GCC target("avx")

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
inline void deinterleave(vec x, vec y, vec& re, vec& im) {
    re = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void interleave(vec re, vec im, vec& x, vec& y) {
    x = _mm256_unpacklo_ps(re, im);
    y = _mm256_unpackhi_ps(re, im);
}

#include "dsp_fft_pass_body.h"

} // namespace dsp_avx

void dsp_cfft_pass_plain_avx(int n, float* a, const float* w, bool conj) {
    if (conj)
        dsp_avx::plain_body<true>(n, a, w);
    else
        dsp_avx::plain_body<false>(n, a, w);
}

void dsp_cfft_pass_shifted_avx(int n, float* a, const float* w) {
    dsp_avx::shifted_body(n, a, w);
}

#pragma GCC pop_options

void dsp_cfft_pass_plain_sse2(int n, float* a, const float* w, bool conj) {
    if (conj)
        dsp_sse2::plain_body<true>(n, a, w);
    else
        dsp_sse2::plain_body<false>(n, a, w);
}

void dsp_cfft_pass_shifted_sse2(int n, float* a, const float* w) {
    dsp_sse2::shifted_body(n, a, w);
}

#else

void dsp_cfft_pass_plain_avx(int, float*, const float*, bool) {}
void dsp_cfft_pass_shifted_avx(int, float*, const float*) {}
void dsp_cfft_pass_plain_sse2(int, float*, const float*, bool) {}
void dsp_cfft_pass_shifted_sse2(int, float*, const float*) {}

#endif
