/*
 * Splits a signal into harmonic and noise parts by walking it in steps of about one pitch period.
 * Each step takes a Hann-windowed segment of four periods centred on the current position, with
 * the period taken from an f0 track interpolated over the voiced frames. Unvoiced segments go
 * wholly to noise. Voiced segments go through two stages that share twelve scratch buffers. The
 * first stage isolates every fourth transform bin as harmonic and estimates a noise floor from the
 * remainder. The second stage moves part of each harmonic bin into noise according to that floor,
 * then transforms both parts back. Both outputs are overlap-added with the window and divided by
 * the accumulated window weight.
 */
#include "kvox_harmonic_split_internal.h"
#include "speech/kvox_harmonic_engine.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_2pi = 6.283185307179586;
// The longest period in samples. It also bounds the segment at 4 · 2048 samples.
constexpr int32_t k_max_period = 2048;
// A voiced step never exceeds 256 samples, even when the period is longer.
constexpr int32_t k_max_voiced_step = 256;

// Every stage writes indices 0 .. L - 1 before reading them; in checking
// builds the buffers start each segment as NaN so a stale read shows.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
constexpr bool k_poison_buffers = true;
#else
constexpr bool k_poison_buffers = false;
#endif

} // namespace

int32_t kvox_split_period(float track_value) {
    // A track of 0 gives an infinite period and the cap; values the walk
    // cannot use (non-finite, negative) take the same cap, and periods that
    // would round to 0 become 1, so every step advances.
    if (!(std::isfinite(track_value) && track_value > 0.0f)) return k_max_period;
    const double t = 1.0 / static_cast<double>(track_value);
    if (!(t <= static_cast<double>(k_max_period))) return k_max_period;
    // For example, a track value of 0.005 gives a period of 200 samples.
    return std::max(dsp_round_i32(t), 1);
}

void kvox_split_floor_from_powers(int32_t L, const float* noise_pow, float* noise_floor) {
    // Each inner floor uses only the two neighbouring bins, so the harmonic bin's own power never
    // enters its floor.
    for (int32_t k = 1; k <= L - 2; ++k)
        noise_floor[k] = std::sqrt((noise_pow[k - 1] + noise_pow[k + 1]) * 0.5f);
    noise_floor[0] = std::sqrt(noise_pow[0]);
    noise_floor[L - 1] = std::sqrt(noise_pow[L - 1]);
}

void kvox_split_first_stage(int32_t L, const float* seg, const float* win,
                            const kvox_split_buffers& b) {
    // With L = 4P, bins are spaced a quarter of f0 apart, so harmonics fall on bins 0, 4, 8, and
    // so on.
    const double w = k_2pi / static_cast<double>(L);
    const float fw = static_cast<float>(w);
    const float iw = static_cast<float>(-w);

    dsp_chirp_z(seg, nullptr, b.raw_re, b.raw_im, fw, L);
    // The windowed segment was placed in wspec_re by the caller. It is transformed in place.
    dsp_chirp_z(b.wspec_re, nullptr, b.wspec_re, b.wspec_im, fw, L);

    for (int32_t k = 0; k < L; ++k) {
        if (k % 4 == 0) {
            // Only harmonic bins keep the windowed spectrum. Doubling offsets the Hann window's
            // average of about one half.
            b.harm_re[k] = 2.0f * b.wspec_re[k];
            b.harm_im[k] = 2.0f * b.wspec_im[k];
        } else {
            b.harm_re[k] = 0.0f;
            b.harm_im[k] = 0.0f;
        }
        // Noise is the raw, unwindowed spectrum minus the harmonic estimate.
        b.noise_re[k] = b.raw_re[k] - b.harm_re[k];
        b.noise_im[k] = b.raw_im[k] - b.harm_im[k];
    }

    // The negative rate inverts the transform, and dividing by L completes it. Only the real part
    // is kept.
    dsp_chirp_z(b.noise_re, b.noise_im, b.noise_seg, nullptr, iw, L);
    const float fl = static_cast<float>(L);
    for (int32_t i = 0; i < L; ++i) {
        b.noise_seg[i] = b.noise_seg[i] / fl;
        b.noise_seg[i] = b.noise_seg[i] * win[i];
    }

    // noise_pow and noise_floor first receive the real and imaginary spectrum of the windowed
    // noise. They are then overwritten by its power and its floor.
    dsp_chirp_z(b.noise_seg, nullptr, b.noise_pow, b.noise_floor, fw, L);
    for (int32_t k = 0; k < L; ++k) {
        const float re2 = b.noise_pow[k] * b.noise_pow[k];
        const float im2 = b.noise_floor[k] * b.noise_floor[k];
        b.noise_pow[k] = re2 + im2;
    }
    kvox_split_floor_from_powers(L, b.noise_pow, b.noise_floor);
}

