// Small analysis helpers: instantaneous frequency, peak search, parabolic
// refinement and the random-walk Kalman filter and smoother.
#pragma once

struct dsp_ifreq_kernel {
    float freq;      // centre frequency, cycles per sample
    int length;      // N samples
    float* win_cos;  // w cos(phi)
    float* win_sin;  // w sin(phi)
    float* dwin_cos; // derivative of w e^(j phi) along the sample index, real part
    float* dwin_sin; // and imaginary part
};

// N = trunc(4 / width) samples of a four-term cosine window modulated to freq.
dsp_ifreq_kernel* dsp_ifreq_kernel_new(float freq, float width);
void dsp_ifreq_kernel_free(dsp_ifreq_kernel* kernel);
// Frequency at sample len / 2 of x, cycles per sample; 0 when len < N or the
// segment carries no energy in the kernel's band.
float dsp_ifreq_estimate(const dsp_ifreq_kernel* kernel, const float* x, int len);

// Strongest strict local maximum of sign * x in first .. last that exceeds
// sign * x[first]; reads x[first - 1] .. x[last + 1]. Returns first if none.
int dsp_find_peak(const float* x, int first, int last, int sign);
// Index of the largest sign * x in first .. last, lowest index on ties.
int dsp_argmax(const float* x, int first, int last, int sign);

// Parabola through x[i - 1], x[i], x[i + 1]: *pos receives the vertex index,
// the result its value, capped at x[i] + 0.2.
float dsp_parabolic_peak(const float* x, int i, float* pos);

// Forward filter of a random-walk state: returns n filtered states, fills p
// with the posterior variances and, when loglik is not null, stores the
// Gaussian log-likelihood of the observations.
float* dsp_kalman_filter(const float* y, const float* q, const float* r, int n, float x0, float* p,
                         float* loglik);
// Backward smoothing pass over the filter's states; n <= 0 gives an empty array.
float* dsp_kalman_smooth(const float* xf, const float* p, const float* q, int n);
