/*
 * Streams synthesis one frame at a time into two sample queues, harmonic and aperiodic, which a
 * reader drains sample by sample, possibly on another thread. Each feed first advances to a new
 * hop whose length carries the fractional time forward. It then overlap-adds windowed harmonic
 * waveforms or LF pulse trains and per-channel noise envelopes into circular work rings, at
 * offsets counted back from the write position. Next it shapes band noise to a PSD, blends
 * transient segments, and copies nhop_next samples from fixed read offsets into the output rings.
 * The output rings and the available count are shared with readers under a mutex. last_nm and
 * last_trs carry one frame's noise model and transient into the next feed.
 */
#include "speech/kvox_stream.h"

#include "kvox_stream_internal.h"

#include "speech/kvox_fast.h"
#include "speech/kvox_harmonic.h"
#include "speech/kvox_lf.h"
#include "speech/kvox_noise.h"
#include "speech/kvox_pulse.h"
#include "speech/kvox_spectrum.h"
#include "speech/kvox_waveform.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"
#include "dsp/kvox_keys.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

// Holds the mutex that guards the output rings and the available count between feed and the
// readers. It is created with new and deleted in kvox_stream_free.
struct kvox_mutex {
    std::mutex m;
};

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_pi = 3.141592653589793;
constexpr double k_2pi = 6.283185307179586;
constexpr double k_half_pi = 1.5707963267948966;

// ---- rings ----------------------------------------------------------------

kvox_ring* ring_new(int32_t length) {
    // Starts zeroed, so reads before any write return silence.
    auto* r = static_cast<kvox_ring*>(dsp_alloc_zeroed(1, sizeof(kvox_ring)));
    r->length = length;
    r->data = dsp_alloc_array_zeroed<float>(length);
    return r;
}

void ring_free(kvox_ring* r) {
    if (r == nullptr) return;
    std::free(r->data);
    std::free(r);
}

// Offset d counts from the current position. Negative offsets address the most recent slots.
float& at(kvox_ring* r, int64_t d) {
    return r->data[kvox_ring_slot(r->pos, d, r->length)];
}

// Advances the position by k and overwrites the k slots just passed. A null v writes zeros, which
// is how advance clears slots before they are accumulated into.
void ring_push(kvox_ring* r, const float* v, int32_t k) {
    r->pos = kvox_ring_slot(r->pos, k, r->length);
    for (int32_t j = 0; j < k; ++j) at(r, static_cast<int64_t>(j) - k) = v ? v[j] : 0.0f;
}

// Reads k slots ending d slots before the position; d = 0 gives the k most recent.
void ring_gather(kvox_ring* r, int32_t d, int32_t k, float* out) {
    for (int32_t j = 0; j < k; ++j) out[j] = at(r, static_cast<int64_t>(j) - d - k);
}

// Accumulates rather than overwrites, so overlapping windows from successive feeds add up.
void ring_add(kvox_ring* r, int64_t d, const float* v, int32_t k) {
    for (int32_t j = 0; j < k; ++j) at(r, d + j) += v[j];
}

kvox_settling_ring* settling_new(int32_t length) {
    auto* r = static_cast<kvox_settling_ring*>(dsp_alloc_zeroed(1, sizeof(kvox_settling_ring)));
    r->length = length;
    r->pending = dsp_alloc_array_zeroed<float>(length);
    r->settled = dsp_alloc_array_zeroed<float>(length);
    return r;
}

void settling_free(kvox_settling_ring* r) {
    if (r == nullptr) return;
    std::free(r->pending);
    std::free(r->settled);
    std::free(r);
}

// Moves each slot from pending to settled and clears pending, advancing the position by k. Pulses
// written ahead at offsets from 0 on become readable at negative offsets once later hops settle
// them.
void settle(kvox_settling_ring* r, int32_t k) {
    for (int32_t j = 0; j < k; ++j) {
        r->settled[r->pos] = r->pending[r->pos];
        r->pending[r->pos] = 0.0f;
        r->pos = (r->pos + 1) % r->length;
    }
}

// Offsets below 0 address the settled values, from 0 on the pending ones.
float& settling_at(kvox_settling_ring* r, int64_t d) {
    const int32_t slot = kvox_ring_slot(r->pos, d, r->length);
    return d < 0 ? r->settled[slot] : r->pending[slot];
}

// ---- small helpers ----------------------------------------------------------

const void* member(const kvox_container* c, int32_t key) {
    return kvox_container_get(c, key);
}

// A missing f0 box reads as 0, that is, unvoiced.
float frame_f0(const kvox_container* frame) {
    const void* box = member(frame, kvox_frame_f0);
    const float f0 = box ? kvox_scalar_float(box) : 0.0f;
    // A non-finite f0 or rd makes the frame unvoiced for this feed.
    if (!std::isfinite(f0)) return 0.0f;
    if (const void* rd = member(frame, kvox_frame_rd))
        if (!std::isfinite(kvox_scalar_float(rd))) return 0.0f;
    return f0;
}

// The pulse path is taken only for an int box stored as one.
bool pulse_switch_on(const kvox_container* frame) {
    return kvox_frame_pulse_mode(frame) != 0;
}

// An upper bound on the hop; the capacity check in stream creation uses it, e.g. 44100 * 0.005 =
// 220.5 becomes 221.
int32_t largest_hop(float fs, float thop) {
    return dsp_ceil_i32(static_cast<double>(fs) * static_cast<double>(thop));
}

// ---- noise --------------------------------------------------------------------