void kvox_split_resplit_bins(int32_t L, const float* wspec_re, const float* wspec_im,
                             const float* noise_floor, float* harm_re, float* harm_im,
                             float* noise_re, float* noise_im) {
    for (int32_t k = 0; k + 3 < L; k += 4) {
        const float q = noise_floor[k];
        // For example, |W| = 3 and q = 4 give s = 25, r = 0.8 and g = 0.6. The harmonic bin
        // shrinks to 0.6 of itself, and noise gains 0.8 of that scaled value.
        const float s = (wspec_re[k] * wspec_re[k] + wspec_im[k] * wspec_im[k]) + q * q;
        const float r =
            static_cast<float>(static_cast<double>(q) / std::sqrt(static_cast<double>(s) + 1e-10));
        const double g = std::sqrt(1.0 - static_cast<double>(r * r));
        harm_re[k] = static_cast<float>(static_cast<double>(harm_re[k]) * g);
        harm_im[k] = static_cast<float>(static_cast<double>(harm_im[k]) * g);
        // Noise is topped up from the already scaled harmonic value.
        noise_re[k] = noise_re[k] + harm_re[k] * r;
        noise_im[k] = noise_im[k] + harm_im[k] * r;
    }
}

void kvox_split_second_stage(int32_t L, const kvox_split_buffers& b) {
    kvox_split_resplit_bins(L, b.wspec_re, b.wspec_im, b.noise_floor, b.harm_re, b.harm_im,
                            b.noise_re, b.noise_im);
    const float iw = static_cast<float>(-(k_2pi / static_cast<double>(L)));
    const float fl = static_cast<float>(L);
    // Both parts return to the time domain. Only real parts are kept, scaled by 1 / L.
    dsp_chirp_z(b.noise_re, b.noise_im, b.noise_seg, nullptr, iw, L);
    for (int32_t i = 0; i < L; ++i) b.noise_seg[i] = b.noise_seg[i] / fl;
    dsp_chirp_z(b.harm_re, b.harm_im, b.harm_seg, nullptr, iw, L);
    for (int32_t i = 0; i < L; ++i) b.harm_seg[i] = b.harm_seg[i] / fl;
}

void kvox_harmonic_noise_split(const float* signal, int32_t nsample, const int32_t* positions,
                               const float* f0, int32_t nfrm, float* noise_out, float* harm_out) {
    kvox_harmonic_noise_split_traced(signal, nsample, positions, f0, nfrm, noise_out, harm_out,
                                     nullptr);
}

