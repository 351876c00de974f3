/*
 * Estimates a frame's Rd by matching its harmonic power against LF templates, and smooths contours
 * of such estimates. kvox_rd_table_new computes, once, squared flow magnitudes at the first nhar
 * harmonics of a 200 Hz reference for each candidate Rd. kvox_rd_fit scores one frame against
 * every row and interpolates between neighbouring candidates around the index it selects. The
 * table must outlive every fit that reads it and is released with kvox_rd_table_free.
 * kvox_pseudo_median_smooth does not use the table.
 */
#include "speech/kvox_rd_fit.h"

#include "speech/kvox_fast.h"
#include "speech/kvox_lf.h"

#include "dsp/dsp_analysis.h"
#include "dsp/dsp_numeric.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
struct table_deleter {
    void operator()(kvox_rd_table* t) const { kvox_rd_table_free(t); }
};

// The templates' reference pitch: a period of 5 ms.
constexpr double k_reference_f0 = 200.0;
// Must stay equal to 1 / k_reference_f0, so that the template harmonics match the period the LF
// model is given.
constexpr float k_reference_period = 0.005f;

} // namespace

// candidates must hold nrd values. A negative nrd gives an empty table, and every fit against an
// empty table returns 1.0.
kvox_rd_table* kvox_rd_table_new(const float* candidates, int32_t nrd, int32_t nhar) {
    if (nrd < 0) nrd = 0;
    std::unique_ptr<kvox_rd_table, table_deleter> table(
        static_cast<kvox_rd_table*>(dsp_alloc_zeroed(1, sizeof(kvox_rd_table))));
    table->power = static_cast<float**>(dsp_alloc_zeroed(static_cast<size_t>(nrd), sizeof(float*)));
    table->candidates = dsp_alloc_array_zeroed<float>(nrd);
    table->nrd = nrd;
    table->nhar = nhar;

    float_block freq(dsp_alloc_array<float>(nhar));
    for (int32_t j = 0; j < nhar; ++j)
        freq[j] = static_cast<float>((static_cast<double>(j) + 1.0) * k_reference_f0);
    for (int32_t k = 0; k < nrd; ++k) {
        table->candidates[k] = candidates[k];
        const kvox_lf_params lf = kvox_lf_from_rd(candidates[k], k_reference_period, 1.0f);
        float* power = kvox_lf_spectrum(lf, freq.get(), nhar, nullptr);
        table->power[k] = power;
        // The derivative's magnitude over the harmonic number is the flow's.
        for (int32_t j = 0; j < nhar; ++j) {
            const float flow =
                static_cast<float>(static_cast<double>(power[j]) / (static_cast<double>(j) + 1.0));
            // Squared into power, the unit kvox_rd_fit compares: a derivative magnitude of 3 at
            // the third harmonic gives flow 1 and power 1.
            power[j] = flow * flow;
        }
    }
    return table.release();
}

void kvox_rd_table_free(kvox_rd_table* table) {
    if (table == nullptr) return;
    if (table->power != nullptr)
        for (int32_t k = 0; k < table->nrd; ++k) std::free(table->power[k]);
    std::free(table->power);
    std::free(table->candidates);
    std::free(table);
}

// Each template is scaled to match the frame at the fundamental, so only spectral shape counts.
// The error is the mean of r - 1 - log r over min(count, nhar) harmonics, which is zero where the
// power ratio r is 1.
float kvox_rd_fit(const float* amplitude, int32_t count, const kvox_rd_table* table) {
    const int32_t nrd = table->nrd;
    if (nrd < 1) return 1.0f;
    const int32_t n = count < table->nhar ? count : table->nhar;
    // Without a harmonic every error is 0/0; the search keeps the first.
    if (n < 1) return table->candidates[0];

    float_block measured(dsp_alloc_array<float>(n));
    for (int32_t j = 0; j < n; ++j) measured[j] = amplitude[j] * amplitude[j];
    float_block error(dsp_alloc_array<float>(nrd));
    const float count_f = static_cast<float>(n);
    for (int32_t k = 0; k < nrd; ++k) {
        const float* model = table->power[k];
        const float level = measured[0] / model[0];
        float sum = 0.0f;
        for (int32_t j = 0; j < n; ++j) {
            const float r = measured[j] / (model[j] * level);
            sum += (r - 1.0f) - fast_log(r);
        }
        error[k] = sum / count_f;
    }

    const int32_t best = dsp_argmax(error.get(), 0, nrd - 1, -1);
    // Refinement needs a neighbour on both sides, so an index at either end returns its candidate
    // as it is.
    if (best <= 0 || best >= nrd - 1) return table->candidates[best];
    float pos = static_cast<float>(best);
    // The fractional index interpolates linearly between candidates: pos 10.25 gives c[10] + 0.25
    // * (c[11] - c[10]).
    dsp_parabolic_peak(error.get(), best, &pos);
    const int32_t q = dsp_floor_i32(pos);
    const float t = pos - static_cast<float>(q);
    const float* c = table->candidates;
    return c[q] + t * (c[q + 1] - c[q]);
}

// The first and last w / 2 outputs are the means of the first and last w inputs. Each interior
// output is the window mean m plus balance * excess / w², where balance counts values above m
// minus those below. For window {0, 0, 3}: m = 1, balance -1, excess 2, so the output is 1 - 2/9 ≈
// 0.78, pulled toward the median 0.
float* kvox_pseudo_median_smooth(const float* x, int32_t n, int32_t w) {
    if (w < 1) w = 1;
    float* out = dsp_alloc_array_zeroed<float>(n);
    if (n <= 0) return out;
    if (n < w) {
        std::memcpy(out, x, static_cast<size_t>(n) * sizeof(float));
        return out;
    }
    const float width = static_cast<float>(w);
    float head = 0.0f;
    float tail = 0.0f;
    for (int32_t i = 0; i < w; ++i) head += x[i];
    for (int32_t i = n - w; i < n; ++i) tail += x[i];
    head /= width;
    tail /= width;
    const int32_t h = w / 2;
    for (int32_t i = 0; i < h; ++i) {
        out[i] = head;
        out[n - 1 - i] = tail;
    }
    for (int32_t c = h; c <= n - 1 - h; ++c) {
        const float* window = x + (c - h);
        float sum = 0.0f;
        for (int32_t i = 0; i < w; ++i) sum += window[i];
        const float m = sum / width;
        int32_t balance = 0;
        float excess = 0.0f;
        for (int32_t i = 0; i < w; ++i) {
            const float v = window[i];
            if (v >= m) ++balance;
            if (v <= m) --balance;
            if (v - m > 0.0f) excess += v - m;
        }
        out[c] = m + static_cast<float>(balance) * excess / width / width;
    }
    return out;
}