void build_noise_tables(kvox_stream* s, const float* chanfreq, kvox_band_noise_fn band_noise) {
    // Channel c covers chanfreq[c - 1] to chanfreq[c], with the first channel starting at 0 and
    // the last ending at fs / 2. band_noise returns nnoise samples for that band, normalised to
    // fs, and the table is reworked so that it loops seamlessly.
    const float half = s->fs * 0.5f;
    const int32_t n = s->nnoise;
    for (int32_t c = 0; c < s->nchannel; ++c) {
        const float lo = c == 0 ? 0.0f : chanfreq[c - 1];
        const float hi = c == s->nchannel - 1 ? half : chanfreq[c];
        if (lo >= half) break; // this channel and all above stay silent
        float_block j(band_noise(n, lo / s->fs, hi / s->fs));
        float* table = s->noise_tables[c];
        std::memcpy(table, j.get(), static_cast<size_t>(n) * sizeof(float));
        // Loop fade: the start blends from the table's end at constant power.
        for (int32_t l = 0; l < 32; ++l) {
            const float w = static_cast<float>(l) / 32.0f;
            const float sum = j[l] * (1.0f - w) + j[l + n - 32] * w;
            // (1 - w)² + w² is the power of the crossfaded sum of two uncorrelated unit signals.
            // Dividing by its square root keeps the level steady: at w = 0.5 the sum is divided by
            // about 0.707.
            const float power = 2.0f * w * (w - 1.0f) + 1.0f;
            table[l] = static_cast<float>(static_cast<double>(sum) /
                                          std::sqrt(static_cast<double>(power)));
        }
    }
}

// For each channel, the square root of the envelope, read one hop behind, scales the channel's
// looping noise table from noise_pos. The channel sum is pushed as m new noise samples.
void mix_noise_block(kvox_stream* s, int32_t m) {
    std::fill(s->mix_buffer, s->mix_buffer + m, 0.0f);
    for (int32_t c = 0; c < s->nchannel; ++c) {
        ring_gather(s->channel_envelopes[c], s->nhop, m, s->envelope_buffer);
        const float* table = s->noise_tables[c];
        for (int32_t k = 0; k < m; ++k) {
            const double e = std::sqrt(static_cast<double>(s->envelope_buffer[k]));
            const double v = e * static_cast<double>(table[(s->noise_pos + k) % s->nnoise]);
            s->mix_buffer[k] = static_cast<float>(static_cast<double>(s->mix_buffer[k]) + v);
        }
    }
    ring_push(s->noise_ring, s->mix_buffer, m);
    s->noise_pos = (s->noise_pos + m) % s->nnoise;
}

// ---- harmonic layer -----------------------------------------------------------

void frame_block(kvox_stream* s, const kvox_container* frame, bool weighted) {
    const auto* hm = static_cast<const kvox_hm*>(member(frame, kvox_frame_hm));
    const float f0 = frame_f0(frame);
    if (hm == nullptr || !(f0 > 0.0f)) return;
    const int32_t N = s->nhop;
    // The fundamental's phase advance over time_carry seconds. Harmonic k + 1 is shifted back by
    // (k + 1) times it, which aligns the waveform with the hop grid.
    const float e = static_cast<float>(static_cast<double>(2.0f * s->time_carry) * k_pi *
                                       static_cast<double>(f0));
    // Capped at fft_size, the size of both scratch arrays.
    const int32_t n = std::min(hm->count, s->fft_size);
    for (int32_t k = 0; k < n; ++k)
        s->phase_scratch[k] =
            static_cast<float>(static_cast<double>(hm->phases[k]) -
                               static_cast<double>(k + 1) * static_cast<double>(e));
    const float* amplitudes = hm->amplitudes;
    const kvox_pulse_control* hook = weighted ? kvox_frame_pulse_control(frame) : nullptr;
    if (hook != nullptr) {
        // Low-band share of the frame-wise path: the complement of the tilt
        // that the pulse path gets below the cutoff.
        for (int32_t k = 0; k < n; ++k) {
            const float x = static_cast<float>(k + 1) * f0;
            float g = 1.0f;
            // At or below the cutoff (and for NaN) g follows a power of x / cutoff set by slope,
            // reaching 1 at the cutoff. Above the cutoff g stays 1 and the harmonic gets nothing
            // from this path. A harmonic exactly at the cutoff gets weight * (1 - 1) = 0.
            if (!(x > hook->cutoff)) {
                float v = dsp_fast_log2(x / hook->cutoff) * 0.6931472f * hook->slope;
                v = static_cast<float>(static_cast<double>(v) * 0.1661) * 1.442695f;
                g = fast_pow2(v);
            }
            s->ampl_scratch[k] = static_cast<float>(static_cast<double>(hook->weight) *
                                                    static_cast<double>(hm->amplitudes[k]) *
                                                    (1.0 - static_cast<double>(g)));
        }
        amplitudes = s->ampl_scratch;
    }
    float_block y(
        kvox_harmonic_waveform(s->options, amplitudes, s->phase_scratch, n, f0 / s->fs, 2 * N));
    for (int32_t i = 0; i < 2 * N; ++i) y[i] = y[i] * s->window[i];
    // Windowed and overlap-added over the 2N slots ending at the write position, that is, the last
    // two hops.
    ring_add(s->harmonic_ring, -2 * static_cast<int64_t>(N), y.get(), 2 * N);
}

