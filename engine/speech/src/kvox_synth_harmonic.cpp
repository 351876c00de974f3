/*
 * Renders the voiced part of speech from per-frame f0 values and frame containers.
 * kvox_synth_harmonic picks one of two paths from options->source_filter: overlap-adding a
 * windowed harmonic model at each frame, or blending that model with glottal pulse trains. The
 * source-filter path carries state from frame to frame, so frames must be visited in order: the
 * last pulse time, a pulse counter clamped to 0..3 and a crossfade weight. It fills three n-sample
 * buffers (harmonic output, pulse output and per-sample weight) and merges them at the end. An
 * optional trace records each frame's decisions and the raw weight curve.
 */
#include "speech/kvox_synthesize.h"

#include "kvox_synthesize_internal.h"

#include "speech/kvox_harmonic.h"
#include "speech/kvox_lf.h"
#include "speech/kvox_pulse.h"
#include "speech/kvox_waveform.h"

#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"
#include "dsp/kvox_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Lets float_block release the arrays returned by the dsp and kvox calls below with std::free when
// their scope ends.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_pi = 3.141592653589793;
constexpr double k_two_pi = 6.283185307179586;
// Cap on harmonics rendered per frame; it is also the size of the phase scratch buffer, so
// add_model must never write more than this.
constexpr int32_t k_max_harmonics = 2048;
// Periods longer than this many samples would need an unbounded transform.
constexpr float k_longest_period = 1048576.0f;

// The frame's harmonic model, built from its source-filter members when
// it has none.
const kvox_hm* frame_model(kvox_container* frame, const kvox_container* conf) {
    // With no conf a frame lacking a stored model yields null, and every caller then skips that
    // frame.
    auto* hm = static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
    if (hm == nullptr && conf != nullptr) {
        kvox_frame_to_harmonic(frame, conf);
        hm = static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
    }
    return hm;
}

// Renders the model with its phases moved from the exact frame time
// (float) j * h to the centre sample, windowed, added around centre.
void add_model(const kvox_stream_options* options, const kvox_hm* hm, float f0, float exact,
               int32_t centre, float rate, const float* window, int32_t L, float* buffer,
               float* out, int32_t n) {
    // K is capped so the phase rewrite stays inside the k_max_harmonics scratch buffer; a model
    // with no harmonics adds nothing.
    const int32_t K = std::min(hm->count, k_max_harmonics);
    if (K <= 0) return;
    // delta is the fundamental's phase advance over the offset, since d*pi/rate*f0 equals
    // 2*pi*f0*(exact-centre)/rate. For exact 100.4, centre 100, f0 200 and rate 16000, delta =
    // 0.01*pi ≈ 0.031 rad, and harmonic i+1 is shifted by (i+1)*delta.
    const float d = (exact - static_cast<float>(centre)) * 2.0f;
    const float delta = static_cast<float>(
        static_cast<double>(f0) * (static_cast<double>(d) * k_pi / static_cast<double>(rate)));
    for (int32_t i = 0; i < K; ++i)
        buffer[i] = static_cast<float>(static_cast<double>(hm->phases[i]) -
                                       (static_cast<double>(i) + 1.0) * static_cast<double>(delta));
    // The waveform is L samples long at the normalized frequency f0/rate and is freed when the
    // call returns.
    float_block seg(kvox_harmonic_waveform(options, hm->amplitudes, buffer, K, f0 / rate, L));
    // The segment starts L/2 before centre; positions are 64-bit and samples outside [0, n) are
    // dropped, so frames near either end add only their overlap.
    const int64_t first = static_cast<int64_t>(centre) - L / 2;
    for (int32_t k = 0; k < L; ++k) {
        const int64_t p = first + k;
        if (p >= 0 && p < n) out[p] += seg[k] * window[k];
    }
}

// Returns twice the rounded hop, or 0 when the hop rounds to zero or less or to 2^29 or more,
// which keeps 2r within int32; callers treat any length under 2 as nothing to render. Example: hop
// 80.4 gives 160.
int32_t window_length(float hop) {
    const int32_t r = dsp_round_i32(static_cast<double>(hop));
    return r > 0 && r < (1 << 29) ? 2 * r : 0;
}

