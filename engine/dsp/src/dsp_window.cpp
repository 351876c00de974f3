/*
 * Builds an n-sample window by name. hanning and hamming divide angles by n - 1, so both ends are
 * equal; blackman and blackman_harris divide by n. Any other name, or null, gives all ones. A
 * level below 3 uses the dsp_fast approximations for hanning, hamming and blackman_harris, while
 * blackman always uses std::cos. The result comes from dsp_alloc_array.
 */
#include "dsp/dsp_window.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double k_2pi = 6.283185307179586;
constexpr double k_4pi = 12.566370614359172;
constexpr double k_6pi = 18.84955592153876;

enum class kind { hanning, hamming, blackman, blackman_harris, rectangular };

// Matching is exact and case-sensitive; unknown names fall back to rectangular.
kind window_kind(const char* name) {
    if (name == nullptr) return kind::rectangular;
    if (std::strcmp(name, "hanning") == 0) return kind::hanning;
    if (std::strcmp(name, "hamming") == 0) return kind::hamming;
    if (std::strcmp(name, "blackman") == 0) return kind::blackman;
    if (std::strcmp(name, "blackman_harris") == 0) return kind::blackman_harris;
    return kind::rectangular;
}

// Angle i * factor / d in double precision, multiplied before dividing.
double angle(int i, double factor, int d) {
    return static_cast<double>(i) * factor / static_cast<double>(d);
}

// 0.42 - 0.5 cos(2 pi i / n) + 0.08 cos(4 pi i / n), with the float constants widened to double,
// so i = 0 gives almost exactly 0.
double blackman(int i, int n) {
    return (static_cast<double>(0.42f) - std::cos(angle(i, k_2pi, n)) * 0.5) +
           std::cos(angle(i, k_4pi, n)) * static_cast<double>(0.08f);
}

} // namespace

float* dsp_window(const char* name, int n, int level) {
    float* w = dsp_alloc_array<float>(n);
    if (n <= 0) return w;
    const kind k = window_kind(name);
    const bool fast = level < 3;
    switch (k) {
        case kind::hanning:
        case kind::hamming:
            if (n == 1) { // the formula would divide 0 by 0
                w[0] = 1.0f;
                break;
            }
            for (int i = 0; i < n; ++i) {
                // Example: n = 5 gives angles 0, pi/2, pi, 3pi/2, 2pi, and hanning yields 0, 0.5,
                // 1, 0.5, 0.
                const double a = angle(i, k_2pi, n - 1);
                if (!fast) {
                    const double c = std::cos(a);
                    w[i] =
                        static_cast<float>(k == kind::hanning ? (1.0 - c) * 0.5 : 0.54 - c * 0.46);
                } else if (k == kind::hanning) {
                    // 0.5 * (1 - cos) with the cosine's final sum folded in.
                    const dsp_fast_sin_parts p =
                        dsp_fast_sin_core(dsp_fast_cos_reduce(static_cast<float>(a)));
                    w[i] = ((1.0f - 0.78444487f * p.y) - p.q * p.t) * 0.5f;
                } else {
                    const float c = dsp_fast_cos(static_cast<float>(a));
                    w[i] = static_cast<float>(0.54 - static_cast<double>(c) * 0.46);
                }
            }
            break;
        case kind::blackman:
            for (int i = 0; i < n; ++i) w[i] = static_cast<float>(blackman(i, n));
            break;
        case kind::blackman_harris:
            for (int i = 0; i < n; ++i) {
                if (!fast) {
                    w[i] = static_cast<float>(
                        ((static_cast<double>(0.35875f) -
                          std::cos(angle(i, k_2pi, n)) * static_cast<double>(0.48829f)) +
                         std::cos(angle(i, k_4pi, n)) * static_cast<double>(0.14128f)) -
                        std::cos(angle(i, k_6pi, n)) * static_cast<double>(0.01168f));
                } else {
                    const float c1 = dsp_fast_cos(static_cast<float>(angle(i, k_2pi, n)));
                    const float c2 = dsp_fast_cos(static_cast<float>(angle(i, k_4pi, n)));
                    const float c3 = dsp_fast_cos(static_cast<float>(angle(i, k_6pi, n)));
                    w[i] = ((0.35875f - c1 * 0.48829f) + c2 * 0.14128f) - c3 * 0.01168f;
                }
            }
            break;
        case kind::rectangular:
            for (int i = 0; i < n; ++i) w[i] = 1.0f;
            break;
    }
    return w;
}