// Adds one windowed 2N-sample envelope per channel, for each channel that both the stream and nm
// have. Voiced frames render the channel's harmonic envelope; unvoiced frames call the renderer
// with no harmonics. The channel level is added as a constant, and the result is kept above 1e-8
// so the square root in mix_noise_block stays real.
void channel_envelopes(kvox_stream* s, const kvox_container* frame) {
    const auto* nm = static_cast<const kvox_nm*>(member(frame, kvox_frame_nm));
    if (nm == nullptr) return;
    const float f0 = frame_f0(frame);
    const int32_t N = s->nhop;
    for (int32_t c = 0; c < s->nchannel && c < nm->nchannel; ++c) {
        const kvox_hm* env = f0 > 0.0f ? nm->envelopes[c] : nullptr;
        float_block y(env ? kvox_harmonic_waveform(s->options, env->amplitudes, env->phases,
                                                   env->count, f0 / s->fs, 2 * N)
                          : kvox_harmonic_waveform(s->options, nullptr, nullptr, 0, 0.0f, 2 * N));
        const float dc = nm->channel_levels[c];
        for (int32_t i = 0; i < 2 * N; ++i) {
            double v = static_cast<double>(y[i] + dc);
            if (!(v > 1e-8)) v = 1e-8; // NaN too
            y[i] = static_cast<float>(v * static_cast<double>(s->window[i]));
        }
        ring_add(s->channel_envelopes[c], -2 * static_cast<int64_t>(N), y.get(), 2 * N);
    }
}

// Moves len slots of the pulse signal from offset start into the harmonic
// ring; the first and last N slots (those inside the segment) take the two
// window halves.
void transfer_pulses(kvox_stream* s, int32_t start, int32_t len, bool closing) {
    // Callers pass len 2N when not closing, so the whole window applies. The closing call fades in
    // the first N samples and fades out the last N of a span that can be longer or shorter than
    // 2N.
    if (len <= 0) return;
    const int32_t N = s->nhop;
    float_block tmp(dsp_alloc_array<float>(len));
    for (int32_t i = 0; i < len; ++i)
        tmp[i] = settling_at(s->pulse_ring, static_cast<int64_t>(start) + i);
    if (!closing) {
        for (int32_t i = 0; i < len; ++i) tmp[i] = tmp[i] * s->window[i];
    } else {
        for (int32_t i = 0; i < N && i < len; ++i) tmp[i] = tmp[i] * s->window[i];
        for (int32_t i = 0; i < N; ++i) {
            const int32_t j = len - N + i;
            if (j >= 0 && j < len) tmp[j] = tmp[j] * s->window[N + i];
        }
    }
    ring_add(s->harmonic_ring, start, tmp.get(), len);
}

// shift is the next pulse's position in samples from the hop origin, count is the number of pulses
// to it, and period is the spacing stretched to fit them.
struct pulse_plan {
    float shift;
    float period;
    int32_t count; // n
    int32_t nfft;
    kvox_lf_params base;
};

// Places the next pulse so that its phase lines up with the frame's residual phase at the
// fundamental. shift is period * d / 2π, where d in [0, 2π) is the LF source phase at f0, minus
// π/2, minus the wrapped vs[0]. For example, period 100 and d = π/2 give a shift of 25.
pulse_plan plan_pulses(kvox_stream* s, const kvox_container* frame, float f0, float rd,
                       const float* vs) {
    pulse_plan p{};
    const int32_t N = s->nhop;
    float period = s->fs / f0;
    const int32_t nspec = kvox_scalar_int(member(s->conf, kvox_conf_nspec));
    p.base = kvox_lf_from_rd(rd, 1.0f / f0, 1.0f);
    float phi = 0.0f;
    // Only the phase at f0 is needed, so the returned magnitude array is freed at once.
    std::free(kvox_lf_spectrum(p.base, &f0, 1, &phi));
    float q = static_cast<float>(static_cast<double>(phi) - k_half_pi);
    const double v0 = vs[0];
    const float p0 = static_cast<float>(v0 - k_2pi * std::round(v0 / k_2pi));
    if (p0 > q)
        q = static_cast<float>(static_cast<double>(q) +
                               k_2pi * std::trunc(1.0 + static_cast<double>(p0 - q) / k_2pi));
    double d = std::fmod(static_cast<double>(q - p0) + k_pi, k_2pi) - k_pi;
    if (d < 0.0) d += k_2pi;
    p.shift = static_cast<float>(static_cast<double>(period) * d / k_2pi);
    (void)frame;

    const int32_t longest = dsp_trunc_i32(2.0f * std::max(period, static_cast<float>(N)));
    // A gap longer than two periods, or two hops if those are longer, is cut so that at most that
    // stretch is filled with pulses.
    if (p.shift - s->pulse_pos > static_cast<float>(longest))
        s->pulse_pos = p.shift - static_cast<float>(longest);
    p.count = dsp_round_i32((p.shift - s->pulse_pos) / period);
    // Stretches the period so that count whole periods end exactly at shift: a gap of 310 at
    // period 100 gives count 3 and period 103.3.
    if (p.count > 0) period = (p.shift - s->pulse_pos) / static_cast<float>(p.count);
    p.period = period;
    // nfft is the next power of two at or above both 2 * period and nspec; period 300 with nspec
    // 513 gives 1024.
    const double size =
        std::pow(2.0, std::ceil(std::log2(std::max(2.0 * static_cast<double>(period),
                                                   static_cast<double>(nspec)))));
    p.nfft = dsp_trunc_i32(size);
    return p;
}

