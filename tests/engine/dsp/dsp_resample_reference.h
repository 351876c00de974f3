// The resampler as it computed before its caches: the lowpass designed and
// every Lanczos weight computed afresh on each call. The tests compare the
// cached resampler with it bit for bit; the benchmark times it beside it.
#pragma once

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Returns count * ratio samples of x, recomputed from scratch on every call.
inline std::vector<float> direct_resample(const std::vector<float>& x, float ratio) {
    const int count = static_cast<int>(x.size());
    // A zero, negative or NaN ratio gives an empty result, and ratio 1 returns x as is.
    if (!(ratio > 0.0f)) return {};
    if (ratio == 1.0f) return x;
    // Rounds half away from zero, so 5 samples at 0.5 give 2.5, which becomes 3.
    const int out_n = dsp_round_i32(static_cast<double>(static_cast<float>(count) * ratio));
    std::vector<float> s = x;
    // Downsampling first lowpasses with 32 taps built from a 32-bin mask. For ratio 0.3, v = 4.8,
    // so bins 0..4 get 1 and bin 5 gets 0.8. Bins 1..15 are then mirrored into 31..17, and bin 16
    // copies bin 15.
    if (ratio < 1.0f) {
        const double v = static_cast<double>(16.0f * ratio);
        float mask[32] = {};
        const int whole = static_cast<int>(std::floor(v));
        for (int i = 0; i <= whole; ++i) mask[i] = 1.0f;
        mask[static_cast<int>(std::ceil(v))] = static_cast<float>(v - std::floor(v));
        for (int i = 1; i <= 15; ++i) mask[32 - i] = mask[i];
        mask[16] = mask[15];
        const float step = static_cast<float>(6.283185307179586 / 32.0);
        float h[32];
        // h is the cosine sum of the real symmetric mask scaled by 1/32. Its exact float order of
        // operations is what the bitwise comparisons depend on.
        for (int j = 0; j < 32; ++j) {
            const float angle = static_cast<float>(j) * step;
            float sum = 0.0f;
            for (int k = 0; k < 32; ++k)
                sum = sum + mask[k] * std::cos(angle * static_cast<float>(k));
            h[j] = sum * 0.03125f;
        }
        float* w = dsp_window("hamming", 32);
        float g[32];
        // The rotation by 16 centres the response before the Hamming window is applied.
        for (int t = 0; t < 32; ++t) g[t] = h[(t + 16) % 32] * w[t];
        std::free(w);
        // x sits after 31 zeros, so acc = sum g[t] x[e - t]. Outputs e = 16..count + 15, the
        // centred part of the convolution, become s.
        std::vector<float> padded(static_cast<size_t>(count) + 63, 0.0f);
        std::copy(x.begin(), x.end(), padded.begin() + 31);
        for (int e = 16; e < count + 16; ++e) {
            float acc = 0.0f;
            for (int t = 0; t < 32; ++t) acc = acc + g[t] * padded[static_cast<size_t>(e + 31 - t)];
            s[static_cast<size_t>(e - 16)] = acc;
        }
    }
    std::vector<float> out(static_cast<size_t>(out_n), 0.0f);
    for (int j = 0; j < out_n; ++j) {
        // Output j reads the filtered input at q = j / ratio. It sums an 8-tap Lanczos kernel over
        // offsets -3..4 around floor(q), accumulated as weight * sample + r.
        const float q = static_cast<float>(j) / ratio;
        const double fl = std::floor(static_cast<double>(q));
        // A position at or beyond 2^31, or NaN, leaves that output at 0 instead of overflowing the
        // index.
        if (!(fl < 2147483648.0)) continue;
        const int64_t i0 = static_cast<int64_t>(fl);
        const float f = q - static_cast<float>(i0);
        float r = out[static_cast<size_t>(j)];
        for (int k = -3; k <= 4; ++k) {
            const int64_t o = i0 + k;
            if (!(0 < o && o < count)) continue;
            r = dsp_lanczos_weight(f - static_cast<float>(k)) * s[static_cast<size_t>(o)] + r;
        }
        out[static_cast<size_t>(j)] = r;
    }
    return out;
}
