/*
 * Tests for the harmonic estimator: the periodic Blackman window, the peak search that reads one
 * value per harmonic from a log-amplitude spectrum and a companion array, the chirp-Z measurement
 * of one segment, the windowed power spectrum, and the frame driver with its methods 0 and 1. The
 * frame driver writes a count and two newly allocated arrays for each voiced frame into
 * caller-owned slots. frame_outputs owns those slots and run_frames fills them. Expected phases
 * come from cosines built by harmonic_sum, evaluated at each frame's centre sample.
 */
#include "speech/kvox_harmonic_estimate.h"

#include "speech/kvox_spectrum.h"

#include "dsp/dsp_window.h"

#include "kvox_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using kvox_test::harmonic_sum;
using kvox_test::k_2pi;
using kvox_test::wrap;

// Blocks returned by the library are released with std::free, so the unique_ptr uses this deleter
// in place of delete[].
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Output arrays of the frame routine, zeroed as its callers hand them over,
// freed when the test ends.
struct frame_outputs {
    // Counts start at 0 and pointers at null, the state the frame routine expects to find in a
    // slot it never touches.
    explicit frame_outputs(int n) : count(n, 0), amps(n, nullptr), phases(n, nullptr) {}
    // Every slot is freed, including slots the routine skipped, which hold null; the unvoiced test
    // sets its stack sentinel back to null before this runs.
    ~frame_outputs() {
        for (float* p : amps) std::free(p);
        for (float* p : phases) std::free(p);
    }
    // A copy would free the same arrays a second time.
    frame_outputs(const frame_outputs&) = delete;
    frame_outputs& operator=(const frame_outputs&) = delete;
    std::vector<int32_t> count;
    std::vector<float*> amps;
    std::vector<float*> phases;
};

// The f0 track's length is the frame count, so out must have been built with at least f0.size()
// slots.
void run_frames(const std::vector<float>& x, float fs, const std::vector<float>& f0, float thop,
                float periods, int max_harmonics, int method, frame_outputs& out) {
    kvox_harmonic_estimate_frames(x.data(), static_cast<int32_t>(x.size()), fs, f0.data(),
                                  static_cast<int32_t>(f0.size()), thop, periods, max_harmonics,
                                  method, out.count.data(), out.amps.data(), out.phases.data());
}

} // namespace

// The first byte comparison pins kvox_periodic_blackman to the shared dsp_window output. The value
// at index 0 is the rounding residue of 0.42 - 0.5 + 0.08 in float, not an exact 0. Over one full
// period the cosine terms cancel, leaving 0.42 * 1024 = 430.08 as the sum.
TEST(KvoxHarmonicEstimate, PeriodicBlackmanIsTheSharedWindow) {
    for (int n : {1, 8, 1024}) {
        float_block w(kvox_periodic_blackman(n));
        float_block d(dsp_window("blackman", n, 3));
        EXPECT_EQ(std::memcmp(w.get(), d.get(), sizeof(float) * n), 0) << n;
        EXPECT_EQ(w[0], -1.4901161e-08f) << n;
    }
    float_block w(kvox_periodic_blackman(1024));
    float sum = 0.0f;
    for (int i = 0; i < 1024; ++i) sum += w[i];
    EXPECT_NEAR(sum, 430.07965, 5e-5);
}