// Synthesises pulses k0 through count - 1 at k * period + pulse_pos; a negative k0 adds pulses
// before pulse_pos. The frame's pulse hook may adjust each pulse's LF parameters and its timing
// (dt, in seconds). The nfft-sample result is added into the pulse ring.
void render_pulses(kvox_stream* s, kvox_container* frame, const pulse_plan& p, int32_t k0) {
    const int32_t count = p.count - k0;
    if (count <= 0) return;
    const int32_t N = s->nhop;
    const int32_t wp = dsp_trunc_i32(std::min(p.period, 2.0f * static_cast<float>(N)));
    float_block times(dsp_alloc_array<float>(count));
    std::unique_ptr<kvox_lf_params[], free_deleter> params(dsp_alloc_array<kvox_lf_params>(count));
    const kvox_pulse_control* hook = kvox_frame_pulse_control(frame);
    for (int32_t j = 0; j < count; ++j) {
        const int32_t k = k0 + j;
        float dt = 0.0f;
        params[j] = p.base;
        if (hook != nullptr && hook->callback != nullptr) {
            kvox_lf_rparams r;
            kvox_lf_to_rparams(&r, p.base);
            hook->callback(&r, &dt, hook->user_data, frame);
            kvox_lf_from_rparams(&params[j], r);
        }
        times[j] = static_cast<float>(k) * p.period + dt * s->fs + s->pulse_pos;
    }
    // Pulse times are passed relative to t0, the whole sample of the first pulse, and the block is
    // placed wp + N samples before t0.
    const int32_t t0 = dsp_trunc_i32(times[0]);
    for (int32_t j = 0; j < count; ++j) times[j] = times[j] - static_cast<float>(t0);
    const float fnyq = kvox_scalar_float(member(s->conf, kvox_conf_fnyq));
    const float lip = kvox_scalar_float(member(s->conf, kvox_conf_lipradius));
    float_block block(kvox_pulse_train_synthesize(frame, params.get(), times.get(), count, wp,
                                                  p.nfft, fnyq, lip, s->fs));
    const int64_t origin = static_cast<int64_t>(t0) - wp - N;
    // Negative offsets land in settled slots, and the rest land in pending slots that settle as
    // later hops arrive.
    for (int32_t i = 0; i < p.nfft; ++i) settling_at(s->pulse_ring, origin + i) += block[i];
}

void ensure_hm(kvox_stream* s, kvox_container* frame) {
    // Builds the harmonic layer from the frame's other layers only when it is missing; this
    // changes the frame.
    if (member(frame, kvox_frame_hm) == nullptr) kvox_frame_to_harmonic(frame, s->conf);
}

} // namespace

// ---- creation and release ---------------------------------------------------

kvox_stream* kvox_stream_new_with_noise(const kvox_stream_options* options,
                                        const kvox_container* conf, int32_t capacity,
                                        kvox_band_noise_fn band_noise) {
    // Returns null without allocating when conf lacks nchannel, thop, chanfreq, npsd or fnyq, or,
    // in source-filter mode, nspec or lipradius.
    const void* nchannel_box = member(conf, kvox_conf_nchannel);
    const void* thop_box = member(conf, kvox_conf_thop);
    const auto* chanfreq = static_cast<const float*>(member(conf, kvox_conf_chanfreq));
    const void* npsd_box = member(conf, kvox_conf_npsd);
    const void* fnyq_box = member(conf, kvox_conf_fnyq);
    if (!nchannel_box || !thop_box || !chanfreq || !npsd_box || !fnyq_box) return nullptr;
    if (options->source_filter != 0 &&
        (!member(conf, kvox_conf_nspec) || !member(conf, kvox_conf_lipradius)))
        return nullptr;
    const int32_t nchannel = kvox_scalar_int(nchannel_box);
    const float thop = kvox_scalar_float(thop_box);
    const float fs = options->rate;
    const int32_t npsd = kvox_scalar_int(npsd_box);
    // chanfreq holds the nchannel - 1 edges between channels.
    if (nchannel < 1 || kvox_array_length(chanfreq) < nchannel - 1 || npsd < 1) return nullptr;
    // An fs of at least 32 also makes nnoise at least 32, which the 32-sample loop fade in
    // build_noise_tables reads.
    if (!(fs >= 32.0f && fs < 1e7f) || !(thop > 0.0f)) return nullptr;
    const int32_t hop = largest_hop(fs, thop);
    // A feed with locking on would wait for ever on a ring that cannot take
    // one hop.
    if (hop < 1 || capacity < hop) return nullptr;
    // The working rings hold 0.2 s, which is 8820 samples at 44.1 kHz.
    const int32_t nring = dsp_trunc_i32(static_cast<double>(fs) * 0.2);
    const float p = thop * fs;
    // The next power of two at or above 2.2 hops plus 32: 5 ms at 44.1 kHz gives 517.1, so 1024.
    const int32_t fft_size =
        dsp_trunc_i32(std::pow(2.0, std::ceil(std::log2(2.2 * static_cast<double>(p) + 32.0))));
    // Every offset used on the working rings must stay inside one ring.
    if (nring <= fft_size + 3 * hop) return nullptr;

    auto* s = static_cast<kvox_stream*>(dsp_alloc_zeroed(1, sizeof(kvox_stream)));
    // The guard owns the stream until the end, so a construction that does not finish is released
    // through kvox_stream_free, which skips members still null.
    std::unique_ptr<kvox_stream, decltype(&kvox_stream_free)> guard(s, &kvox_stream_free);
    s->nchannel = nchannel;
    // Each channel's noise table holds one second of samples.
    s->nnoise = dsp_trunc_i32(fs);
    s->nring = nring;
    s->conf = kvox_container_copy(conf);
    s->options = static_cast<kvox_stream_options*>(dsp_alloc(sizeof(kvox_stream_options)));
    *s->options = *options;
    s->fs = fs;
    s->thop = thop;
    s->fft_size = fft_size;
    s->segments = kvox_container_new(1);
    s->harmonic_out = ring_new(capacity);
    s->aperiodic_out = ring_new(capacity);
    s->noise_ring = ring_new(nring);
    s->aperiodic_ring = ring_new(nring);
    s->harmonic_ring = ring_new(nring);
    s->pulse_ring = settling_new(nring);
    s->noise_tables =
        static_cast<float**>(dsp_alloc_zeroed(static_cast<size_t>(nchannel), sizeof(float*)));
    for (int32_t c = 0; c < nchannel; ++c)
        s->noise_tables[c] = dsp_alloc_array_zeroed<float>(s->nnoise);
    s->channel_envelopes = static_cast<kvox_ring**>(
        dsp_alloc_zeroed(static_cast<size_t>(nchannel), sizeof(kvox_ring*)));
    for (int32_t c = 0; c < nchannel; ++c) s->channel_envelopes[c] = ring_new(nring);

    const float fnyq = kvox_scalar_float(fnyq_box);
    s->noise_spectrum = dsp_alloc_array_zeroed<float>(fft_size / 2 + 1);
    s->noise_work = dsp_alloc_array_zeroed<float>(4 * fft_size);
    s->mix_buffer = dsp_alloc_array_zeroed<float>(nring);
    s->envelope_buffer = dsp_alloc_array_zeroed<float>(nring);
    s->phase_scratch = dsp_alloc_array_zeroed<float>(fft_size);
    s->ampl_scratch = dsp_alloc_array_zeroed<float>(fft_size);
    s->psd_freq = dsp_alloc_array_zeroed<float>(npsd);
    for (int32_t i = 0; i < npsd; ++i)
        s->psd_freq[i] =
            npsd > 1 ? (static_cast<float>(i) * fnyq) / static_cast<float>(npsd - 1) : 0.0f;
    s->mutex = new kvox_mutex;
    // Locking is on by default, so feed waits for readers rather than dropping samples.
    s->locking = 1;

    // An nhop of 1 seeds the first advance, which computes the real hop, window and nhop_next.
    // harmonic_offset then places harmonic read-out two hops plus half an FFT behind the write
    // position, e.g. -952 for hop 220 and FFT 1024. time_carry is reset so the first feed starts
    // with no carried time.
    s->nhop = 1;
    kvox_stream_advance(s);
    s->harmonic_offset = -2 * s->nhop - s->fft_size / 2;
    s->time_carry = 0.0f;

    build_noise_tables(s, chanfreq, band_noise);
    const float floor_level = 1e-5f;
    // Fills the envelope rings with a 1e-5 floor, then fills the noise ring with five blocks of
    // nring / 5 samples, so the first hops already read noise.
    for (int32_t k = 0; k + 1 < nring; ++k)
        for (int32_t c = 0; c < nchannel; ++c) ring_push(s->channel_envelopes[c], &floor_level, 1);
    const int32_t m = nring / 5;
    for (int32_t b = 0; b < 5; ++b) mix_noise_block(s, m);
    return guard.release();
}

