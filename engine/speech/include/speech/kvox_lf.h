// The Liljencrants-Fant glottal source: Rd to timing parameters, the solved
// waveform constants, its closed-form spectrum and one sampled period, and
// the ratio form that pulse hooks see.
#pragma once

#include <cstdint>

// Timing of one pulse: te, tp and ta are fractions of the period T0.
struct kvox_lf_params {
    float T0; // s
    float te; // main excitation
    float tp; // flow peak
    float ta; // return-phase time constant
    float Ee; // excitation amplitude
};

// Every constant of one period of the flow derivative, for the period that
// is actually modelled (at least 1/800 s).
struct kvox_lf_shape {
    float T0; // s
    float Te; // s
    float Tp; // s
    float Ta; // s
    float wg; // pi / Tp, rad/s
    float sin_wgte;
    float cos_wgte;
    float epsilon;     // return-phase decay rate, 1/s
    float return_area; // A2, s
    float alpha;       // open-phase growth rate, 1/s
    float E0;          // open-phase amplitude
    float freq_scale;  // 1, or (1/T0)/800 when the period was raised
};

kvox_lf_params kvox_lf_from_rd(float Rd, float T0, float Ee);
kvox_lf_shape kvox_lf_solve(kvox_lf_params params);
// 1 - e^(-x (T0 - Te)) - Ta x on the shape's T0, Te and Ta.
float kvox_lf_return_residual(float x, kvox_lf_shape shape);

// Magnitudes of the flow-derivative spectrum at freq[0 .. n-1] Hz (and the
// phases when phase is not null). Never null; release with free.
float* kvox_lf_spectrum(kvox_lf_params params, const float* freq, int n, float* phase);
// One period sampled at fs Hz into n samples. Never null; release with free.
float* kvox_lf_pulse(kvox_lf_params params, int fs, int n);

// The form shown to pulse hooks.
struct kvox_lf_rparams {
    float ta_inv; // 1 / (ta T0), 1/s
    float rk;     // (te - tp) / tp
    float rg;     // 0.5 / tp
    float t0;     // s
    float ee;     // copied bit for bit
};

kvox_lf_rparams* kvox_lf_to_rparams(kvox_lf_rparams* out, kvox_lf_params params);
kvox_lf_params* kvox_lf_from_rparams(kvox_lf_params* out, kvox_lf_rparams rparams);