// The bounds match round((h - 0.3) * f0 / fs * nfft) and round((h + 0.3) * f0 / fs * nfft),
// clipped to bin 1023. For harmonic 1: 200 / 44100 * 2048 = 9.288, so 0.7 * 9.288 = 6.50 rounds to
// 7 and 1.3 * 9.288 = 12.07 rounds to 12. For harmonic 110 the upper bound is 1024.5, which rounds
// to 1024 and is then clipped.
TEST(KvoxHarmonicEstimate, PeakSearchBounds) {
    // The companion is the bin index, so it returns the refined position. A
    // spike on a flat floor refines to its own bin exactly.
    struct bound_case {
        int harmonic, lo, hi;
    };
    const bound_case cases[] = {{1, 7, 12}, {2, 16, 21}, {110, 1019, 1023}};
    const int nfft = 2048;
    std::vector<float> index(nfft / 2 + 1);
    for (int k = 0; k <= nfft / 2; ++k) index[k] = static_cast<float>(k);
    for (const bound_case& c : cases) {
        struct spike_case {
            int bin;
            float pos;
        };
        // Inside: found. Past hi (1024 for harmonic 110, whose upper bound
        // rounds to 1024): the window has no peak, measured at lo. Below lo:
        // measured at lo, the parabola leaning away from the spike.
        const spike_case spikes[] = {{c.lo + 1, static_cast<float>(c.lo + 1)},
                                     {c.hi, static_cast<float>(c.hi)},
                                     {c.hi + 1, static_cast<float>(c.lo)},
                                     {c.lo - 1, static_cast<float>(c.lo) + 0.5f}};
        // Each spike sits at -1 on a -10 floor. The spectrum holds log amplitudes, so an unrefined
        // peak yields exp(-1).
        for (const spike_case& s : spikes) {
            std::vector<float> spectrum(nfft / 2 + 1, -10.0f);
            spectrum[s.bin] = -1.0f;
            std::vector<float> amp(c.harmonic, -1.0f), pos(c.harmonic, -1.0f);
            kvox_harmonic_estimate_peaks(spectrum.data(), index.data(), nfft, 44100.0f, c.harmonic,
                                         200.0f, amp.data(), pos.data());
            EXPECT_EQ(pos[c.harmonic - 1], s.pos) << c.harmonic << " spike " << s.bin;
            if (s.pos == static_cast<float>(s.bin)) {
                EXPECT_NEAR(amp[c.harmonic - 1], std::exp(-1.0), 1e-5 * std::exp(-1.0));
            }
        }
    }
}

// Harmonic 1 of 200 Hz at 44100 Hz with 2048 bins searches bins 7 .. 12 in each of these cases
// except the tiny-f0 one.
TEST(KvoxHarmonicEstimate, PeakRefinementCases) {
    const int nfft = 2048;
    std::vector<float> index(nfft / 2 + 1);
    for (int k = 0; k <= nfft / 2; ++k) index[k] = static_cast<float>(k);
    float amp = 0.0f, pos = 0.0f;

    // A sharp peak: the vertex lies far above bin 9, the value is capped.
    std::vector<float> sharp(nfft / 2 + 1, -10.0f);
    // Bins 8, 9 and 10 hold -5, 0 and -0.1. The vertex lies between bins 9 and 10, and the test
    // expects the capped amplitude exp(0.2).
    sharp[8] = -5.0f;
    sharp[9] = 0.0f;
    sharp[10] = -0.1f;
    kvox_harmonic_estimate_peaks(sharp.data(), index.data(), nfft, 44100.0f, 1, 200.0f, &amp, &pos);
    EXPECT_NEAR(amp, std::exp(0.2), 1e-5 * std::exp(0.2));
    EXPECT_GT(pos, 9.0f);
    EXPECT_LT(pos, 10.0f);

    // Flat: no vertex, measured at lo with the bin's own value.
    std::vector<float> flat(nfft / 2 + 1, -3.0f);
    // On a flat spectrum there is no interior maximum, so the search reports bin 7, the lower
    // bound, with its own value.
    kvox_harmonic_estimate_peaks(flat.data(), index.data(), nfft, 44100.0f, 1, 200.0f, &amp, &pos);
    EXPECT_EQ(pos, 7.0f);
    EXPECT_NEAR(amp, std::exp(-3.0), 1e-5 * std::exp(-3.0));

    // A falling ramp with a bump lower than the first bin: measured at lo.
    std::vector<float> ramp(nfft / 2 + 1);
    for (int k = 0; k <= nfft / 2; ++k) ramp[k] = -0.1f * static_cast<float>(k);
    // Bin 10 at -0.85 is lower than ramp[7] = -0.7, so the largest value in 7 .. 12 is the edge
    // bin 7, and no interior peak is found.
    ramp[10] = -0.85f;
    kvox_harmonic_estimate_peaks(ramp.data(), index.data(), nfft, 44100.0f, 1, 200.0f, &amp, &pos);
    EXPECT_EQ(pos, 7.0f);
    EXPECT_NEAR(amp, std::exp(ramp[7]), 1e-5);

    // A tiny f0: the first bound is bin 1, never 0 (ASan sees no read of
    // bin -1).
    kvox_harmonic_estimate_peaks(flat.data(), index.data(), nfft, 44100.0f, 1, 1.0f, &amp, &pos);
    // At f0 = 1 Hz the lower bound 0.7 / 44100 * 2048 = 0.03 would round to 0. It is raised to 1,
    // so the parabola never needs bin -1.
    EXPECT_EQ(pos, 1.0f);

    // The companion is interpolated as a plain number across a wrap.
    std::vector<float> phase(nfft / 2 + 1, 0.0f);
    std::vector<float> peak(nfft / 2 + 1, -10.0f);
    peak[9] = -1.0f;
    peak[10] = -1.0f;
    peak[8] = -2.0f;
    peak[11] = -3.0f;
    // Adjacent companions of 3 and -3 differ by more than pi. The result between them shows no
    // wrapping through +-pi takes place.
    phase[9] = 3.0f;
    phase[10] = -3.0f;
    kvox_harmonic_estimate_peaks(peak.data(), phase.data(), nfft, 44100.0f, 1, 200.0f, &amp, &pos);
    EXPECT_GT(pos, -3.0f);
    EXPECT_LT(pos, 3.0f);
}

