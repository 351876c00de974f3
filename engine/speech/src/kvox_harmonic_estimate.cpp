/*
 * Measures per-frame harmonic amplitudes and phases of a signal along an f0 track given in Hz.
 * First, frames are screened for a finite, positive f0 and a window of at most 2^20 samples. Each
 * voiced frame then receives its own count, amplitude and phase arrays. With a nonzero method,
 * each frame's window is evaluated at exact multiples of f0 through the chirp-z path. Otherwise
 * one STFT is taken over all frames, and each harmonic is found by a peak search in a ±0.3 f0 band
 * around its nominal bin, interpolating the STFT phase at the refined peak. A separate helper
 * returns a Blackman-windowed power spectrum normalised by window energy.
 */
#include "speech/kvox_harmonic_estimate.h"

#include "kvox_owned_block.h"

#include "speech/kvox_spectrum.h"

#include "dsp/dsp_analysis.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_spectral.h"
#include "dsp/dsp_transforms.h"
#include "dsp/dsp_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double k_pi = 3.141592653589793;
constexpr double k_2pi = 6.283185307179586;

// Longest analysis window a frame may ask for; a longer one (a tiny f0)
// would overflow the sizes and the FFT grid.
constexpr double k_max_window = 1048576.0;

// Sum of the 1024-point periodic Blackman window, the reference the STFT
// magnitudes are calibrated against.
float reference_window_sum() {
    kvox_owned<float> w(kvox_periodic_blackman(1024));
    float s = 0.0f;
    for (int32_t i = 0; i < 1024; ++i) s += w[i];
    return s;
}

struct voiced_frame {
    int32_t index;
    int32_t length;
    int32_t centre;
    int32_t count;
};

// min(floor((fs / f0) / 2), max_harmonics), never below 0. The limit is
// applied before the conversion, so a quotient past the int range is fine.
int32_t harmonic_count(float fs, float f0, int32_t max_harmonics) {
    // q is half the number of samples per period. For example, fs = 16000 and f0 = 200 give q =
    // 40, capped to 30 when max_harmonics is 30. A NaN quotient fails the comparison and also
    // takes the cap.
    const float q = (fs / f0) * 0.5f;
    if (!(static_cast<double>(q) < static_cast<double>(max_harmonics)))
        return std::max(max_harmonics, 0);
    return std::max(dsp_floor_i32(q), 0);
}

} // namespace

float* kvox_periodic_blackman(int32_t n) {
    return dsp_window("blackman", n, 3);
}

void kvox_harmonic_estimate_peaks(const float* log_spectrum, const float* companion, int32_t nfft,
                                  float fs, int32_t nhar, float f0, float* amplitudes_out,
                                  float* companion_out) {
    if (nhar <= 0) return;
    // top is the last bin a search may end on, leaving bin top + 1 = nfft / 2 for the
    // interpolation's upper neighbour.
    const int32_t top = nfft / 2 - 1;
    const float fn = static_cast<float>(nfft);
    const float spread = 0.3f;
    for (int32_t i = 1; i <= nhar; ++i) {
        const float fi = static_cast<float>(i);
        // Search band (i ± 0.3) f0 in bins. For fs = 16000, nfft = 1024 and f0 = 200, harmonic 1
        // spans about bins 8.96..16.64, rounded to 9..17.
        const float lo_f = ((fi - spread) * f0) / fs * fn;
        const float hi_f = ((fi + spread) * f0) / fs * fn;
        // Beyond the grid (or no grid to search): nothing is read.
        if (nfft < 4 || !(std::round(static_cast<double>(lo_f)) <= static_cast<double>(top))) {
            amplitudes_out[i - 1] = 0.0f;
            companion_out[i - 1] = 0.0f;
            continue;
        }
        int32_t lo = dsp_round_i32(lo_f);
        // Bin 0 is never searched, so lo is at least 1 even for the lowest harmonic.
        if (lo <= 1) lo = 1;
        int32_t hi =
            static_cast<double>(hi_f) > static_cast<double>(top) ? top : dsp_round_i32(hi_f);
        if (hi > top) hi = top;
        const int32_t k = dsp_find_peak(log_spectrum, lo, hi, +1);
        float pos = 0.0f;
        // v is the log magnitude refined around peak bin k, and pos its fractional bin. exp turns
        // v back into a linear amplitude.
        const float v = dsp_parabolic_peak(log_spectrum, k, &pos);
        amplitudes_out[i - 1] = std::exp(v);
        const int32_t j = dsp_trunc_i32(pos);
        const float t = pos - static_cast<float>(j);
        // The companion value (the STFT phase, in the frame path) is interpolated linearly at the
        // same fractional position as the peak.
        companion_out[i - 1] = companion[j] + t * (companion[j + 1] - companion[j]);
    }
}

