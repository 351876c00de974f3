/*
 * Signal measures used by the analysis stages: the index where a signal departs most from its
 * 5-point moving average, per-frame f0 refinement from instantaneous-frequency estimates at the
 * first three harmonics, window-normalised STFT magnitudes, per-frame window means, and group
 * delay with a power-weighted smoothed form. Each routine works on caller arrays and frees its own
 * scratch through kvox_owned; only dsp_weighted_group_delay returns a new array, which the caller
 * owns. The FFT-based routines accept only power-of-two sizes and otherwise return without
 * writing, except the weighted form, which returns NaNs.
 */
#include "speech/kvox_analysis_measures.h"

#include "kvox_owned_block.h"

#include "dsp/dsp_analysis.h"
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_spectral.h"
#include "dsp/dsp_transforms.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// True for 2, 4, 8 and so on; 0, 1, negatives and sizes such as 12 are refused.
bool power_of_two_size(int32_t n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

// The longest estimator window f0 refinement builds (four periods).
constexpr float k_max_refine_window = 1048576.0f;

} // namespace

// Returns the first index of the largest |x - average|; 0 when n < 1 or when every sample equals
// its average, since only a strictly larger deviation moves the index.
int32_t dsp_argmax_deviation(const float* x, int32_t n) {
    if (n < 1) return 0;
    kvox_owned<float> s(dsp_moving_average(x, n, 5.0f));
    float best = 0.0f;
    int32_t index = 0;
    for (int32_t i = 0; i < n; ++i) {
        const float d = std::fabs(x[i] - s[i]);
        if (d > best) {
            best = d;
            index = i;
        }
    }
    return index;
}

// Frames whose f0 is zero, negative or not finite keep their value. For the rest, v = f0/fs; fs
// 16000 and f0 100 give v 0.00625, so the four-period check sees 640 samples.
void kvox_refine_f0(const float* x, int32_t n, float fs, float* f0, int32_t nfrm, float thop) {
    const float hop = thop * fs;
    for (int32_t i = 0; i < nfrm; ++i) {
        const float f = f0[i];
        if (!(std::isfinite(f) && f > 0.0f)) continue;
        const float v = f / fs;
        if (!(4.0f / v <= k_max_refine_window)) continue;
        // t is the frame's sample, i·hop rounded; each kernel's window is centred on it.
        const int64_t t = dsp_round_i32(static_cast<float>(i) * hop);
        // Candidates are accepted within 10% of v: for v 0.00625 the tolerance is 0.000625.
        const double tolerance = 0.1 * static_cast<double>(f) / static_cast<double>(fs);
        float sum = 0.0f;
        int32_t m = 0;
        for (int32_t k = 1; k <= 3; ++k) {
            const float fk = static_cast<float>(k);
            std::unique_ptr<dsp_ifreq_kernel, decltype(&dsp_ifreq_kernel_free)> kernel(
                dsp_ifreq_kernel_new(fk * v, v), &dsp_ifreq_kernel_free);
            const int32_t len = kernel->length;
            kvox_owned<float> segment(dsp_alloc_array_zeroed<float>(len));
            // Window samples before 0 or past n stay zero, so frames near the ends still get an
            // estimate.
            const int64_t start = t - len / 2;
            for (int32_t j = 0; j < len; ++j) {
                const int64_t s = start + j;
                if (s >= 0 && s < n) segment[j] = x[s];
            }
            const float w = dsp_ifreq_estimate(kernel.get(), segment.get(), len);
            // The estimate at harmonic k divided by k is a candidate fundamental in cycles per
            // sample.
            const float c = w / fk;
            if (tolerance > static_cast<double>(std::fabs(c - v))) {
                sum += c;
                ++m;
            }
        }
        // Accepted candidates are averaged and scaled back to Hz; with none accepted the frame
        // keeps its f0.
        if (m > 0) f0[i] = (sum / static_cast<float>(m)) * fs;
    }
}

void dsp_stft_amplitude(const float* x, int32_t n, const int32_t* centres, const int32_t* lengths,
                        int32_t nfrm, int32_t nfft, const char* window, float** mag,
                        float** phase) {
    // Nothing is written when there are no frames or nfft is not a power of two.
    if (nfrm < 1 || !power_of_two_size(nfft)) return;
    // The window sum exactly as the transform forms it for a 1024-point
    // window, with no frames.
    const int32_t reference = 1024;
    float sum = 0.0f;
    dsp_stft(x, n, centres, &reference, 0, nfft, window, 0, 2, nullptr, &sum, nullptr, nullptr);
    dsp_stft(x, n, centres, lengths, nfrm, nfft, window, 0, 2, nullptr, nullptr, mag, phase);
    const int32_t bins = nfft / 2 + 1;
    for (int32_t i = 0; i < nfrm; ++i) {
        // The gain undoes the window sum and the frame length: if the 1024-point sum were 512, g
        // would be 4/len, 1/64 for a 256-sample frame.
        const float g = 1024.0f / (0.5f * sum) / static_cast<float>(lengths[i]);
        for (int32_t k = 0; k < bins; ++k) mag[i][k] = mag[i][k] * g;
    }
}