kvox_stream* kvox_stream_new(const kvox_stream_options* options, const kvox_container* conf,
                             int32_t capacity) {
    return kvox_stream_new_with_noise(options, conf, capacity, kvox_band_noise_new);
}

void kvox_stream_free(kvox_stream* s) {
    // Accepts null, and also a stream whose members are still null.
    if (s == nullptr) return;
    if (s->conf) kvox_container_free(s->conf);
    if (s->segments) kvox_container_free(s->segments);
    ring_free(s->harmonic_out);
    ring_free(s->aperiodic_out);
    ring_free(s->noise_ring);
    ring_free(s->aperiodic_ring);
    ring_free(s->harmonic_ring);
    settling_free(s->pulse_ring);
    if (s->channel_envelopes)
        for (int32_t c = 0; c < s->nchannel; ++c) ring_free(s->channel_envelopes[c]);
    std::free(s->channel_envelopes);
    if (s->noise_tables)
        for (int32_t c = 0; c < s->nchannel; ++c) std::free(s->noise_tables[c]);
    std::free(s->noise_tables);
    kvox_nm_free(s->last_nm);
    kvox_trs_free(s->last_trs);
    std::free(s->window);
    std::free(s->noise_spectrum);
    std::free(s->noise_work);
    std::free(s->mix_buffer);
    std::free(s->envelope_buffer);
    std::free(s->phase_scratch);
    std::free(s->ampl_scratch);
    std::free(s->psd_freq);
    std::free(s->options);
    delete s->mutex;
    std::free(s);
}

// ---- frame start ----------------------------------------------------------------

void kvox_stream_advance(kvox_stream* s) {
    // Each hop is floor(fs * (time_carry + thop)), and the carry then subtracts the previous hop,
    // so hops average fs * thop. At 44.1 kHz and 5 ms they run 220, 221, 221, 221, 220, 220 and
    // then repeat, averaging 220.5.
    const int32_t n0 = s->nhop;
    const float carried = s->time_carry + s->thop;
    s->nhop = dsp_floor_i32(s->fs * carried);
    s->time_carry = carried - static_cast<float>(n0) / s->fs;
    // pulse_pos and phase_mode_start count from the current hop's start, so they move back by the
    // hop just finished.
    s->pulse_pos = s->pulse_pos - static_cast<float>(n0);
    if (s->phase_mode_active != 0 && s->phase_mode_start > s->harmonic_offset + s->nhop)
        s->phase_mode_start = s->phase_mode_start - n0;
    std::free(s->window);
    s->window = nullptr;
    const int32_t w = 2 * s->nhop;
    s->window = dsp_alloc_array<float>(w);
    // A symmetric Hann window of 2 * nhop points, shared by every layer of this feed.
    for (int32_t i = 0; i < w; ++i) {
        const float x =
            static_cast<float>(static_cast<double>(i) * k_2pi / static_cast<double>(w - 1));
        s->window[i] = static_cast<float>(0.5 * (1.0 - std::cos(static_cast<double>(x))));
    }
    // nhop_next is the number of samples this feed's read-out emits.
    s->nhop_next = dsp_floor_i32(s->fs * (s->time_carry + s->thop));
    // Zeroing the nhop newest slots makes room for this feed's overlap-adds; the pulse ring
    // settles nhop slots instead.
    for (int32_t c = 0; c < s->nchannel; ++c) ring_push(s->channel_envelopes[c], nullptr, s->nhop);
    ring_push(s->harmonic_ring, nullptr, s->nhop);
    ring_push(s->aperiodic_ring, nullptr, s->nhop);
    settle(s->pulse_ring, s->nhop);
}

