/*
 * Fast cosine and sine transforms of power-of-two real arrays, built on the complex FFT. One
 * direction folds neighbouring samples into sums and differences, runs a half-length complex FFT
 * with a real-spectrum split step, then rotates mirrored pairs; the other direction runs those
 * steps in reverse. The type-I transforms halve the problem repeatedly using these. dsp_dct_direct
 * is an orthonormal O(n^2) summation.
 */
#include "dsp/dsp_dct.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_fft.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace {

bool power_of_two_from(int n, int least) {
    return n >= least && (n & (n - 1)) == 0;
}

constexpr float k_sqrt_half = 0.70710677f;
constexpr float k_rot_a = 0.27059805f; // cos(pi/4) sin(pi/8)
constexpr float k_rot_b = 0.65328145f; // 0.70710677 * 0.9238795 in single

// Rotates each mirrored pair (a[j], a[n-j]), j = 1 .. m-1, by 0.5 (1 + i) e^(i j theta) with theta
// = pi / (2n). Factors advance by z[j+1] = z[j-1] + 2i sin(theta) z[j], two indices per trip. n
// must be a multiple of 4, so m is even and the paired loop stops at m - 2, just before the final
// rotate of m - 1.
template <bool Sine> void rotate_impl(int n, float* a) {
    assert(n >= 4 && n % 4 == 0);
    const int m = n / 2;
    const float theta = static_cast<float>(1.5707963267948966 / static_cast<double>(n));
    const float c = std::cos(theta), s = std::sin(theta);
    const float s2 = s + s;
    auto rotate = [&](int j, float wr, float wi) {
        const int k = n - j;
        const float x = a[j], y = a[k];
        if constexpr (Sine) {
            a[j] = wi * y - wr * x;
            a[k] = wr * y + wi * x;
        } else {
            a[j] = wr * x + wi * y;
            a[k] = wi * x - wr * y;
        }
    };
    // (pr, pi) is the factor of index j - 1, (qr, qi) that of index j.
    float pr = 0.5f, pi = 0.5f;
    float qr = 0.5f * (c - s), qi = 0.5f * (c + s);
    for (int j = 1; j <= m - 3; j += 2) {
        rotate(j, qr, qi);
        const float nr = pr - s2 * qi, ni = pi + s2 * qr; // index j + 1
        rotate(j + 1, nr, ni);
        const float rr = qr - s2 * ni, ri = qi + s2 * nr; // index j + 2
        pr = nr;
        pi = ni;
        qr = rr;
        qi = ri;
        const int j0 = j + 1;
        // Every 128 indices the factors are recomputed from cos and sin, so recurrence rounding
        // cannot build up. No reseed happens when no indices would follow.
        if (j0 % 128 == 0 && j0 < m - 2) {
            const float alpha = static_cast<float>(j0) * theta;
            const float c0 = std::cos(alpha), s0 = std::sin(alpha);
            pr = 0.5f * (c0 - s0);
            pi = 0.5f * (c0 + s0);
            qr = c * pr - s * pi;
            qi = s * pr + c * pi;
        }
    }
    rotate(m - 1, qr, qi);
    a[m] = static_cast<float>(static_cast<double>(a[m]) * 0.7071067811865476);
}

// Split step between the half-length complex FFT of packed real data and its spectrum. Complex
// slots at float offsets j and n - j are mixed by a factor, walking down from n/2 in steps of 4,
// with separate factor streams for j = 2 and j = 0 (mod 4). Offset 0 is left to the caller.
// Inverse uses the conjugate factor.
template <bool Inverse> void split_impl(int n, float* a) {
    const float phi = static_cast<float>(3.141592653589793 / static_cast<double>(n));
    const float s = std::sin(phi), c = std::cos(phi);
    const float w1r = (1.0f - s * s) - s * s;
    const float w1i = s * c + s * c;
    const float ss = w1i + w1i;
    float wdr = s * s, wdi = s * c; // d = 2 (mod 4)
    float wkr = 0.0f, wki = 0.0f;   // d = 0 (mod 4)
    auto pair = [&](int j, float wr, float wi) {
        const int k = n - j;
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        float yr, yi;
        if constexpr (Inverse) {
            yr = wr * xr + wi * xi;
            yi = wr * xi - wi * xr;
        } else {
            yr = wr * xr - wi * xi;
            yi = wr * xi + wi * xr;
        }
        a[j] = a[j] - yr;
        a[j + 1] = a[j + 1] - yi;
        a[k] = a[k] + yr;
        a[k + 1] = a[k + 1] - yi;
    };
    // w + ss (1/2 - v), the product and sum in double
    auto step = [&](float w, float v) {
        return static_cast<float>(static_cast<double>(w) +
                                  static_cast<double>(ss) * (0.5 - static_cast<double>(v)));
    };
    int i = n / 2;
    for (;;) {
        // Blocks hold at most 256 floats and are floored at 4, leaving offset 2 for the final
        // pair. At each block start the factors are rebuilt from sin and cos of i0 phi.
        const int i0 = std::max(i - 256, 4);
        for (int j = i - 4; j >= i0; j -= 4) {
            pair(j + 2, wdr, wdi);
            wkr = wkr + ss * wdi;
            wki = step(wki, wdr);
            pair(j, wkr, wki);
            wdr = wdr + ss * wki;
            wdi = step(wdi, wkr);
        }
        if (i0 <= 4) break;
        const float u = static_cast<float>(i0) * phi;
        const double ud = static_cast<double>(u);
        const float h = static_cast<float>(0.5 * std::sin(ud));
        wki = static_cast<float>(0.5 * std::cos(ud));
        wdr = (0.5f - h * w1r) + wki * w1i;
        wdi = h * w1i + wki * w1r;
        wkr = 0.5f - h;
        i = i0;
    }
    pair(2, wdr, wdi);
}

