/*
 * Renders a frameset into audio. renderable first checks every input the stages read, before
 * anything is allocated. kvox_synthesize then gathers the f0 of each frame, sizes the output at
 * one hop times nfrm + 1 samples, and runs the harmonic, excitation and noise stages in that
 * order. The excitation buffer feeds only the noise stage and is freed as soon as that stage
 * returns. Stored transient segments are then blended into the noise track, and the final samples
 * are the sum of the harmonic and noise tracks, all three owned by the returned output.
 */
#include "speech/kvox_synthesize.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
struct output_deleter {
    void operator()(kvox_output* o) const { kvox_output_free(o); }
};

// Length in samples of each cross-fade ramp; the factor 0.015625 in segment_weight is 1 / 64, so a
// ramp reaches full weight after k_fade samples.
constexpr int32_t k_fade = 64;

bool finite_positive(float v) {
    return v > 0.0f && std::isfinite(v);
}

// Everything the stages rely on, checked before anything is allocated.
bool renderable(const kvox_stream_options* options, const kvox_frameset* set) {
    if (options == nullptr || set == nullptr || set->conf == nullptr) return false;
    const kvox_container* conf = set->conf;
    for (int32_t key : {kvox_conf_nfrm, kvox_conf_thop, kvox_conf_npsd, kvox_conf_fnyq,
                        kvox_conf_nchannel, kvox_conf_chanfreq})
        if (kvox_container_get(conf, key) == nullptr) return false;
    const int32_t nfrm = kvox_scalar_int(kvox_container_get(conf, kvox_conf_nfrm));
    const float thop = kvox_scalar_float(kvox_container_get(conf, kvox_conf_thop));
    const float rate = options->rate;
    if (nfrm < 0 || (nfrm > 0 && set->frames == nullptr)) return false;
    if (!finite_positive(thop) || !finite_positive(rate)) return false;
    // A two-hop window of fewer than 3 samples has no energy to divide by.
    if (dsp_round_i32((2.0f * thop) * rate) < 3) return false;
    const int32_t npsd = kvox_scalar_int(kvox_container_get(conf, kvox_conf_npsd));
    const int32_t nchannel = kvox_scalar_int(kvox_container_get(conf, kvox_conf_nchannel));
    const auto* edges = static_cast<const float*>(kvox_container_get(conf, kvox_conf_chanfreq));
    // The channel edge array must hold at least nchannel - 1 values, and the spectrum needs at
    // least two points.
    if (npsd < 2 || kvox_array_length(edges) < nchannel - 1) return false;
    if (options->source_filter != 0 && kvox_container_get(conf, kvox_conf_lipradius) == nullptr)
        return false;
    // Output length in float before any rounding. For example, thop 0.005 s at 16000 Hz with 99
    // frames gives 80 * 100 = 8000 samples. The negated comparison below also rejects NaN, which
    // keeps the later int32 rounding in range.
    const float length = (thop * rate) * static_cast<float>(nfrm + 1);
    if (!(length < 2147483647.0f)) return false;
    for (int32_t i = 0; i < nfrm; ++i) {
        const kvox_container* frame = set->frames[i];
        if (frame == nullptr) return false;
        // Each frame must carry at least one of the two layers, and its nm sizes must cover the
        // configured npsd and channel count so the stages can index them.
        if (!kvox_frame_has_layer0(frame) && !kvox_frame_has_layer1(frame)) return false;
        const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
        if (nm->npsd < npsd || nm->nchannel < nchannel) return false;
    }
    return true;
}

// Cross-fade weight of sample j of an m-sample segment; the fade-out first.
float segment_weight(int32_t j, int32_t m) {
    // The fade-out is tested first, so in a segment shorter than 128 samples the tail ramp wins
    // where both ramps overlap. For example, m = 100 and j = 50 give (100 - 50) / 64 = 0.78 rather
    // than 50 / 64.
    if (j > m - k_fade) return static_cast<float>(m - j) * 0.015625f;
    if (j < k_fade) return static_cast<float>(j) * 0.015625f;
    return 1.0f;
}