// ---- layers -------------------------------------------------------------------------

void kvox_stream_harmonic_frame(kvox_stream* s, const kvox_container* frame) {
    frame_block(s, frame, false);
}

void kvox_stream_harmonic_frame_weighted(kvox_stream* s, const kvox_container* frame) {
    frame_block(s, frame, true);
}

// Outside source-filter mode the frame-wise waveform is added. Otherwise pulses are planned for
// each voiced frame but rendered only while phase mode is on, opens or closes. The frame-wise
// waveform fills in whenever phase mode is off or the pulse hook asks for a low-band share. Frames
// lacking vsphse or rd, and unvoiced frames, add only their channel envelopes.
void kvox_stream_harmonic_layer(kvox_stream* s, kvox_container* frame) {
    channel_envelopes(s, frame);
    if (s->options->source_filter == 0) {
        kvox_stream_harmonic_frame(s, frame);
        return;
    }
    const auto* vs = static_cast<const float*>(member(frame, kvox_frame_vsphse));
    const void* rd_box = member(frame, kvox_frame_rd);
    const float f0 = frame_f0(frame);
    if (vs == nullptr || kvox_array_length(vs) < 1 || rd_box == nullptr || !(f0 > 0.0f)) return;
    const int32_t N = s->nhop;
    const kvox_pulse_control* hook = kvox_frame_pulse_control(frame);

    // Periods too long for the rings (f0 below about 26 Hz at 44.1 kHz)
    // are rendered frame-wise only.
    if (5.0f * (s->fs / f0) + static_cast<float>(N) >= static_cast<float>(s->nring)) {
        // A hook with weight 0 suppresses the frame-wise path here as well.
        if (hook == nullptr || hook->weight != 0.0f) {
            ensure_hm(s, frame);
            kvox_stream_harmonic_frame_weighted(s, frame);
        }
        return;
    }

    const bool m9 = pulse_switch_on(frame);
    pulse_plan plan = plan_pulses(s, frame, f0, kvox_scalar_float(rd_box), vs);

    bool opening = false;
    bool closing = false;
    bool render = true;
    int32_t k0 = 0;
    // Opening: phase mode starts N samples back, this frame also gets the full unweighted
    // frame-wise waveform, and two extra pulses are rendered before the planned ones.
    if (s->phase_mode_active == 0 && m9) {
        s->phase_mode_active = 1;
        s->phase_mode_start = -N;
        ensure_hm(s, frame);
        kvox_stream_harmonic_frame(s, frame);
        k0 = -2;
        opening = true;
    } else if (s->phase_mode_active != 0 && !m9) {
        // Closing: extra periods are added to cover the span from phase_mode_start up to the hop
        // start, and phase mode ends.
        const float periods = static_cast<float>(-s->phase_mode_start) / plan.period;
        plan.count = dsp_trunc_i32(static_cast<double>(plan.count) +
                                   std::ceil(static_cast<double>(periods)));
        s->phase_mode_active = 0;
        closing = true;
    } else if (s->phase_mode_active == 0) {
        render = false;
    }
    if (render) render_pulses(s, frame, plan, k0);

    bool fill = s->phase_mode_active == 0;
    // A hook can add the frame-wise path during phase mode through a positive cutoff, and a weight
    // of 0 removes it in every case.
    if (hook != nullptr) fill = (fill || hook->cutoff > 0.0f) && hook->weight != 0.0f;
    if (fill && !opening) {
        ensure_hm(s, frame);
        kvox_stream_harmonic_frame_weighted(s, frame);
    }
    // The next plan measures its gap from this frame's pulse shift.
    s->pulse_pos = plan.shift;

    // Once read-out reaches phase_mode_start, each feed moves 2N windowed pulse samples into the
    // harmonic ring.
    if (s->phase_mode_active == 1 && s->harmonic_offset + N >= s->phase_mode_start)
        transfer_pulses(s, s->phase_mode_start, 2 * N, false);
    // Closing moves the rest, from phase_mode_start to N samples back, with fades at both ends.
    if (closing) transfer_pulses(s, s->phase_mode_start, -N - s->phase_mode_start, true);
}