// Plain harmonic path: each frame's model is centred on its exact time j*h and summed through
// add_model; the zeroed n-sample output is returned even when nothing can be rendered.
float* harmonic_model_path(const kvox_stream_options* options, kvox_frameset* set, const float* f0,
                           int32_t nfrm, float thop, float rate, int32_t n) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    const float h = thop * rate;
    const int32_t L = window_length(h);
    if (L < 2 || nfrm <= 0 || f0 == nullptr || set == nullptr || set->frames == nullptr) return out;
    float_block window(dsp_window("hanning", L, 3));
    float_block buffer(dsp_alloc_array_zeroed<float>(k_max_harmonics));
    for (int32_t j = 0; j < nfrm; ++j) {
        const float f = f0[j];
        // Here only a zero or non-finite f0 marks a frame unvoiced.
        if (f == 0.0f || !std::isfinite(f)) continue;
        kvox_container* frame = set->frames[j];
        if (frame == nullptr) continue;
        const kvox_hm* hm = frame_model(frame, set->conf);
        if (hm == nullptr) continue;
        // c keeps the fractional frame time so add_model can shift the phases from c to the
        // rounded sample C.
        const float c = static_cast<float>(j) * h;
        const int32_t C = dsp_round_i32(c);
        add_model(options, hm, f, c, C, rate, window.get(), L, buffer.get(), out, n);
    }
    return out;
}

} // namespace