void kvox_harmonic_estimate_czt(const float* frame, int32_t n, float f0, float fs, int32_t nhar,
                                float* amplitudes_out, float* phases_out) {
    if (nhar <= 0) return;
    // Frames too short to carry even one harmonic bin yield all zeros.
    if (n < 2) {
        std::fill(amplitudes_out, amplitudes_out + nhar, 0.0f);
        std::fill(phases_out, phases_out + nhar, 0.0f);
        return;
    }
    // Layout of work: the real outputs start at 0 and the imaginary outputs at 2n.
    kvox_owned<float> work(dsp_alloc_array_zeroed<float>(4 * n));
    kvox_owned<float> w(kvox_periodic_blackman(n));
    float sum = 0.0f;
    // The window sum is taken before the window is multiplied in place by the frame, so it
    // measures the window alone.
    for (int32_t i = 0; i < n; ++i) sum += w[i];
    for (int32_t i = 0; i < n; ++i) w[i] = w[i] * frame[i];
    float* re = work.get();
    float* im = work.get() + 2 * n;
    // With this rate, output bin h lands on frequency h · f0, so bin h is harmonic h.
    const float rate =
        static_cast<float>(k_2pi * static_cast<double>(f0) / static_cast<double>(fs));
    dsp_chirp_z(w.get(), nullptr, re, im, rate, n);

    const int32_t c0 = n / 2;
    // Rotating bin h by h · step moves the phase reference from sample 0 to sample c0 = n / 2, the
    // centre of the window.
    const double step =
        k_pi * static_cast<double>(f0) * static_cast<double>(2 * c0) / static_cast<double>(fs);
    // At most n - 1 harmonics are read from bins 1..n-1. Any further requested harmonics get zero
    // amplitude and zero phase.
    const int32_t measured = std::min(nhar, n - 1);
    for (int32_t l = 0; l < measured; ++l) {
        const int32_t h = l + 1;
        const float theta = static_cast<float>(static_cast<double>(h) * step);
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        const float r = re[h] * c - im[h] * s;
        const float q = re[h] * s + im[h] * c;
        const float power = r * r + q * q;
        // Dividing by the window sum and doubling gives the amplitude of a real sinusoid from a
        // one-sided spectral value.
        amplitudes_out[l] = static_cast<float>(2.0 * std::sqrt(static_cast<double>(power)) /
                                               static_cast<double>(sum));
        phases_out[l] = std::atan2(q, r);
    }
    for (int32_t l = measured; l < nhar; ++l) {
        amplitudes_out[l] = 0.0f;
        phases_out[l] = 0.0f;
    }
}