// Lays each frame's stored transient segment into the noise track. The segment is resampled from
// its own rate to the output rate and placed at the frame's hop position plus its start offset. It
// is then mixed as r * a + (1 - a) * noise, where a is the fade weight times the segment gain.
// Frames without a usable segment are skipped, and samples that fall outside 0 .. n - 1 are
// dropped.
void overlay_segments(const kvox_frameset* set, int32_t nfrm, float hop, float rate, float* noise,
                      int32_t n) {
    for (int32_t i = 0; i < nfrm; ++i) {
        const auto* trs =
            static_cast<const kvox_trs*>(kvox_container_get(set->frames[i], kvox_frame_trs));
        if (trs == nullptr || trs->samples == nullptr || trs->count <= 0) continue;
        if (!finite_positive(trs->rate) || !std::isfinite(trs->start)) continue;
        const float ratio = rate / trs->rate;
        // A segment longer than the utterance cannot be laid anyway.
        const int32_t expected = dsp_resample_count(trs->count, ratio);
        if (expected < 0 || expected > n) continue;
        const int64_t pos = dsp_round_i32(static_cast<float>(i) * hop);
        const int64_t off = dsp_round_i32(trs->start * rate);
        int m = 0;
        float_block r(dsp_resample(trs->samples, trs->count, ratio, &m));
        for (int32_t j = 0; j < m; ++j) {
            const int64_t idx = pos + off + j;
            if (idx < 0 || idx >= n) continue;
            const float a = segment_weight(j, m) * trs->gain;
            // The blend runs in double. With full weight and gain 1, the segment replaces the
            // noise sample outright.
            noise[idx] = static_cast<float>(static_cast<double>(r[j] * a) +
                                            (1.0 - static_cast<double>(a)) *
                                                static_cast<double>(noise[idx]));
        }
    }
}

} // namespace

// Returns null when renderable rejects the inputs; otherwise the caller owns the result and
// releases it with kvox_output_free.
kvox_output* kvox_synthesize(const kvox_stream_options* options, kvox_frameset* frameset) {
    if (!renderable(options, frameset)) return nullptr;
    const kvox_container* conf = frameset->conf;
    const int32_t nfrm = kvox_scalar_int(kvox_container_get(conf, kvox_conf_nfrm));
    const float thop = kvox_scalar_float(kvox_container_get(conf, kvox_conf_thop));
    const float rate = options->rate;

    // Frames without an f0 entry keep the 0 from the zeroed allocation.
    float_block f0(dsp_alloc_array_zeroed<float>(nfrm));
    for (int32_t i = 0; i < nfrm; ++i)
        if (const void* box = kvox_container_get(frameset->frames[i], kvox_frame_f0))
            f0[i] = kvox_scalar_float(box);
    const float hop = thop * rate;
    // One hop more than the frame count, matching the length that renderable bounded.
    const int32_t n = dsp_round_i32(hop * static_cast<float>(nfrm + 1));

    // Held by output_deleter so the buffers already attached are freed if the function leaves
    // early; the zeroed struct starts with null buffers.
    std::unique_ptr<kvox_output, output_deleter> out(
        static_cast<kvox_output*>(dsp_alloc_zeroed(1, sizeof(kvox_output))));
    out->length = n;
    out->sample_rate = rate;
    out->harmonic = kvox_synth_harmonic(options, frameset, f0.get(), nfrm, thop, rate, n);
    {
        float_block excitation(
            kvox_synth_excitation(options, frameset, f0.get(), nfrm, thop, rate, n));
        out->noise = kvox_synth_noise(frameset, nfrm, thop, rate, excitation.get(), n);
    }
    // Runs after the noise stage so the segments are blended over synthesized noise, and before
    // the sum so they reach the final samples.
    overlay_segments(frameset, nfrm, hop, rate, out->noise, n);
    out->samples = dsp_alloc_array_zeroed<float>(n);
    for (int32_t k = 0; k < n; ++k) out->samples[k] = out->harmonic[k] + out->noise[k];
    return out.release();
}

// Accepts null; frees each buffer, then the struct itself.
void kvox_output_free(kvox_output* output) {
    if (output == nullptr) return;
    std::free(output->samples);
    std::free(output->harmonic);
    std::free(output->noise);
    std::free(output);
}
