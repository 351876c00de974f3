/*
 * Synthesises one frame's pulse train in the frequency domain and returns n time samples. Harmonic
 * amplitudes are read from the vtmagn dB envelope at multiples of f0 and turned into minimum
 * phases. Each pulse's spectrum is summed into one bin array. Lip radiation, the envelope gain and
 * an optional low-frequency tilt follow, then a Hermitian completion, an inverse transform and
 * edge fades. The tilt comes from a pulse-control record the frame holds in its synth hook slot,
 * stored as a copy with free and copy callbacks. Readers accept it only when that slot's destroy
 * callback matches.
 */
#include "speech/kvox_pulse.h"

#include "speech/kvox_fast.h"
#include "speech/kvox_lip.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"
#include "dsp/kvox_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

bool power_of_two(int32_t n) {
    // Requiring n ≥ 2 keeps index h − 1 valid in the completion.
    return n >= 2 && (n & (n - 1)) == 0;
}

// dB to natural-log amplitude.
float db_to_log_amplitude(float db) {
    // 2.3025851 is ln 10, so the exponential of the result is 10^(db/20).
    return static_cast<float>(static_cast<double>(db) * 2.3025851 / 20.0);
}

} // namespace

void kvox_pulse_control_free(void* record) {
    std::free(record);
}

void* kvox_pulse_control_copy(const void* record) {
    auto* copy = static_cast<kvox_pulse_control*>(dsp_alloc(sizeof(kvox_pulse_control)));
    std::memcpy(copy, record, sizeof(kvox_pulse_control));
    return copy;
}

kvox_pulse_control* kvox_frame_set_pulse_control(kvox_container* frame,
                                                 const kvox_pulse_control* record) {
    auto* copy = static_cast<kvox_pulse_control*>(kvox_pulse_control_copy(record));
    // From here the frame holds the copy, so the caller's record can be discarded.
    kvox_container_set(frame, kvox_frame_synth_hook, copy, kvox_pulse_control_free,
                       kvox_pulse_control_copy);
    return copy;
}

const kvox_pulse_control* kvox_frame_pulse_control(const kvox_container* frame) {
    void* member = kvox_container_get(frame, kvox_frame_synth_hook);
    // The slot's destroy callback tells what the member is: only records
    // stored above are read as a pulse-control record.
    if (member == nullptr || frame->destructors[kvox_frame_synth_hook] != kvox_pulse_control_free)
        return nullptr;
    return static_cast<const kvox_pulse_control*>(member);
}

int kvox_frame_pulse_mode(const kvox_container* frame) {
    const void* box = kvox_container_get(frame, kvox_frame_synth_switch);
    return box != nullptr && frame->destructors[kvox_frame_synth_switch] == kvox_scalar_free &&
           kvox_scalar_int(box) == 1;
}