void kvox_harmonic_estimate_frames(const float* signal, int32_t n, float fs, const float* f0,
                                   int32_t nframes, float thop, float periods,
                                   int32_t max_harmonics, int32_t method, int32_t* nhar_out,
                                   float** amp_out, float** phase_out) {
    if (nframes <= 0) return;
    // The screened track: only frames that give a usable window stay voiced,
    // and only they take part in the FFT size.
    kvox_owned<float> track(dsp_alloc_array_zeroed<float>(nframes));
    std::vector<voiced_frame> frames;
    const float hop = thop * fs;
    const float half_periods = periods * 0.5f;
    for (int32_t i = 0; i < nframes; ++i) {
        const float f = f0[i];
        if (!(std::isfinite(f) && f > 0.0f)) continue;
        // Window half-length in samples. For example, fs = 16000, f = 200 and periods = 3 give 80
        // · 1.5 = 120, so the window length is 240.
        const double r = std::round(static_cast<double>((fs / f) * half_periods));
        // Written as a negated comparison so that a NaN or infinite r is also skipped.
        if (!(2.0 * r <= k_max_window)) continue;
        track[i] = f;
        // The length is always even. It is 0 when r rounds below 1, and such frames are given
        // count 0 below.
        const int32_t length = r >= 1.0 ? 2 * dsp_trunc_i32(r) : 0;
        const int32_t centre = dsp_round_i32(static_cast<float>(i) * hop);
        // Skipped frames keep 0 in track and get no outputs; their nhar, amplitude and phase slots
        // are never written.
        frames.push_back({i, length, centre, harmonic_count(fs, f, max_harmonics)});
    }
    if (frames.empty()) return;

    // Every voiced frame owns its output arrays from here on, as the caller
    // frees them; frames with a window below 2 samples keep count 0.
    for (voiced_frame& v : frames) {
        if (v.length < 2) v.count = 0;
        nhar_out[v.index] = v.count;
        // A count of 0 still gets a (zero-length) allocation, so every voiced frame has arrays to
        // free.
        amp_out[v.index] = dsp_alloc_array_zeroed<float>(v.count);
        phase_out[v.index] = dsp_alloc_array_zeroed<float>(v.count);
    }

    if (method != 0) {
        for (const voiced_frame& v : frames) {
            if (v.length < 2) continue;
            kvox_owned<float> segment(dsp_alloc_array_zeroed<float>(v.length));
            // The segment is centred on the frame's sample position. Samples outside the signal
            // stay zero, taken from the zeroed allocation.
            const int64_t start = static_cast<int64_t>(v.centre) - v.length / 2;
            for (int32_t k = 0; k < v.length; ++k) {
                const int64_t s = start + k;
                if (s >= 0 && s < n) segment[k] = signal[s];
            }
            kvox_harmonic_estimate_czt(segment.get(), v.length, track[v.index], fs, v.count,
                                       amp_out[v.index], phase_out[v.index]);
        }
        return;
    }

    // The FFT size comes from the whole track, where skipped frames read as 0.
    const int32_t nfft = kvox_fft_size_for_f0(track.get(), nframes, fs, periods);
    std::vector<int32_t> centres;
    std::vector<int32_t> lengths;
    std::vector<const voiced_frame*> listed;
    for (const voiced_frame& v : frames) {
        if (v.length < 2) continue;
        centres.push_back(v.centre);
        lengths.push_back(v.length);
        // The pointers refer into frames, which is not resized after this point, so they stay
        // valid.
        listed.push_back(&v);
    }
    // On this early return the voiced frames keep the zeroed amplitudes and phases allocated
    // above.
    if (listed.empty() || nfft < 4) return;
    const size_t bins = static_cast<size_t>(nfft / 2 + 1);
    const size_t total = bins * listed.size();
    // One contiguous block holds every frame's row of nfft / 2 + 1 bins, and mag_rows and
    // phase_rows index into it.
    kvox_owned<float> mags(static_cast<float*>(dsp_alloc_zeroed(total, sizeof(float))));
    kvox_owned<float> phases(static_cast<float*>(dsp_alloc_zeroed(total, sizeof(float))));
    std::vector<float*> mag_rows(listed.size());
    std::vector<float*> phase_rows(listed.size());
    for (size_t j = 0; j < listed.size(); ++j) {
        mag_rows[j] = mags.get() + j * bins;
        phase_rows[j] = phases.get() + j * bins;
    }
    const int32_t count = static_cast<int32_t>(listed.size());
    dsp_stft(signal, n, centres.data(), lengths.data(), count, nfft, "blackman", 0, 2, nullptr,
             nullptr, mag_rows.data(), phase_rows.data());
    const float s = reference_window_sum();
    for (size_t j = 0; j < listed.size(); ++j) {
        const voiced_frame& v = *listed[j];
        // The gain scales each frame's magnitudes against the 1024-point reference window sum and
        // the frame's own length, so different window lengths are comparable.
        const float g = 1024.0f / (s * 0.5f) / static_cast<float>(v.length);
        float* m = mag_rows[j];
        for (size_t k = 0; k < bins; ++k) m[k] = m[k] * g;
        for (size_t k = 0; k < bins; ++k)
            m[k] = static_cast<float>(std::log(static_cast<double>(m[k]) + 1e-8));
        // The phase row is the companion, so each harmonic's phase is interpolated at the same
        // fractional bin as its amplitude peak.
        kvox_harmonic_estimate_peaks(m, phase_rows[j], nfft, fs, v.count, track[v.index],
                                     amp_out[v.index], phase_out[v.index]);
    }
}

void kvox_windowed_power_spectrum(const float* segment, int32_t n, int32_t nfft,
                                  float* spectrum_out) {
    // Invalid sizes return without writing spectrum_out. n may not exceed nfft because the segment
    // is zero-padded into nfft points.
    if (nfft < 1 || (nfft & (nfft - 1)) != 0 || nfft > (1 << 28) || n < 1 || n > nfft) return;
    kvox_owned<float> w(kvox_periodic_blackman(n));
    // Layout of work: re occupies [0, nfft), im occupies [nfft, 2·nfft), and the transform scratch
    // starts at 2·nfft. The zeroed allocation provides the padding.
    kvox_owned<float> work(dsp_alloc_array_zeroed<float>(4 * nfft));
    float* re = work.get();
    float* im = work.get() + nfft;
    float energy = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        re[i] = segment[i] * w[i];
        // energy is the sum of squared window values. Dividing by it makes the power independent
        // of window length.
        energy = energy + w[i] * w[i];
    }
    dsp_fft_split(re, nullptr, re, im, nfft, work.get() + 2 * nfft, -1.0f);
    // Only bins 0..nfft/2 are written, so spectrum_out needs nfft / 2 + 1 entries.
    for (int32_t k = 0; k <= nfft / 2; ++k)
        spectrum_out[k] = (re[k] * re[k] + im[k] * im[k]) / energy;
}