void kvox_harmonic_noise_split_traced(const float* signal, int32_t nsample,
                                      const int32_t* positions, const float* f0, int32_t nfrm,
                                      float* noise_out, float* harm_out,
                                      const kvox_split_trace* trace) {
    nfrm = std::max(nfrm, 0);
    if (nsample < 1) return;

    float_block weight(dsp_alloc_array<float>(nsample));
    for (int32_t i = 0; i < nsample; ++i) {
        // The tiny starting weight keeps the final division finite where no segment reaches.
        weight[i] = 1e-10f;
        noise_out[i] = 0.0f;
        harm_out[i] = 0.0f;
    }

    float_block work[12];
    for (auto& w : work) w.reset(dsp_alloc_array_zeroed<float>(kvox_split_buffer_size));
    const kvox_split_buffers b{work[0].get(), work[1].get(), work[2].get(),  work[3].get(),
                               work[4].get(), work[5].get(), work[6].get(),  work[7].get(),
                               work[8].get(), work[9].get(), work[10].get(), work[11].get()};

    // The f0 track: the voiced values, held from frame 0 and up to frame nfrm.
    float_block track;
    {
        float_block xs(dsp_alloc_array_zeroed<float>(nfrm + 2));
        float_block ys(dsp_alloc_array_zeroed<float>(nfrm + 2));
        float_block q(dsp_alloc_array_zeroed<float>(nfrm));
        int32_t c = 1;
        for (int32_t k = 0; k < nfrm; ++k) {
            if (f0[k] != 0.0f) {
                ys[c] = f0[k];
                xs[c] = static_cast<float>(k);
                ++c;
            }
        }
        // Knots are the voiced frames' f0 values, padded with the first at x = 0 and the last at x
        // = nfrm. With no voiced frame the track is all 0 and every period takes the cap.
        ys[0] = ys[1];
        ys[c] = ys[c - 1];
        xs[0] = 0.0f;
        xs[c] = static_cast<float>(nfrm);
        const float last = static_cast<float>(nfrm - 1);
        // The query points are the frame indices 0..nfrm-1.
        for (int32_t k = 0; k < nfrm; ++k) q[k] = (static_cast<float>(k) * last) / last;
        track.reset(dsp_interp_linear(xs.get(), ys.get(), c + 1, q.get(), nfrm));
    }

    if (nfrm >= 1) {
        int64_t pos = 0;
        int32_t j = 0;
        do {
            while (j < nfrm && static_cast<int64_t>(positions[j]) < pos) ++j;
            if (j > nfrm - 1) j = nfrm - 1;

            const int32_t P = kvox_split_period(track[j]);
            const int32_t L = 4 * P;
            if (trace != nullptr) (*trace)(pos, j, P, f0[j] != 0.0f);
            // Each segment is 4P long and centred on pos. For example, P = 200 gives L = 800,
            // starting 400 samples before pos.
            const int64_t start = pos - L / 2;

            float_block seg(dsp_alloc_array<float>(L));
            float_block win(dsp_alloc_array<float>(L));
            for (int32_t i = 0; i < L; ++i) {
                const int64_t s = start + i;
                seg[i] = (s >= 0 && s < nsample) ? signal[s] : 0.0f;
                const double a = static_cast<double>(i) * k_2pi / static_cast<double>(L - 1);
                win[i] = static_cast<float>((1.0 - std::cos(a)) * 0.5);
            }
            // The overlap-add covers only the part of the segment inside the signal.
            const int32_t i0 = static_cast<int32_t>(std::max<int64_t>(0, -start));
            // i0..i1 is the part of the segment inside the signal.
            const int32_t i1 = static_cast<int32_t>(std::min<int64_t>(L, nsample - start));

            int32_t step;
            // An unvoiced frame adds its windowed raw samples to noise only and advances by one
            // period.
            if (f0[j] == 0.0f) {
                for (int32_t i = i0; i < i1; ++i) {
                    const int64_t s = start + i;
                    noise_out[s] = noise_out[s] + seg[i] * win[i];
                    weight[s] = weight[s] + win[i];
                }
                step = P;
            } else {
                if constexpr (k_poison_buffers) {
                    const float nan = std::numeric_limits<float>::quiet_NaN();
                    for (auto& w : work) std::fill(w.get(), w.get() + L, nan);
                }
                // The first stage expects the windowed segment in wspec_re, so this fill must
                // precede it.
                for (int32_t i = 0; i < L; ++i) b.wspec_re[i] = seg[i] * win[i];
                kvox_split_first_stage(L, seg.get(), win.get(), b);
                kvox_split_second_stage(L, b);
                for (int32_t i = i0; i < i1; ++i) {
                    const int64_t s = start + i;
                    noise_out[s] = noise_out[s] + b.noise_seg[i] * win[i];
                    harm_out[s] = harm_out[s] + b.harm_seg[i] * win[i];
                    weight[s] = weight[s] + win[i];
                }
                // Capping the voiced step keeps segments of long periods overlapping densely. For
                // example, P = 2048 steps by 256.
                step = std::min(P, k_max_voiced_step);
            }
            pos += step;
        } while (pos < nsample);
    }

    for (int32_t i = 0; i < nsample; ++i) {
        // Each sample becomes the window-weighted mean of all segments covering it.
        noise_out[i] = noise_out[i] / weight[i];
        harm_out[i] = harm_out[i] / weight[i];
    }
}