// Shapes the last two hops of noise to the PSD of the previous feed's noise model. The noise is
// windowed into the middle of an fft_size frame, and its power spectrum is normalised by the
// window energy and smoothed over 3 bins. Each bin is scaled by 10^(level / 20) / sqrt(measured
// power), with level read from the PSD on the bin grid. The spectrum is then mirrored for a real
// inverse, tapered over 16 samples at both ends, and added into the aperiodic ring one FFT length
// back.
void kvox_stream_noise_layer(kvox_stream* s) {
    const int32_t N = s->nhop;
    const int32_t L = s->fft_size;
    const int32_t half = L / 2;
    const float* w = s->window;
    float energy = 0.0f;
    for (int32_t i = 0; i < 2 * N; ++i) energy = energy + w[i] * w[i];
    float* re = s->noise_work;
    float* im = s->noise_work + L;
    float* work = s->noise_work + 2 * L;
    // The buffer is cleared even when an early return below follows; such a return adds no noise
    // for this feed.
    std::fill(s->noise_work, s->noise_work + 4 * L, 0.0f);
    if (s->last_nm == nullptr) return;
    const int32_t npsd =
        std::min(kvox_scalar_int(member(s->conf, kvox_conf_npsd)), s->last_nm->npsd);
    if (npsd < 1) return;
    const float* psd = s->last_nm->psd;
    // A PSD whose peak lies below -100 dB counts as silence.
    if (*std::max_element(psd, psd + npsd) < -100.0f) return;

    ring_gather(s->noise_ring, 0, 2 * N, re + half - N);
    for (int32_t i = 0; i < 2 * N; ++i) re[half - N + i] = re[half - N + i] * w[i];
    dsp_fft_split(re, nullptr, re, im, L, work, -1.0f);
    kvox_power_spectrum(re, im, L, energy, s->noise_spectrum);
    float_block smooth(dsp_moving_average(s->noise_spectrum, half + 1, 3.0f));
    float_block level(kvox_interp_to_grid(s->psd_freq, psd, npsd, half, s->fs * 0.5f));
    for (int32_t k = 0; k < half; ++k) {
        const float measured = smooth[k] * 44100.0f / s->fs;
        // A level of 0 dB over a measured power of 1 gives g close to 1; a level of 20 dB gives
        // about 10.
        const double g = std::exp(static_cast<double>(level[k]) * 2.3025851 / 20.0) /
                         std::sqrt(static_cast<double>(measured) + 1e-8);
        level[k] = static_cast<float>(g);
        re[k] = re[k] * level[k];
        im[k] = im[k] * level[k];
    }
    // The Nyquist bin copies its neighbour, and the bins above it are conjugate mirrors, so the
    // inverse transform is real.
    re[half] = re[half - 1];
    im[half] = im[half - 1];
    for (int32_t k = half + 1; k < L; ++k) {
        re[k] = re[L - k];
        im[k] = -im[L - k];
    }
    dsp_fft_split(re, im, re, nullptr, L, work, 1.0f);
    for (int32_t j = 0; j < 16; ++j) {
        const float t = static_cast<float>(j) / 16.0f;
        re[j] = re[j] * t;
        re[L - 1 - j] = re[L - 1 - j] * t;
    }
    ring_add(s->aperiodic_ring, -static_cast<int64_t>(L), re, L);
}