// Source-filter path: each usable frame aligns a pulse time to the fundamental's phase, renders
// the pulses since the previous one while the pulse state is active, ramps the crossfade weight
// and adds the harmonic model; the result is hm_out*(1-weight)+pulse_out*weight.
float* kvox_synth_harmonic_source_filter(const kvox_stream_options* options, kvox_frameset* set,
                                         const float* f0, int32_t nfrm, float thop, float rate,
                                         int32_t n, kvox_synth_trace* trace,
                                         kvox_pulse_renderer render) {
    // A null renderer falls back to the standard pulse-train synthesizer.
    if (render == nullptr) render = kvox_pulse_train_synthesize;
    float_block hm_out(dsp_alloc_array_zeroed<float>(n));
    float_block pulse_out(dsp_alloc_array_zeroed<float>(n));
    // weight holds the per-sample crossfade and becomes the returned output buffer after the final
    // blend.
    float_block weight(dsp_alloc_array_zeroed<float>(n));
    const float hop = thop * rate;
    const int32_t L = window_length(hop);
    if (trace != nullptr) trace->frames.clear();
    if (L >= 2 && nfrm > 0 && f0 != nullptr && set != nullptr && set->frames != nullptr) {
        float_block window(dsp_window("hanning", L, 3));
        float_block buffer(dsp_alloc_array_zeroed<float>(k_max_harmonics));
        const void* fnyq_box = kvox_container_get(set->conf, kvox_conf_fnyq);
        const void* lip_box = kvox_container_get(set->conf, kvox_conf_lipradius);
        // State carried between frames: time of the last pulse, first sample not yet given a
        // weight, current crossfade value and a pulse counter kept in 0..3.
        float prev_pulse = 0.0f;
        int32_t last_pos = 0;
        float mix = 0.0f;
        int32_t pulse_count = 0;

        for (int32_t i = 0; i < nfrm; ++i) {
            const float f = f0[i];
            // Unvoiced, or no period the LF model and the transform sizes can take.
            if (!(f > 0.0f) || !std::isfinite(f) || !(rate / f <= k_longest_period)) continue;
            kvox_container* frame = set->frames[i];
            if (frame == nullptr) continue;
            const float exact = static_cast<float>(i) * hop;
            // pos is the truncated frame time; it ends this frame's weight ramp and is the centre
            // sample for the harmonic model.
            const int32_t pos = dsp_trunc_i32(exact);
            if (pos < 0) continue; // beyond the int range
            const auto* vsphse =
                static_cast<const float*>(kvox_container_get(frame, kvox_frame_vsphse));
            const auto* vtmagn =
                static_cast<const float*>(kvox_container_get(frame, kvox_frame_vtmagn));
            const void* rd_box = kvox_container_get(frame, kvox_frame_rd);
            if (vsphse == nullptr || vtmagn == nullptr || rd_box == nullptr) continue;
            const bool pulse_mode = kvox_frame_pulse_mode(frame) != 0;
            const kvox_pulse_control* shaper = kvox_frame_pulse_control(frame);
            const int32_t nvt = kvox_array_length(vtmagn);
            const float T0 = rate / f;
            // The LF glottal model comes from the frame's rd value with a period of 1/f seconds.
            const kvox_lf_params lf = kvox_lf_from_rd(kvox_scalar_float(rd_box), 1.0f / f, 1.0f);

            float phs = 0.0f;
            // Only the phase of the LF spectrum at f is kept and the returned array is freed at
            // once; phi is that phase minus pi/2.
            std::free(kvox_lf_spectrum(lf, &f, 1, &phs));
            double phi = static_cast<float>(static_cast<double>(phs) - k_pi / 2.0);
            // The fundamental's phase lies one pulse offset after the LF
            // model's own; an empty vsphse aligns on the model.
            const double v0 = kvox_array_length(vsphse) > 0 ? vsphse[0] : phi;
            // p is the fundamental's phase wrapped into [-pi, pi]; if p exceeds phi, phi is raised
            // by whole turns until it lies above p, so delta always lands in [0, 2*pi).
            const double p = v0 - k_two_pi * std::round(v0 / k_two_pi);
            if (p > phi) phi += k_two_pi * std::trunc((p - phi) / k_two_pi + 1.0);
            const double dd = std::fmod(phi - p + k_pi, k_two_pi) - k_pi;
            // delta is how far into a period the pulse falls after the frame time: delta pi/2 with
            // T0 of 80 samples puts c at exact + 20.
            const float delta = static_cast<float>(dd < 0.0 ? dd + k_two_pi : dd);
            // From the exact frame time, not the truncated sample.
            const float c = exact + T0 * delta / static_cast<float>(k_two_pi);

            // The gap since the last pulse is capped at twice the longer of period and hop; a
            // longer gap, as on the first voiced frame or after unvoiced ones, moves prev_pulse
            // forward. Example: c 5000, T0 80, hop 80 give maxgap 160, prev_pulse 4840 and gap
            // 160.
            const float maxgap = static_cast<float>(dsp_trunc_i32(2.0f * std::max(T0, hop)));
            float gap = c - prev_pulse;
            if (gap > maxgap) {
                prev_pulse = c - maxgap;
                gap = c - prev_pulse;
            }
            // The gap is split into a whole number of equal spacings: gap 160 over T0 80 gives 2
            // pulses with Tp 80.
            const int32_t npulse = dsp_round_i32(gap / T0);
            const float Tp = gap / static_cast<float>(npulse);

            kvox_synth_trace_frame record{};
            record.index = i;
            record.c = c;
            record.gap = gap;
            record.npulse = npulse;
            const bool can_render = fnyq_box != nullptr && lip_box != nullptr;
            // Pulses are rendered in pulse mode and, after it ends, while the counter stays above
            // zero, so the pulse train tails off over later frames; the renderer needs both conf
            // scalars.
            if ((pulse_mode || pulse_count > 0) && npulse > 0 && can_render) {
                // nfft is the next power of two covering two spacings and the vocal-tract
                // magnitude length: Tp 80 and nvt 257 give 512.
                const int32_t nfft =
                    dsp_trunc_i32(std::pow(2.0, std::ceil(std::log2(static_cast<double>(std::max(
                                                    2.0f * Tp, static_cast<float>(nvt)))))));
                std::vector<kvox_lf_params> pulses(static_cast<size_t>(npulse), lf);
                std::vector<float> times(static_cast<size_t>(npulse));
                for (int32_t j = 0; j < npulse; ++j) {
                    // Each pulse starts as the frame's LF model; a shaper callback may rewrite its
                    // R-parameters and return a time offset in seconds, scaled to samples below.
                    float offset = 0.0f;
                    if (shaper != nullptr && shaper->callback != nullptr) {
                        kvox_lf_rparams r{};
                        kvox_lf_to_rparams(&r, lf);
                        shaper->callback(&r, &offset, shaper->user_data, frame);
                        kvox_lf_from_rparams(&pulses[j], r);
                    }
                    // Pulse j sits j spacings after the previous pulse, so the last falls at c -
                    // Tp and c itself is left for the next frame.
                    times[j] = ((static_cast<float>(j) * Tp) + prev_pulse) + offset * rate;
                }
                if (trace != nullptr) record.times = times;
                // Times are made relative to the first pulse's whole sample so the renderer works
                // on a local axis; t0 places the result back.
                const int32_t t0 = dsp_trunc_i32(times[0]);
                for (float& t : times) t -= static_cast<float>(t0);
                float_block seg(render(frame, pulses.data(), times.data(), npulse,
                                       dsp_trunc_i32(Tp), nfft, kvox_scalar_float(fnyq_box),
                                       kvox_scalar_float(lip_box), rate));
                for (int32_t k = 0; k < nfft; ++k) {
                    // Rendered sample k lands at output time t0 + k - Tp.
                    const float at = static_cast<float>(static_cast<int64_t>(t0) + k) - Tp;
                    // Truncation toward zero: (-1, 0) still lands on sample 0.
                    if (!(at > -1.0f && at < static_cast<float>(n))) continue;
                    const int32_t idx = dsp_trunc_i32(at);
                    if (idx >= 0 && idx < n) pulse_out[idx] += seg[k];
                }
                // The counter grows by the pulses rendered in pulse mode and shrinks by them
                // otherwise, clamped to 0..3; reaching 3 lets the weight rise, and reaching 0
                // outside pulse mode lets it fall.
                const int64_t next =
                    static_cast<int64_t>(pulse_count) + (pulse_mode ? npulse : -npulse);
                pulse_count = static_cast<int32_t>(std::clamp<int64_t>(next, 0, 3));
                record.rendered = true;
            }

            prev_pulse = c;
            // The weight moves one step per sample, so a full ramp takes min(Tp, hop) samples.
            const float step = 1.0f / std::fmin(Tp, hop);
            // hold keeps the weight steady while the counter is between its ends.
            kvox_synth_direction direction = kvox_synth_direction::hold;
            if (!pulse_mode && pulse_count == 0) direction = kvox_synth_direction::fall;
            if (pulse_mode && pulse_count == 3) direction = kvox_synth_direction::rise;
            bool risen = false;
            // Samples from last_pos up to pos get the running weight; mix stops changing once it
            // reaches or passes 0 or 1 and is not clamped.
            for (int32_t j = last_pos; j < pos; ++j) {
                // Past the output only the running weight matters; stop once
                // it can no longer change.
                if (j >= n && (direction == kvox_synth_direction::hold ||
                               (direction == kvox_synth_direction::rise && !(mix < 1.0f)) ||
                               (direction == kvox_synth_direction::fall && !(mix > 0.0f))))
                    break;
                if (direction == kvox_synth_direction::fall) {
                    if (mix > 0.0f) mix -= step;
                } else if (direction == kvox_synth_direction::rise) {
                    if (mix < 1.0f) {
                        mix += step;
                        risen = true;
                    }
                }
                if (j < n) weight[j] = mix;
            }
            last_pos = pos;

            // The harmonic model is skipped only when the weight is set to rise but did not move
            // on this frame because it had already reached 1.
            const bool render_model = !(direction == kvox_synth_direction::rise && !risen);
            if (render_model) {
                // Here the centre is the truncated pos, while the exact time still drives the
                // phase shift.
                if (const kvox_hm* hm = frame_model(frame, set->conf))
                    add_model(options, hm, f, exact, pos, rate, window.get(), L, buffer.get(),
                              hm_out.get(), n);
            }
            if (trace != nullptr) {
                record.pulse_count = pulse_count;
                record.direction = direction;
                record.step = step;
                record.mix = mix;
                record.harmonic_rendered = render_model;
                trace->frames.push_back(std::move(record));
            }
        }
    }
    // The trace gets the raw weight before the blend overwrites it.
    if (trace != nullptr) trace->weight.assign(weight.get(), weight.get() + std::max(n, 0));
    // Blend in double, hm_out*(1 - w) + pulse_out*w, written into the weight buffer in place.
    for (int32_t j = 0; j < n; ++j)
        weight[j] = static_cast<float>(static_cast<double>(hm_out[j]) *
                                           (1.0 - static_cast<double>(weight[j])) +
                                       static_cast<double>(pulse_out[j] * weight[j]));
    return weight.release();
}

float* kvox_synth_harmonic(const kvox_stream_options* options, kvox_frameset* frameset,
                           const float* f0, int32_t nfrm, float thop, float rate, int32_t n) {
    // A null options or a source_filter of 0 selects the plain path; otherwise the source-filter
    // path runs with the default renderer and no trace.
    if (options == nullptr || options->source_filter == 0)
        return harmonic_model_path(options, frameset, f0, nfrm, thop, rate, n);
    return kvox_synth_harmonic_source_filter(options, frameset, f0, nfrm, thop, rate, n, nullptr,
                                             nullptr);
}