// Real FFT with exponent -, from the split spectrum back: split step, then
// the half-length complex transform (n = 4 skips the split step).
void real_fft_negative(int n, float* a) {
    // At n = 4 there is a single complex pair and no split step.
    if (n >= 8) split_impl<true>(n, a);
    dsp_cfft_negative(n, a);
}

void real_fft_positive(int n, float* a) {
    dsp_cfft_positive(n, a);
    if (n >= 8) split_impl<false>(n, a);
}

// Rotation for n of 2 or 4, where the recurrence has nothing to run. For n = 4 the one pair uses
// the index-1 factor as constants; then the middle element is scaled by 1/sqrt(2).
template <bool Sine> void small_rotation(int n, float* a) {
    if (n == 4) {
        const float x = a[1], y = a[3];
        if constexpr (Sine) {
            a[1] = k_rot_b * y - k_rot_a * x;
            a[3] = k_rot_a * y + k_rot_b * x;
        } else {
            a[1] = k_rot_a * x + k_rot_b * y;
            a[3] = k_rot_b * x - k_rot_a * y;
        }
    }
    a[n / 2] = a[n / 2] * k_sqrt_half;
}

template <bool Sine> void rotation(int n, float* a) {
    if (n >= 8)
        rotate_impl<Sine>(n, a);
    else
        small_rotation<Sine>(n, a);
}

// sign < 0 folds, runs the forward real FFT, then rotates. Any other sign runs the reverse:
// rotation, FFT with the positive exponent, then unfolding. The fold goes from the top down so
// each a[j - 1] is read before it is replaced, with a[n - 1] saved in t. For the cosine with n = 2
// and sign < 0 the result is a0 + a1 and (a0 - a1) / sqrt(2).
template <bool Sine> void transform(int n, int sign, float* a) {
    if (!power_of_two_from(n, 2)) return;
    if (sign < 0) {
        const float t = a[n - 1];
        for (int j = n - 2; j >= 2; j -= 2) {
            if constexpr (Sine) {
                a[j + 1] = -a[j] - a[j - 1];
                a[j] = a[j] - a[j - 1];
            } else {
                a[j + 1] = a[j] - a[j - 1];
                a[j] = a[j] + a[j - 1];
            }
        }
        if constexpr (Sine) {
            a[1] = a[0] + t;
            a[0] = a[0] - t;
        } else {
            a[1] = a[0] - t;
            a[0] = a[0] + t;
        }
        if (n >= 4) real_fft_negative(n, a);
        rotation<Sine>(n, a);
    } else {
        rotation<Sine>(n, a);
        if (n >= 4) real_fft_positive(n, a);
        const float t = a[0] - a[1];
        a[0] = a[0] + a[1];
        for (int j = 2; j <= n - 2; j += 2) {
            if constexpr (Sine) {
                a[j - 1] = -a[j] - a[j + 1];
                a[j] = a[j] - a[j + 1];
            } else {
                a[j - 1] = a[j] - a[j + 1];
                a[j] = a[j] + a[j + 1];
            }
        }
        if constexpr (Sine)
            a[n - 1] = -t;
        else
            a[n - 1] = t;
    }
}

} // namespace

// Only the assertion in rotate_impl constrains n here; no power-of-two test is made.
void dsp_dct_rotate(int n, float* a) {
    rotate_impl<false>(n, a);
}
void dsp_dst_rotate(int n, float* a) {
    rotate_impl<true>(n, a);
}