// A flat spectrum at -1 and a companion of 5 make any measured harmonic read exp(-1) and 5. The
// expression on the inside line repeats the lower-bound rule to find which harmonics lie on the
// grid.
TEST(KvoxHarmonicEstimate, PeaksBeyondTheGridAreZero) {
    const int nfft = 2048;
    std::vector<float> spectrum(nfft / 2 + 1, -1.0f), comp(nfft / 2 + 1, 5.0f);
    // Harmonic 112 of 200 Hz starts above bin 1023.
    std::vector<float> amp(120, -1.0f), c(120, -1.0f);
    kvox_harmonic_estimate_peaks(spectrum.data(), comp.data(), nfft, 44100.0f, 120, 200.0f,
                                 amp.data(), c.data());
    for (int h = 1; h <= 120; ++h) {
        const bool inside = std::round((h - 0.3f) * 200.0f / 44100.0f * 2048.0f) <= 1023.0f;
        EXPECT_EQ(amp[h - 1], inside ? std::exp(-1.0f) : 0.0f) << h;
        EXPECT_EQ(c[h - 1], inside ? 5.0f : 0.0f) << h;
    }
    // No grid to search, and nothing to measure.
    std::vector<float> tiny(3, 1.0f), a(2, -1.0f), b(2, -1.0f);
    // With nfft 2 there is no bin range to search, and every output is set to zero.
    kvox_harmonic_estimate_peaks(tiny.data(), tiny.data(), 2, 44100.0f, 2, 200.0f, a.data(),
                                 b.data());
    EXPECT_EQ(a, std::vector<float>(2, 0.0f));
    EXPECT_EQ(b, std::vector<float>(2, 0.0f));
    // A harmonic count of 0 writes nothing; a still holds the zeros from the previous call.
    kvox_harmonic_estimate_peaks(spectrum.data(), comp.data(), nfft, 44100.0f, 0, 200.0f, a.data(),
                                 b.data());
    EXPECT_EQ(a, std::vector<float>(2, 0.0f));
}

// At 200 Hz and 44100 Hz, 882 samples span exactly 4 periods and 883 do not. The measured phase is
// referred to sample n / 2 in integer division, 441 in both cases, hence the expected value. Every
// other harmonic must leak less than 0.1 % of the amplitude.
TEST(KvoxHarmonicEstimate, ChirpZMeasuresACosineAtTheCentre) {
    struct cosine_case {
        int n;
        int harmonic;
        double amp, phase;
    };
    const cosine_case cases[] = {
        {882, 1, 0.7, 0.4}, {883, 1, 0.7, 0.4}, {882, 3, 0.2, -2.5}, {883, 10, 1.5, 3.0}};
    const double f0 = 200.0, fs = 44100.0;
    for (const cosine_case& c : cases) {
        std::vector<double> amps(c.harmonic, 0.0), phases(c.harmonic, 0.0);
        amps[c.harmonic - 1] = c.amp;
        phases[c.harmonic - 1] = c.phase;
        const std::vector<float> x = harmonic_sum(c.n, f0, fs, amps, phases);
        std::vector<float> a(12, -1.0f), p(12, -1.0f);
        kvox_harmonic_estimate_czt(x.data(), c.n, 200.0f, 44100.0f, 12, a.data(), p.data());
        const double expected = wrap(k_2pi * c.harmonic * f0 * (c.n / 2) / fs + c.phase);
        EXPECT_NEAR(a[c.harmonic - 1], c.amp, 1e-3 * c.amp) << c.n << " " << c.harmonic;
        EXPECT_NEAR(wrap(p[c.harmonic - 1] - expected), 0.0, 1e-3) << c.n << " " << c.harmonic;
        for (int h = 1; h <= 12; ++h)
            if (h != c.harmonic) {
                EXPECT_LT(a[h - 1], 1e-3 * c.amp) << h;
            }
    }
}