float* kvox_pulse_train_synthesize(const kvox_container* frame, const kvox_lf_params* pulses,
                                   const float* positions, int32_t count, int32_t lead, int32_t n,
                                   float fnyq, float lip_radius_cm, float sample_rate) {
    float_block out(dsp_alloc_array_zeroed<float>(n));
    const void* f0_box = kvox_container_get(frame, kvox_frame_f0);
    const auto* vt = static_cast<const float*>(kvox_container_get(frame, kvox_frame_vtmagn));
    const auto* vs = static_cast<const float*>(kvox_container_get(frame, kvox_frame_vsphse));
    // Any failed precondition returns n zero samples.
    if (count <= 0 || !power_of_two(n) || f0_box == nullptr || vt == nullptr || vs == nullptr ||
        kvox_container_get(frame, kvox_frame_rd) == nullptr)
        return out.release();
    const float f0 = kvox_scalar_float(f0_box);
    const int32_t m = kvox_array_length(vt);
    const int32_t P = kvox_array_length(vs);
    if (!(f0 > 0.0f) || !std::isfinite(f0) || m < 2 || P < 1) return out.release();

    const int32_t h = n / 2;
    const int32_t K = h + 1;
    const float df = sample_rate / static_cast<float>(n);

    // One block: FFT work area, bin frequencies, real and imaginary parts.
    float_block work(dsp_alloc_array_zeroed<float>(5 * n));
    float* fft_work = work.get();
    float* binf = work.get() + 2 * n;
    float* re = work.get() + 3 * n;
    float* im = work.get() + 4 * n;
    for (int32_t k = 0; k <= h; ++k)
        binf[k] = (static_cast<float>(k) * sample_rate) / static_cast<float>(n);

    float_block grid(dsp_alloc_array<float>(m));
    // The m envelope points are spread evenly from 0 to fnyq.
    for (int32_t i = 0; i < m; ++i)
        grid[i] = (static_cast<float>(i) * fnyq) / static_cast<float>(m - 1);

    float_block phi;
    {
        float_block hf(dsp_alloc_array<float>(P + 1));
        for (int32_t i = 0; i <= P; ++i) hf[i] = static_cast<float>(i) * f0;
        float_block amp(dsp_interp_linear(grid.get(), vt, m, hf.get() + 1, P));
        for (int32_t j = 0; j < P; ++j)
            amp[j] = static_cast<float>(std::exp(static_cast<double>(amp[j]) * 2.3025851 / 20.0));
        phi.reset(kvox_harmonic_min_phase(amp.get(), P));
    }

    const float lead_f = static_cast<float>(lead);
    for (int32_t i = 0; i < count; ++i)
        kvox_pulse_spectrum_add(frame, n, phi.get(), pulses[i], -positions[i] - lead_f, fnyq, P,
                                binf, re, im);
    phi.reset();

    // Bin k takes the radiation of (k + 1) df: the harmonic grid counts from
    // its first harmonic.
    kvox_lip_radiation_complex(lip_radius_cm, df, K, re, im, 0);

    float_block gain(dsp_interp_linear(grid.get(), vt, m, binf, K));
    for (int32_t k = 0; k < K; ++k) gain[k] = db_to_log_amplitude(gain[k]);
    const kvox_pulse_control* hook = kvox_frame_pulse_control(frame);
    if (hook != nullptr && hook->cutoff > 0.0f) {
        // Only bins up to the cut-off are tilted, and because bin frequencies rise, the loop stops
        // at the first bin above it. slope·ln 2·log2(f/cutoff) equals slope·ln(f/cutoff): slope 1,
        // cutoff 1000 Hz and a bin at 500 Hz give −0.693, which lowers the log gain by about
        // 0.115.
        for (int32_t k = 0; k < K && binf[k] <= hook->cutoff; ++k) {
            const float octaves =
                (hook->slope * 0.6931472f) * dsp_fast_log2(binf[k] / hook->cutoff);
            gain[k] = static_cast<float>(static_cast<double>(gain[k]) +
                                         0.1661 * static_cast<double>(octaves));
        }
    }
    for (int32_t k = 0; k < K; ++k) {
        // The gain is held as a natural-log amplitude and is exponentiated only here.
        const float g = fast_exp(gain[k]);
        re[k] = re[k] * g;
        im[k] = im[k] * g;
    }

    // Hermitian completion; the top bin is replaced by its neighbour.
    re[h] = re[h - 1];
    im[h] = im[h - 1];
    // The mirrored bins are the conjugates of bins 1 .. h − 1, so the inverse transform comes out
    // real.
    for (int32_t j = K; j < n; ++j) {
        re[j] = re[n - j];
        im[j] = -im[n - j];
    }
    // The real part of the transform is written over re and then copied out.
    dsp_fft_split(re, im, re, nullptr, n, fft_work, 1.0f);
    std::memcpy(out.get(), re, static_cast<size_t>(n) * sizeof(float));

    // A lead of 0 or less makes fade_in at most 0 and skips the fade-in; otherwise the ramp starts
    // at 0 on sample 0.
    const int32_t fade_in = std::min({lead, 256, n});
    for (int32_t j = 0; j < fade_in; ++j)
        out[j] = out[j] * (static_cast<float>(j) / static_cast<float>(fade_in));
    // The last sample keeps 1/f of its value, not 0.
    const int32_t fade_out = std::min(n, 256);
    for (int32_t j = 0; j < fade_out; ++j)
        out[n - fade_out + j] = out[n - fade_out + j] *
                                (static_cast<float>(fade_out - j) / static_cast<float>(fade_out));
    return out.release();
}