// Sizes below 8, or sizes that are not powers of two, leave a unchanged.
void dsp_rfft_split_forward(int n, float* a) {
    if (power_of_two_from(n, 8)) split_impl<false>(n, a);
}

void dsp_rfft_split_inverse(int n, float* a) {
    if (power_of_two_from(n, 8)) split_impl<true>(n, a);
}

void dsp_dct(int n, int sign, float* a) {
    transform<false>(n, sign, a);
}
void dsp_dst(int n, int sign, float* a) {
    transform<true>(n, sign, a);
}

// Permutes n single floats by reversing the log2 n bits of each index. Swapping only when i < r
// moves each pair once: for n = 8, 1 swaps with 4 and 3 swaps with 6.
void dsp_bitreverse(int n, float* a) {
    if (!power_of_two_from(n, 2)) return;
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < r) std::swap(a[i], a[r]);
    }
}

// Type-I cosine transform of the n + 1 values a[0..n], so a[n] must exist. Mirrored pairs are
// folded into differences below m and sums above. Each round then applies dsp_dct to the low m
// values, moves the halves and halves m, keeping the running end value in an. A final bit reversal
// of a[0..n-1] restores the order.
void dsp_dct1(int n, float* a) {
    if (!power_of_two_from(n, 2)) return;
    int m = n / 2;
    for (int j = 0; j < m; ++j) {
        const int k = n - j;
        const float t = a[j] + a[k];
        a[j] = a[j] - a[k];
        a[k] = t;
    }
    float an = a[n];
    while (m >= 2) {
        dsp_dct(m, 1, a);
        if (m > 2) dsp_bitreverse(m, a);
        const int mh = m / 2;
        float xi = a[m];
        a[m] = a[0];
        a[0] = an - xi;
        an = an + xi;
        for (int j = 1; j < mh; ++j) {
            const int k = m - j;
            const float xr = a[m + k];
            xi = a[m + j];
            a[m + j] = a[j];
            a[m + k] = a[k];
            a[j] = xr - xi;
            a[k] = xr + xi;
        }
        std::swap(a[mh], a[m + mh]);
        m = mh;
    }
    const float xi = a[1];
    a[1] = a[0];
    a[0] = an + xi;
    a[n] = an - xi;
    if (n > 2) dsp_bitreverse(n, a);
}

// Type-I sine transform. The input a[0] is never read: the fold starts at 1 and a[0] is
// overwritten with a[m]. The output a[0] is 0. The halving scheme is the same as dsp_dct1, using
// dsp_dst.
void dsp_dst1(int n, float* a) {
    if (!power_of_two_from(n, 2)) return;
    int m = n / 2;
    for (int j = 1; j < m; ++j) {
        const int k = n - j;
        const float t = a[j] - a[k];
        a[j] = a[j] + a[k];
        a[k] = t;
    }
    a[0] = a[m];
    while (m >= 2) {
        dsp_dst(m, 1, a);
        if (m > 2) dsp_bitreverse(m, a);
        const int mh = m / 2;
        for (int j = 1; j < mh; ++j) {
            const int k = m - j;
            const float xr = a[m + k];
            const float xi = a[m + j];
            a[m + j] = a[j];
            a[m + k] = a[k];
            a[j] = xr + xi;
            a[k] = xr - xi;
        }
        a[m] = a[0];
        a[0] = a[m + mh];
        a[m + mh] = a[mh];
        m = mh;
    }
    a[1] = a[0];
    a[0] = 0.0f;
    if (n > 2) dsp_bitreverse(n, a);
}

// Orthonormal DCT-II by direct summation with the fast cosine. out[0] is scaled by 1/sqrt(n) and
// the rest by sqrt(2/n). For x = 1, 1: out[0] = 2 / sqrt(2) = 1.414, and out[1] = cos(pi/4) +
// cos(3pi/4) = 0.
float* dsp_dct_direct(const float* x, int n) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    if (n <= 0) return out;
    const double c = 3.141592653589793 / static_cast<double>(n);
    for (int k = 0; k < n; ++k) {
        const double d = static_cast<double>(k) * c;
        float acc = out[k];
        for (int j = 0; j < n; ++j) {
            const float theta = static_cast<float>((static_cast<double>(j) + 0.5) * d);
            acc = acc + dsp_fast_cos(theta) * x[j];
        }
        out[k] = acc;
    }
    const double nd = static_cast<double>(n);
    out[0] = static_cast<float>(static_cast<double>(out[0]) / std::sqrt(nd));
    const double scale = 1.0 / std::sqrt(0.5 * nd);
    for (int k = 1; k < n; ++k) out[k] = static_cast<float>(static_cast<double>(out[k]) * scale);
    return out;
}