TEST(KvoxHarmonicEstimate, ChirpZLimits) {
    const std::vector<float> x = {0.5f, 1.0f, -0.25f, 0.75f};
    // Nothing to measure: nothing written.
    std::vector<float> a(3, -1.0f), p(3, -1.0f);
    // An f0 of 11025 with a count of 0 writes nothing, so both arrays keep their -1 fill.
    kvox_harmonic_estimate_czt(x.data(), 4, 11025.0f, 44100.0f, 0, a.data(), p.data());
    EXPECT_EQ(a, std::vector<float>(3, -1.0f));
    EXPECT_EQ(p, std::vector<float>(3, -1.0f));
    // Harmonics past n - 1 are filled with zeros.
    std::vector<float> a6(6, -1.0f), p6(6, -1.0f);
    // With 4 samples, harmonics 1 .. 3 are measured. Slots 3 .. 5, harmonics 4 .. 6, are zeroed.
    kvox_harmonic_estimate_czt(x.data(), 4, 5000.0f, 44100.0f, 6, a6.data(), p6.data());
    for (int l = 0; l < 3; ++l) EXPECT_GT(a6[l], 0.0f) << l;
    for (int l = 3; l < 6; ++l) {
        EXPECT_EQ(a6[l], 0.0f) << l;
        EXPECT_EQ(p6[l], 0.0f) << l;
    }
    // One sample: only zeros.
    kvox_harmonic_estimate_czt(x.data(), 1, 5000.0f, 44100.0f, 3, a.data(), p.data());
    EXPECT_EQ(a, std::vector<float>(3, 0.0f));
    EXPECT_EQ(p, std::vector<float>(3, 0.0f));
}

// The hop is 0.005 * 44100 = 220.5 samples, and centres are round(i * 220.5) with halves rounded
// up: 220.5 becomes 221 and 661.5 becomes 662.
TEST(KvoxHarmonicEstimate, FramesAreCentredOnRoundedHops) {
    // A cosine at f0 with phase 0 at sample 0: the measured phase of frame i
    // is the cosine's phase at its centre.
    const float fs = 44100.0f;
    const double f0 = 2000.0;
    const std::vector<float> x = harmonic_sum(2000, f0, fs, {1.0}, {0.0});
    const std::vector<float> track(6, 2000.0f);
    frame_outputs out(6);
    run_frames(x, fs, track, 0.005f, 4.0f, 1, 1, out);
    const int centres[] = {0, 221, 441, 662, 882, 1103};
    for (int i = 1; i < 6; ++i) {
        ASSERT_EQ(out.count[i], 1);
        const double expected = wrap(k_2pi * f0 * centres[i] / fs);
        EXPECT_NEAR(wrap(out.phases[i][0] - expected), 0.0, 1e-3) << i;
    }
}