namespace {

float segment_ramp(int32_t j, int32_t c) {
    // Linear 64-sample ramps at both ends of a c-sample segment: j = 16 gives 0.25, and so does j
    // = c - 16. The end ramp is tested first, so in a segment shorter than 128 samples it takes
    // precedence.
    if (j > c - 64) return static_cast<float>(c - j) * 0.015625f;
    if (j < 64) return static_cast<float>(j) * 0.015625f;
    return 1.0f;
}

// Registers the previous feed's transient as a segment, resampled to fs and with the same gain.
void start_segment(kvox_stream* s, const kvox_trs* t) {
    int32_t nc = t->count;
    float_block resampled(dsp_resample(t->samples, t->count, s->fs / t->rate, &nc));
    kvox_trs* g = kvox_trs_new(resampled.get(), nc, s->fs);
    g->gain = t->gain;
    // u is the segment start in samples, moved fft_size / 2 samples later; -floor(-u) rounds it up
    // to a whole sample.
    const float u = (static_cast<float>(s->fft_size / 2) / s->fs + t->start) * s->fs;
    g->start =
        static_cast<float>(-std::floor(static_cast<double>(-u)) / static_cast<double>(s->fs));
    int32_t key = 0;
    while (key < s->segments->count && s->segments->members[key] != nullptr) ++key;
    kvox_container_set(s->segments, key, g, kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
    // A start before the current point gives a positive early, and playback begins that many
    // samples into the segment.
    const int32_t early = dsp_floor_i32(-g->start * s->fs);
    if (early > 0) g->flag = early;
}

} // namespace

void kvox_stream_output_stage(kvox_stream* s) {
    if (s->last_trs != nullptr) start_segment(s, s->last_trs);
    const int32_t M = s->nhop_next;
    if (M < 1) return;
    // These are the slots that kvox_stream_feed reads as aperiodic output when extra_delay is 0,
    // so segments are mixed in just before read-out.
    const int64_t first = -static_cast<int64_t>(s->fft_size);
    float_block x(dsp_alloc_array_zeroed<float>(M));
    for (int32_t i = 0; i < M; ++i) x[i] = at(s->aperiodic_ring, first + i);
    for (int32_t k = 0; k < s->segments->count; ++k) {
        auto* g = static_cast<kvox_trs*>(s->segments->members[k]);
        if (g == nullptr) continue;
        const int32_t p = g->flag;
        const int32_t c = g->count;
        for (int32_t i = 0; i < M && p + i < c; ++i) {
            if (p + i < 0) continue;
            const float f = g->gain * segment_ramp(p + i, c);
            const float part = g->samples[p + i] * f;
            // Crossfade: f = gain * ramp weighs the segment against the noise. With gain 1 at full
            // ramp, the segment replaces the noise outright.
            x[i] = static_cast<float>(static_cast<double>(x[i]) * (1.0 - static_cast<double>(f)) +
                                      static_cast<double>(part));
        }
        // flag is the segment's read position; a segment is removed once it has been played to its
        // end.
        g->flag = p + M;
        if (p + M >= c) kvox_container_remove(s->segments, k);
    }
    for (int32_t i = 0; i < M; ++i) at(s->aperiodic_ring, first + i) = x[i];
}

// ---- feed and reading ---------------------------------------------------------------

void kvox_stream_feed(kvox_stream* s, kvox_container* frame) {
    // The order matters. advance clears the newest slots and rebuilds the window before the layers
    // add into them. The noise layer and the output stage use the last_nm and last_trs stored by
    // the previous feed, so noise shaping and segments lag the frame by one feed.
    kvox_stream_advance(s);
    kvox_stream_harmonic_layer(s, frame);
    mix_noise_block(s, s->nhop);
    kvox_stream_noise_layer(s);
    kvox_stream_output_stage(s);

    const int32_t M = s->nhop_next;
    float_block aperiodic(dsp_alloc_array_zeroed<float>(M));
    float_block harmonic(dsp_alloc_array_zeroed<float>(M));
    // The read positions are fixed offsets behind the write position: the aperiodic ring one FFT
    // length back and the harmonic ring at harmonic_offset, both moved further back by
    // extra_delay.
    const int64_t a0 = -static_cast<int64_t>(s->fft_size) - s->extra_delay;
    const int64_t h0 = static_cast<int64_t>(s->harmonic_offset) - s->extra_delay;
    for (int32_t i = 0; i < M; ++i) {
        aperiodic[i] = at(s->aperiodic_ring, a0 + i);
        harmonic[i] = at(s->harmonic_ring, h0 + i);
    }

    // With defer_lock the mutex is taken only when locking is on.
    std::unique_lock<std::mutex> lock(s->mutex->m, std::defer_lock);
    if (s->locking != 0) {
        lock.lock();
        // Waits until the output rings have room for M more unread samples, releasing the lock
        // while sleeping so readers can drain them.
        while (s->harmonic_out->length - M < s->available) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
    } else if (s->available + M > s->harmonic_out->length) {
        // Nobody waits for the reader: drop the oldest unread samples
        // rather than let the write position overrun the read cursor.
        assert(!"synthesis stream overrun");
        // For example, with length 1000, available 900 and M 300, the 200 oldest samples are
        // dropped and counted.
        const int32_t drop = std::min(s->available, s->available + M - s->harmonic_out->length);
        s->available -= drop;
        s->overruns += drop;
    }
    ring_push(s->harmonic_out, harmonic.get(), M);
    ring_push(s->aperiodic_out, aperiodic.get(), M);
    s->available += M;
    if (lock.owns_lock()) lock.unlock();

    // Keeps copies of this frame's noise model and transient, so the next feed does not read the
    // frame itself.
    kvox_nm_free(s->last_nm);
    s->last_nm = nullptr;
    kvox_trs_free(s->last_trs);
    s->last_trs = nullptr;
    if (const auto* nm = static_cast<const kvox_nm*>(member(frame, kvox_frame_nm)))
        s->last_nm = kvox_nm_copy(nm);
    if (const auto* trs = static_cast<const kvox_trs*>(member(frame, kvox_frame_trs)))
        s->last_trs = kvox_trs_copy(trs);
    const auto* offsets = static_cast<const float*>(member(frame, kvox_frame_psd_offset));
    if (offsets != nullptr && s->last_nm != nullptr) {
        // Bins beyond a short offset array get no correction.
        const int32_t n = std::min(s->last_nm->npsd, kvox_array_length(offsets));
        for (int32_t i = 0; i < n; ++i)
            s->last_nm->psd[i] =
                static_cast<float>((static_cast<double>(offsets[i]) - 1.6286043021819259) +
                                   static_cast<double>(s->last_nm->psd[i]));
    }
}

namespace {

// Takes the oldest unread sample from both output rings, under the mutex when locking is on, and
// returns 0 when nothing is unread. The unique_lock releases on every return.
int32_t pop(kvox_stream* s, float* harmonic, float* aperiodic) {
    std::unique_lock<std::mutex> lock(s->mutex->m, std::defer_lock);
    if (s->locking != 0) lock.lock();
    if (s->available <= 0) return 0;
    *harmonic = at(s->harmonic_out, -static_cast<int64_t>(s->available));
    *aperiodic = at(s->aperiodic_out, -static_cast<int64_t>(s->available));
    s->available -= 1;
    return 1;
}

} // namespace

// Sums the harmonic and aperiodic parts into one sample. When the queue is empty it returns 0 and
// leaves out untouched.
int32_t kvox_stream_read_sample(kvox_stream* s, float* out) {
    float h;
    float a;
    if (!pop(s, &h, &a)) return 0;
    *out = h + a;
    return 1;
}

int32_t kvox_stream_read_marks(kvox_stream* s, float* harmonic, float* aperiodic) {
    float h;
    float a;
    if (!pop(s, &h, &a)) return 0;
    *harmonic = h;
    *aperiodic = a;
    return 1;
}

int32_t kvox_stream_available(const kvox_stream* s) {
    return s->available;
}

int32_t kvox_stream_delay(const kvox_stream* s) {
    // With nhop 220 and fft_size 1024, harmonic_offset is -952, so the delay is 732 plus
    // extra_delay.
    return -s->harmonic_offset - s->nhop + s->extra_delay;
}

void kvox_stream_set_locking(kvox_stream* s, int32_t on) {
    // With locking off, feed neither takes the mutex nor waits; on overrun it drops unread samples
    // instead.
    s->locking = on;
}

int64_t kvox_stream_overruns(const kvox_stream* s) {
    // The total number of samples dropped by feeds that ran with locking off.
    return s->overruns;
}
