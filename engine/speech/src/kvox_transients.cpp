/*
 * Finds short bursts in a signal and attaches them to frames as transient segments.
 * kvox_extract_transients first sizes the analysis. It then builds a table of per-bin, per-frame
 * values from the weighted group delay of dithered, Blackman-windowed frames. Each bin's track is
 * smoothed over frames and shifted by the delay. Frames whose count of strong bins spans enough
 * bandwidth are flagged, and the flags go to kvox_transient_runs. That scan cuts each run of
 * flagged frames out of the signal and stores it on the frame nearest the run's largest deviation.
 */
#include "speech/kvox_transients.h"

#include "kvox_owned_block.h"
#include "kvox_transients_internal.h"

#include "speech/kvox_analysis_measures.h"
#include "speech/kvox_fast.h"
#include "speech/kvox_harmonic_estimate.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double k_2pi = 6.283185307179586;
// Largest analysis length accepted, 2^24 samples.
constexpr int32_t k_max_length = 1 << 24;

// Rows of the measure table, released together.
struct table_owner {
    float** rows = nullptr;
    // Number of rows allocated so far, so release frees only those rows.
    int32_t count = 0;
    ~table_owner() { release(); }
    void release() {
        if (rows == nullptr) return;
        for (int32_t k = 0; k < count; ++k) std::free(rows[k]);
        std::free(rows);
        rows = nullptr;
        count = 0;
    }
    // Hands the rows to the caller and empties the owner, so its destructor frees nothing.
    float** take() {
        float** r = rows;
        rows = nullptr;
        count = 0;
        return r;
    }
};

// count is raised row by row, so release frees exactly the rows already made.
void new_table(table_owner& t, int32_t rows, int32_t nfrm) {
    t.rows = dsp_alloc_array_zeroed<float*>(rows);
    for (int32_t k = 0; k < rows; ++k) {
        t.rows[k] = dsp_alloc_array_zeroed<float>(nfrm);
        t.count = k + 1;
    }
}

// Frames usable from the set: the smaller of nfrm and the configured count, never negative. The
// result is 0 when the set, its conf, its frames or the count entry is missing.
int32_t set_frame_count(const kvox_frameset* set, int32_t nfrm) {
    if (set == nullptr || set->conf == nullptr || set->frames == nullptr) return 0;
    const void* box = kvox_container_get(set->conf, kvox_conf_nfrm);
    if (box == nullptr) return 0;
    return std::max(std::min(nfrm, kvox_scalar_int(box)), 0);
}

bool positive_finite(float v) {
    return std::isfinite(v) && v > 0.0f;
}

} // namespace

// Dividing by 32767 maps draws 1 .. 32767 into (0, 1]; for example, a draw of 32767 gives a radius
// of about 0.
double kvox_transient_radius(int r1) {
    const float u1 = static_cast<float>(r1) / 32767.0f;
    return std::sqrt(-2.0 * static_cast<double>(fast_log(u1)));
}

float kvox_transient_cos(int r2) {
    const float u2 = static_cast<float>(r2) / 32767.0f;
    return dsp_fast_cos(static_cast<float>(static_cast<double>(u2) * k_2pi));
}