TEST(KvoxHarmonicEstimate, FrameWindowAndHarmonicCount) {
    // The FFT grid of the STFT method.
    const std::vector<float> low = {0.0f, 100.0f, 300.0f, 200.0f};
    // The smallest positive f0 here is 100 Hz, which gives 4 * 44100 / 100 = 1764 samples, and the
    // next power of two is 2048. The 0 entry is ignored. For the second track, 1200 Hz gives 147
    // samples and therefore 256.
    EXPECT_EQ(kvox_fft_size_for_f0(low.data(), 4, 44100.0f, 4.0f), 2048);
    const std::vector<float> high = {1200.0f, 5000.0f};
    EXPECT_EQ(kvox_fft_size_for_f0(high.data(), 2, 44100.0f, 4.0f), 256);

    struct count_case {
        float f0;
        int max_harmonics;
        int count;
    };
    // The count is min(max_harmonics, floor(fs / 2 / f0)), floored at 0. For 200 Hz that is 22050
    // / 200 = 110.25, giving 110, and 22051 Hz gives 0. Both arrays are allocated even when the
    // count is 0.
    const count_case counts[] = {{200.0f, 200, 110}, {200.0f, 100, 100}, {200.0f, 4, 4},
                                 {22050.0f, 100, 1}, {22051.0f, 100, 0}, {200.0f, -3, 0}};
    for (int method : {0, 1}) {
        for (const count_case& c : counts) {
            const std::vector<float> x(4000, 0.1f);
            frame_outputs out(1);
            run_frames(x, 44100.0f, {c.f0}, 0.005f, 4.0f, c.max_harmonics, method, out);
            EXPECT_EQ(out.count[0], c.count) << c.f0 << " " << c.max_harmonics;
            EXPECT_NE(out.amps[0], nullptr);
            EXPECT_NE(out.phases[0], nullptr);
        }
    }

    // A 200 Hz frame centred on 2205 reads samples 1764 .. 2645: an impulse
    // there is seen (even the first sample, whose window value is tiny but
    // not 0), one sample further out is not.
    struct impulse_case {
        int at;
        bool seen;
    };
    // Frame 10 is centred on round(10 * 220.5) = 2205. Four periods of 200 Hz are 882 samples,
    // covering 2205 - 441 = 1764 .. 2205 + 440 = 2645.
    const impulse_case impulses[] = {{1764, true}, {2645, true}, {1763, false}, {2646, false}};
    for (const impulse_case& c : impulses) {
        std::vector<float> x(5000, 0.0f);
        x[c.at] = 1.0f;
        std::vector<float> track(11, 0.0f);
        track[10] = 200.0f;
        frame_outputs out(11);
        run_frames(x, 44100.0f, track, 0.005f, 4.0f, 4, 1, out);
        ASSERT_EQ(out.count[10], 4);
        EXPECT_EQ(out.amps[10][0] > 0.0f, c.seen) << c.at;
    }

    // A window below 2 samples: count 0 and two empty arrays.
    frame_outputs out(1);
    // 0.25 periods at 20000 Hz is 0.25 * 44100 / 20000 = 0.55 samples.
    run_frames(std::vector<float>(100, 1.0f), 44100.0f, {20000.0f}, 0.005f, 0.25f, 100, 1, out);
    EXPECT_EQ(out.count[0], 0);
    EXPECT_NE(out.amps[0], nullptr);
}