void dsp_frame_means(const float* x, int32_t n, const int32_t* centres, const int32_t* lengths,
                     int32_t nfrm, float* out) {
    for (int32_t i = 0; i < nfrm; ++i) {
        const int32_t len = lengths[i];
        // Empty windows report 0 instead of dividing by zero.
        if (len < 1) {
            out[i] = 0.0f;
            continue;
        }
        const int64_t start = static_cast<int64_t>(centres[i]) - len / 2;
        const int64_t end = start + len; // one past the window
        const int64_t lo = std::max<int64_t>(start, 0);
        const int64_t hi = std::min<int64_t>(end, n);
        float sum = 0.0f;
        // Only samples inside [0, n) are summed but the divisor stays len, so samples off the ends
        // count as zeros: centre 2 and length 8 sum samples 0 to 5 and divide by 8.
        for (int64_t s = lo; s < hi; ++s) sum += x[s];
        out[i] = sum / static_cast<float>(len);
    }
}

void dsp_group_delay(const float* frame, int32_t n, float* group_delay, float* re, float* im) {
    if (!power_of_two_size(n)) return;
    const int32_t c = n / 2;
    // One zeroed block holds four n-length arrays and 2n of work space; b must start as zeros
    // because it is an input of the first transform and is not written before it.
    kvox_owned<float> block(dsp_alloc_array_zeroed<float>(6 * n));
    float* a = block.get();
    float* b = a + n;
    float* xr = b + n;
    float* xi = xr + n;
    float* work = xi + n;
    // Swapping the halves puts the centre sample c at index 0: for n 8, a holds frame[4..7] then
    // frame[0..3].
    for (int32_t i = 0; i < c; ++i) {
        a[i] = frame[c + i];
        a[c + i] = frame[i];
    }
    dsp_fft_split(a, b, xr, xi, n, work, -1.0f);
    // The frame weighted by minus its distance from the centre, then rotated the same way into b.
    for (int32_t m = 0; m < n; ++m) a[m] = -frame[m] * static_cast<float>(m - c);
    for (int32_t i = 0; i < c; ++i) {
        b[i] = a[c + i];
        b[c + i] = a[i];
    }
    // With a zeroed, only the weighted frame in b enters this transform, and its result overwrites
    // a and b.
    std::fill(a, a + n, 0.0f);
    dsp_fft_split(a, b, a, b, n, work, -1.0f);
    // Only bins 0 to n/2 are written, so group_delay, re and im need n/2+1 values each.
    for (int32_t k = 0; k <= c; ++k)
        group_delay[k] = (a[k] * xi[k] - b[k] * xr[k]) / (xr[k] * xr[k] + xi[k] * xi[k]);
    if (re != nullptr)
        for (int32_t k = 0; k <= c; ++k) re[k] = xr[k];
    if (im != nullptr)
        for (int32_t k = 0; k <= c; ++k) im[k] = xi[k];
}

float* dsp_weighted_group_delay(const float* frame, int32_t n, int32_t half_width) {
    if (!power_of_two_size(n)) {
        // A size that is not a power of two yields n/2+1 NaNs (none for negative n) instead of an
        // estimate.
        const int32_t count = std::max(n / 2 + 1, 0);
        float* nans = dsp_alloc_array<float>(count);
        std::fill(nans, nans + count, std::numeric_limits<float>::quiet_NaN());
        return nans;
    }
    const int32_t c = n / 2;
    kvox_owned<float> gd(dsp_alloc_array<float>(c + 1));
    kvox_owned<float> p(dsp_alloc_array<float>(c + 1));
    kvox_owned<float> out(dsp_alloc_array<float>(c + 1));
    // The real and imaginary parts are parked in p and out; p then becomes the power per bin and
    // out is reused for the result.
    dsp_group_delay(frame, n, gd.get(), p.get(), out.get());
    for (int32_t k = 0; k <= c; ++k) p[k] = p[k] * p[k] + out[k] * out[k];
    const float fn = static_cast<float>(n);
    // Each bin averages the group delay over bins r±half_width, clipped to 0..c and weighted by
    // power, then divides by n; a window whose power sums to zero gives NaN.
    for (int32_t r = 0; r <= c; ++r) {
        const int64_t lo = std::max<int64_t>(static_cast<int64_t>(r) - half_width, 0);
        const int64_t hi = std::min<int64_t>(static_cast<int64_t>(r) + half_width, c);
        float num = 0.0f, den = 0.0f;
        for (int64_t l = lo; l <= hi; ++l) {
            num += p[l] * gd[l];
            den += p[l];
        }
        out[r] = num / den / fn;
    }
    return out.release();
}