// Allocates the table first, as n / 2 + 1 rows of nfrm zeros. It returns the table unfilled when n
// is not a power of two in 2 .. 2^24, so callers always get rows to free. Each frame is centred at
// round(i * thop * rate) and reads zeros past either end of samples. It gets dither of scale 1e-5
// built from each pair of draws, is windowed, and is passed to the weighted group delay.
float** kvox_transient_measure_with(const kvox_conf_options* options, const float* samples,
                                    int32_t count, float rate, int32_t nfrm, int32_t n,
                                    int32_t width, kvox_transient_draw_fn draw) {
    const int32_t rows = std::max(n / 2 + 1, 0);
    const int32_t frames = std::max(nfrm, 0);
    table_owner table;
    new_table(table, rows, frames);
    if (n < 2 || (n & (n - 1)) != 0 || n > k_max_length) return table.take();

    kvox_owned<float> w(kvox_periodic_blackman(n));
    kvox_owned<float> frame(dsp_alloc_array<float>(n));
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t c = dsp_round_i32((options->thop * rate) * static_cast<float>(i));
        const int64_t start = c - n / 2;
        for (int32_t j = 0; j < n; ++j) {
            const int64_t s = start + j;
            frame[j] = (s >= 0 && s < count) ? samples[s] : 0.0f;
        }
        for (int32_t j = 0; j < n; ++j) {
            const int r1 = draw();
            const int r2 = draw();
            const float g = static_cast<float>(kvox_transient_radius(r1) *
                                               static_cast<double>(kvox_transient_cos(r2)));
            frame[j] =
                static_cast<float>(static_cast<double>(frame[j]) + 1e-5 * static_cast<double>(g)) *
                w[j];
        }
        kvox_owned<float> d(dsp_weighted_group_delay(frame.get(), n, width));
        for (int32_t k = 0; k < rows; ++k) {
            const float v = d[k] < 0.0f ? 0.0f : d[k];
            // Clipped at zero and raised to the fourth power; kvox_extract_transients takes the
            // fourth root after smoothing.
            table.rows[k][i] = (v * v) * (v * v);
        }
    }
    return table.take();
}

float** kvox_transient_measure(const kvox_conf_options* options, const float* samples,
                               int32_t count, float rate, int32_t nfrm, int32_t n, int32_t width) {
    return kvox_transient_measure_with(options, samples, count, rate, nfrm, n, width, dsp_rand);
}

// For example, rate 16000 and thop 0.005 give a span of 320, raised to n = 512. That yields 257
// bins, width ceil(5.12) = 6, smoothing 1 frame, and delay round(512 / 80 * 0.5) = round(3.2) = 3.
bool kvox_transient_sizes_for(float rate, float thop, kvox_transient_sizes* out) {
    if (!positive_finite(rate) || !positive_finite(thop)) return false;
    const double span = 0.02 * static_cast<double>(rate);
    // A span below 1 would give n of 1; the negated test also rejects NaN.
    if (!(span >= 1.0 && span <= k_max_length)) return false;
    const int32_t n = dsp_trunc_i32(std::exp2(std::ceil(std::log2(span))));
    out->n = n;
    out->bins = n / 2 + 1;
    out->width = dsp_trunc_i32(std::ceil(0.01 * static_cast<double>(n)));
    out->smoothing = static_cast<float>(0.005 / static_cast<double>(thop));
    const double h = static_cast<double>(static_cast<float>(n) / (thop * rate)) * 0.5;
    // A delay past any frame count means no frame is rewritten.
    out->delay = h >= 2147483647.0 ? INT32_MAX : dsp_round_i32(h);
    return true;
}

// Counts the bins above the level (0.1 voiced, 0.05 unvoiced) and converts that count to a
// bandwidth through rate / n. For example, n 512 at 16000 Hz with 129 strong bins gives 4031 Hz,
// which flags a voiced frame because it exceeds 4000.
int32_t kvox_transient_flag(const float* const* table, int32_t bins, int32_t t, float f0,
                            float rate, int32_t n) {
    const bool voiced = f0 > 0.0f;
    const float level = voiced ? 0.1f : 0.05f;
    int32_t k = 0;
    for (int32_t b = 0; b < bins; ++b)
        if (table[b][t] > level) ++k;
    const float band = (static_cast<float>(k) * rate) / static_cast<float>(n);
    return band > (voiced ? 4000.0f : 2000.0f) ? 1 : 0;
}

