/*
 * Complex transforms over split real and imaginary arrays: a power-of-two FFT wrapper, a chirp-z
 * transform of any length done as one circular convolution, and a direct O(n^2) inverse DFT. Null
 * inputs count as zeros and null outputs are skipped.
 */
#include "dsp/dsp_transforms.h"

#include "dsp/dsp_fft.h"
#include "dsp/dsp_numeric.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

bool power_of_two(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

struct free_deleter {
    void operator()(float* p) const { std::free(p); }
};

} // namespace

// Interleaves the inputs into work, which needs 2n floats, and transforms with the truncated
// direction. A negative direction copies results out unscaled; otherwise each is divided by n, so
// with n = 4 every output is a quarter of the raw sum.
void dsp_fft_split(const float* re_in, const float* im_in, float* re_out, float* im_out, int n,
                   float* work, float direction) {
    // 2n floats must be a count the complex transform takes.
    if (!power_of_two(n) || n > (1 << 29)) return;
    for (int k = 0; k < n; ++k) work[2 * k] = re_in != nullptr ? re_in[k] : 0.0f;
    for (int k = 0; k < n; ++k) work[2 * k + 1] = im_in != nullptr ? im_in[k] : 0.0f;
    dsp_cfft(2 * n, dsp_trunc_i32(direction), work);
    if (direction < 0.0f) {
        if (re_out != nullptr)
            for (int k = 0; k < n; ++k) re_out[k] = work[2 * k];
        if (im_out != nullptr)
            for (int k = 0; k < n; ++k) im_out[k] = work[2 * k + 1];
    } else {
        const float scale = static_cast<float>(n);
        if (re_out != nullptr)
            for (int k = 0; k < n; ++k) re_out[k] = work[2 * k] / scale;
        if (im_out != nullptr)
            for (int k = 0; k < n; ++k) im_out[k] = work[2 * k + 1] / scale;
    }
}

void dsp_chirp_z(const float* re_in, const float* im_in, float* re_out, float* im_out, float rate,
                 int count) {
    if (count < 1) return;
    // m = 2^(ceil(log2 count) + 1), at least twice count, so the circular convolution covers every
    // lag; count 5 gives m = 16 and count 1 gives 2.
    const int m = dsp_trunc_i32(std::exp2(std::ceil(std::log2(static_cast<double>(count))) + 1.0));
    if (m <= 0 || m > (1 << 28)) throw std::bad_alloc(); // scratch of 6M floats
    std::unique_ptr<float, free_deleter> scratch(
        static_cast<float*>(dsp_alloc_zeroed(6 * static_cast<size_t>(m), sizeof(float))));
    float* a = scratch.get();
    float* b = a + 2 * m;
    float* c = b + 2 * m;

    // b[k] = exp(i rate k^2 / 2); c holds the same chirp and also at m - k, so negative lags wrap
    // to the end.
    b[0] = c[0] = 1.0f;
    for (int k = 1; k < count; ++k) {
        const double kd = static_cast<double>(k);
        const float theta = static_cast<float>(static_cast<double>(rate) * -0.5 * kd * kd);
        const float s = std::sin(theta), co = std::cos(theta);
        b[2 * k] = c[2 * k] = c[2 * (m - k)] = co;
        b[2 * k + 1] = c[2 * k + 1] = c[2 * (m - k) + 1] = -s;
    }
    // A[l] = x[l] conj(B[l])
    for (int l = 0; l < count; ++l) {
        const float xr = re_in != nullptr ? re_in[l] : 0.0f;
        const float xi = im_in != nullptr ? im_in[l] : 0.0f;
        const float br = b[2 * l], bi = b[2 * l + 1];
        a[2 * l] = xr * br + xi * bi;
        a[2 * l + 1] = xi * br - xr * bi;
    }
    dsp_cfft(2 * m, -1, a);
    dsp_cfft(2 * m, -1, c);
    for (int k = 0; k < m; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        const float cr = c[2 * k], ci = c[2 * k + 1];
        a[2 * k] = ar * cr - ai * ci;
        a[2 * k + 1] = ar * ci + ai * cr;
    }
    dsp_cfft(2 * m, 1, a);
    // y[k] = A[k] conj(B[k]) / M, kept in A until every output is known.
    const float scale = static_cast<float>(m);
    // Algebra across the three chirps leaves y[k] = sum over l of x[l] exp(-i rate k l) for k
    // below count.
    for (int k = 0; k < count; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        const float br = b[2 * k], bi = b[2 * k + 1];
        a[2 * k] = (ar * br + ai * bi) / scale;
        a[2 * k + 1] = (ai * br - ar * bi) / scale;
    }
    if (re_out != nullptr)
        for (int k = 0; k < count; ++k) re_out[k] = a[2 * k];
    if (im_out != nullptr)
        for (int k = 0; k < count; ++k) im_out[k] = a[2 * k + 1];
}

// out[l] = (1/n) sum over k of x[k] exp(+i 2 pi k l / n), computed term by term with std::sin and
// std::cos.
void dsp_idft_direct(const float* re_in, const float* im_in, float* re_out, float* im_out, int n) {
    if (n <= 0) return;
    const float w = static_cast<float>(6.283185307179586 / static_cast<double>(n));
    const float scale = static_cast<float>(n);
    for (int l = 0; l < n; ++l) {
        const float theta = static_cast<float>(l) * w;
        float r = 0.0f, im = 0.0f;
        for (int k = 0; k < n; ++k) {
            const float phi = static_cast<float>(k) * theta;
            const float s = std::sin(phi), c = std::cos(phi);
            if (re_in != nullptr) {
                r += c * re_in[k];
                im += s * re_in[k];
            }
            if (im_in != nullptr) {
                r -= s * im_in[k];
                im += c * im_in[k];
            }
        }
        if (re_out != nullptr) re_out[l] = r / scale;
        if (im_out != nullptr) im_out[l] = im / scale;
    }
}