TEST(KvoxHarmonicEstimate, UnvoicedAndUnusableFramesAreLeftAlone) {
    const float fs = 44100.0f;
    const std::vector<float> x = harmonic_sum(4410, 200.0, fs, {1.0, 0.5}, {0.3, -1.0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Only index 3 is a usable f0. The zero, tiny, negative, NaN and infinite entries must all
    // leave their slots untouched, for both methods.
    const std::vector<float> track = {0.0f, 1e-30f, -200.0f, 200.0f, nan, inf, 0.0f};
    float sentinel = 0.0f;
    for (int method : {0, 1}) {
        frame_outputs out(7);
        for (int i = 0; i < 7; ++i) {
            // Sentinel values that the routine would overwrite if it wrote these slots.
            out.count[i] = -7;
            out.amps[i] = nullptr;
            out.phases[i] = &sentinel;
        }
        run_frames(x, fs, track, 0.005f, 4.0f, 100, method, out);
        for (int i = 0; i < 7; ++i) {
            if (i == 3) continue;
            EXPECT_EQ(out.count[i], -7) << method << " " << i;
            EXPECT_EQ(out.amps[i], nullptr) << method << " " << i;
            EXPECT_EQ(out.phases[i], &sentinel) << method << " " << i;
            // The sentinel is a stack address, so it must leave the slot before the destructor
            // frees it.
            out.phases[i] = nullptr;
        }
        // With max_harmonics 100 below the 110 the Nyquist limit allows, the count is 100.
        ASSERT_EQ(out.count[3], 100) << method;
        // The grid comes from the one usable frame: 1000 Hz caps fmin, and
        // the measurement stays close.
        EXPECT_NEAR(out.amps[3][0], 1.0, 0.03) << method;
        EXPECT_NEAR(out.amps[3][1], 0.5, 0.015) << method;
    }
}

TEST(KvoxHarmonicEstimate, StationaryHarmonicsBothMethods) {
    const float fs = 44100.0f;
    const double f0 = 200.0;
    std::vector<double> amps, phases;
    for (int k = 1; k <= 20; ++k) {
        amps.push_back(1.0 / k);
        phases.push_back(wrap(0.7 * k * k + 0.1));
    }
    const int n = 11025;
    const std::vector<float> x = harmonic_sum(n, f0, fs, amps, phases);
    const int nframes = 50;
    const std::vector<float> track(nframes, 200.0f);
    struct method_case {
        int method;
        double amp_tolerance;
    };
    // Method 1 must match amplitudes to 0.1 % and also the phases. Method 0 is checked on
    // amplitudes alone, to 3 %.
    for (const method_case& m : {method_case{1, 1e-3}, method_case{0, 0.03}}) {
        frame_outputs out(nframes);
        run_frames(x, fs, track, 0.005f, 4.0f, 100, m.method, out);
        int checked = 0;
        for (int i = 0; i < nframes; ++i) {
            ASSERT_EQ(out.count[i], 100);
            const int c = static_cast<int>(std::round(i * 220.5f));
            // Only frames whose 882-sample window lies inside the signal are compared: c from 441
            // to 10584, frames 2 .. 48, which is 47 frames.
            if (c - 441 < 0 || c + 441 > n) continue;
            ++checked;
            for (int k = 1; k <= 20; ++k) {
                EXPECT_NEAR(out.amps[i][k - 1], amps[k - 1], m.amp_tolerance * amps[k - 1])
                    << m.method << " frame " << i << " harmonic " << k;
                if (m.method == 1) {
                    const double expected = wrap(k_2pi * k * f0 * c / fs + phases[k - 1]);
                    EXPECT_NEAR(wrap(out.phases[i][k - 1] - expected), 0.0, 1e-3)
                        << "frame " << i << " harmonic " << k;
                }
            }
            // Harmonics 21 .. 100 are absent from the signal and must read below 1e-3.
            for (int k = 21; k <= 100; ++k) EXPECT_LT(out.amps[i][k - 1], 1e-3) << i << " " << k;
        }
        EXPECT_GT(checked, 40);
    }
}

TEST(KvoxHarmonicEstimate, WindowedPowerSpectrum) {
    const int nfft = 16;
    std::vector<float> out(nfft / 2 + 1, -1.0f);
    // One sample: the tiny window value cancels.
    const float one = 0.75f;
    // For one sample the result equals x^2 = 0.5625 in every bin, so the window's value cancels
    // between the transform and its normalisation.
    kvox_windowed_power_spectrum(&one, 1, nfft, out.data());
    for (float v : out) EXPECT_NEAR(v, 0.5625, 0.5625 * 1e-5);

    std::vector<float> zeros(10, 0.0f);
    kvox_windowed_power_spectrum(zeros.data(), 10, nfft, out.data());
    for (float v : out) EXPECT_EQ(v, 0.0f);

    // A constant a: bin 0 holds a^2 (sum w)^2 / sum w^2.
    const float a = 0.3f;
    std::vector<float> constant(12, a);
    kvox_windowed_power_spectrum(constant.data(), 12, nfft, out.data());
    float_block w(kvox_periodic_blackman(12));
    double sw = 0.0, sw2 = 0.0;
    for (int i = 0; i < 12; ++i) {
        sw += w[i];
        sw2 += static_cast<double>(w[i]) * w[i];
    }
    // At bin 0 the windowed sum is a * sum w, and squaring it and dividing by sum w^2 gives the
    // expected value.
    EXPECT_NEAR(out[0], a * a * sw * sw / sw2, 1e-5 * a * a * sw * sw / sw2);

    // Sizes outside the limits write nothing.
    std::vector<float> keep(9, -1.0f);
    // The calls with nfft 12, with 0 samples, and with 17 samples against nfft 16 must leave keep
    // unchanged.
    kvox_windowed_power_spectrum(constant.data(), 12, 12, keep.data());
    kvox_windowed_power_spectrum(constant.data(), 0, nfft, keep.data());
    kvox_windowed_power_spectrum(constant.data(), 17, nfft, keep.data());
    EXPECT_EQ(keep, std::vector<float>(9, -1.0f));
}

TEST(KvoxHarmonicEstimate, WhiteNoisePowerPerBin) {
    // A fixed seed keeps the noise, and so the test, repeatable.
    std::mt19937 rng(1234);
    const double sigma = 0.1;
    std::normal_distribution<double> gauss(0.0, sigma);
    const int n = 882, nfft = 1024;
    std::vector<float> seg(n), out(nfft / 2 + 1);
    double total = 0.0;
    for (int s = 0; s < 200; ++s) {
        for (float& v : seg) v = static_cast<float>(gauss(rng));
        kvox_windowed_power_spectrum(seg.data(), n, nfft, out.data());
        for (float v : out) total += v;
    }
    // Under this normalisation, white noise of variance sigma^2 averages sigma^2 = 0.01 per bin.
    // The mean runs over 200 segments of 513 bins, within 10 %.
    EXPECT_NEAR(total / (200.0 * (nfft / 2 + 1)), sigma * sigma, 0.1 * sigma * sigma);
}