// Scans for rising edges, where a 1 follows a 0, and extends each one to the end of its run of 1s.
// It then cuts a stretch of signal lasting as long as the run, centred on the run's middle frame
// and zero-padded outside the signal. A run starting at frame 0 has no rising edge and is never
// cut.
void kvox_transient_runs(const kvox_conf_options* options, const float* signal, int32_t count,
                         float rate, const int32_t* flags, int32_t nfrm, kvox_frameset* frameset) {
    const int32_t nf = set_frame_count(frameset, nfrm);
    if (nf < 2) return;
    const float thop = options->thop;
    int32_t i = 1;
    while (i < nf) {
        if (!(flags[i] > flags[i - 1])) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j < nf && flags[j] == 1) ++j;
        const int32_t runs = j - i;
        const int32_t n = dsp_round_i32((static_cast<float>(runs) * rate) * thop);
        // For example, run frames 10 .. 13 (i 10, j 14) give middle frame m = 11 and a length of
        // four hops.
        const int32_t m = (i + j - 1) / 2;
        const int64_t c = dsp_round_i32((rate * static_cast<float>(m)) * thop);
        if (n >= 0) {
            const int64_t s0 = c - n / 2;
            kvox_owned<float> seg(dsp_alloc_array_zeroed<float>(n));
            for (int32_t k = 0; k < n; ++k) {
                const int64_t s = s0 + k;
                if (s >= 0 && s < count) seg[k] = signal[s];
            }
            std::unique_ptr<kvox_trs, decltype(&kvox_trs_free)> trs(
                kvox_trs_new(seg.get(), n, rate), &kvox_trs_free);
            // The owning frame is the one nearest the sample of largest deviation, clamped into
            // range. start is the offset in seconds of the segment's first sample from that
            // frame's time, so it is negative when the segment begins earlier.
            const int32_t p = dsp_argmax_deviation(seg.get(), n);
            const float at = static_cast<float>(p + s0);
            int32_t r = dsp_round_i32(at / rate / thop);
            r = std::clamp(r, 0, nf - 1);
            trs->start = static_cast<float>(s0) / rate - static_cast<float>(r) * thop;
            kvox_container* frame = frameset->frames[r];
            // When the frame is null, the segment stays with trs and is freed on scope exit.
            if (frame != nullptr)
                kvox_container_set(frame, kvox_frame_trs, trs.release(), kvox_trs_free,
                                   static_cast<kvox_copy_fn>(kvox_trs_copy));
        }
        // flags[j] is 0 or j is past the end, so j itself cannot begin a run and is skipped.
        i = j + 1;
    }
}

void kvox_extract_transients(const kvox_conf_options* options, const float* signal, int32_t count,
                             float rate, const float* f0, int32_t nfrm, kvox_frameset* frameset) {
    if (nfrm <= 0) return;
    kvox_transient_sizes sz{};
    if (!kvox_transient_sizes_for(rate, options->thop, &sz)) return;
    table_owner table;
    table.rows = kvox_transient_measure(options, signal, count, rate, nfrm, sz.n, sz.width);
    // Set to the row count that kvox_transient_measure allocated, so release frees every row.
    table.count = sz.bins;
    // Capped at nfrm so the loops below do nothing when the delay reaches past the frame count.
    const int32_t first = std::min(sz.delay, nfrm);
    for (int32_t b = 0; b < sz.bins; ++b) {
        float* row = table.rows[b];
        kvox_owned<float> a(dsp_moving_average(row, nfrm, sz.smoothing));
        // Each row is rewritten in place from the smoothed copy, shifted back by the delay, and
        // the double square root undoes the fourth power from the measure.
        for (int32_t t = first; t < nfrm; ++t) row[t] = std::sqrt(std::sqrt(a[t - sz.delay]));
    }
    // Frames before the delay hold raw values, not the smoothed track: they
    // are never flagged.
    std::vector<int32_t> flags(nfrm, 0);
    for (int32_t t = first; t < nfrm; ++t)
        flags[t] = kvox_transient_flag(table.rows, sz.bins, t, f0[t], rate, sz.n);
    // Released before the run scan, which needs only the flags.
    table.release();
    kvox_transient_runs(options, signal, count, rate, flags.data(), nfrm, frameset);
}
