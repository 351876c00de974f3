// Work arrays and stages of the harmonic analysis engine, open to the tests.
#pragma once

#include "speech/kvox_harmonic_engine.h"

#include "kvox_owned_block.h"

#include <cstdint>

using kvox_float_block = kvox_owned<float>;
using kvox_int_block = kvox_owned<int32_t>;

// A table of nfrm rows, each its own zeroed block of ncols floats. Rows are
// made in ascending order after the row table and released in the same order
// before it; a failed allocation releases what was made.
class kvox_frame_matrix {
public:
    kvox_frame_matrix() = default;
    kvox_frame_matrix(int32_t nfrm, int32_t ncols);
    ~kvox_frame_matrix() { release(); }
    kvox_frame_matrix(const kvox_frame_matrix&) = delete;
    kvox_frame_matrix& operator=(const kvox_frame_matrix&) = delete;
    kvox_frame_matrix(kvox_frame_matrix&& o) noexcept : table_(o.table_), nfrm_(o.nfrm_) {
        o.table_ = nullptr;
        o.nfrm_ = 0;
    }
    kvox_frame_matrix& operator=(kvox_frame_matrix&& o) noexcept;

    float* const* rows() const { return table_; }
    float* operator[](int32_t i) const { return table_[i]; }
    bool exists() const { return table_ != nullptr; }
    void release();

private:
    float** table_ = nullptr;
    int32_t nfrm_ = 0;
};

enum class kvox_turn { backward, forward };

// Every array of one engine call, created in the engine's order as its stages
// run; release() frees them in the release order, and the destructor does the
// same for whatever exists, so an exception leaks nothing. The residual is
// handed to the caller with take_residual().
struct kvox_harmonic_work {
    int32_t nfrm = 0;
    int32_t nhar_max = 0;
    int32_t interharmonic = 0;
    int32_t halfwidth = 1;
    int32_t span_samples = 0;
    int32_t noise_measurements = 0; // band-power calls so far, for the tests

    kvox_float_block f0_norm; // interpolated contour, cycles per sample
    kvox_float_block f0_raw;  // 0 at unvoiced frames
    kvox_float_block residual;
    kvox_frame_matrix noise_gain;
    kvox_frame_matrix obs_re, obs_im;
    kvox_float_block noise_scale;
    kvox_frame_matrix est_re, est_im;
    kvox_frame_matrix trend_re, trend_im;
    kvox_frame_matrix local_mean_re, local_mean_im;
    kvox_frame_matrix local_var_re, local_var_im;
    kvox_float_block phase_cos, phase_sin;
    kvox_int_block halfwidth_obs, halfwidth_var;

    kvox_harmonic_work() = default;
    kvox_harmonic_work(const kvox_harmonic_work&) = delete;
    kvox_harmonic_work& operator=(const kvox_harmonic_work&) = delete;
    ~kvox_harmonic_work() { release(); }

    // Copies the first nhar[i] estimates of each frame out when both tables
    // are given and there are frames.
    void copy_out(const int32_t* nhar, float* const* out_re, float* const* out_im) const;
    void release();
    float* take_residual() { return residual.release(); }
};

// The largest count from a start of 0 (counts of 0 or below never raise it).
int32_t kvox_harmonic_count_max(const int32_t* nhar, int32_t nfrm);

// Option values the stages can use: interharmonic 0 or 1, halfwidth at
// least 1, span not negative.
kvox_harmonic_analysis_options kvox_harmonic_options_normalised(kvox_harmonic_analysis_options o);

// Creation and measurement: the count, the span in samples, the f0 contour
// over screened values (not finite or negative counts as unvoiced), the
// split, the first band power and the sampling of x. f0 is in Hz.
void kvox_harmonic_measure_stage(kvox_harmonic_work& w, const float* x, int32_t nx,
                                 const int32_t* pos, const float* f0, const int32_t* nhar,
                                 int32_t nfrm, int32_t fs,
                                 const kvox_harmonic_analysis_options& options);

// The rest of the first stages: the trend tables, the phase vectors, the
// running phase and demodulation, the half-widths, the trends and their
// removal from the observations.
void kvox_harmonic_detrend_stage(kvox_harmonic_work& w, const int32_t* pos);

// The running phase of the fundamental, cosine and sine per frame. With one
// frame the missing hop counts as 0.
void kvox_running_phase(const int32_t* pos, const float* f0_norm, int32_t nfrm,
                        int32_t interharmonic, float* phase_cos, float* phase_sin);

// Column k of every frame turned by (k + 1) phi (or (2k + 1) phi with
// interharmonic set) through the single-precision recurrence; backward turns
// by the conjugate.
void kvox_rotate_harmonics(float* const* re, float* const* im, const float* phase_cos,
                           const float* phase_sin, int32_t nfrm, int32_t ncols,
                           int32_t interharmonic, kvox_turn direction);

// Mean of each column over the frames i - halfwidth[i] .. i + halfwidth[i]
// (clipped), each window summed afresh in single precision.
void kvox_local_mean(const float* const* source, int32_t ncols, int32_t nfrm,
                     const int32_t* halfwidth, float* const* mean);

// a[i][k] -= b[i][k] and a[i][k] += b[i][k] over nfrm x ncols cells.
void kvox_matrix_subtract(float* const* a, const float* const* b, int32_t nfrm, int32_t ncols);
void kvox_matrix_add(float* const* a, const float* const* b, int32_t nfrm, int32_t ncols);

// Window mean and unbiased variance of each column over the frames
// i - h[i] .. i + h[i] (clipped): count, sum and sum of squares kept in single
// precision with every update formed in double, the mean divided in double,
// the variance formed in double from the stored mean. A null var skips it.
void kvox_windowed_moments(const float* const* values, const int32_t* h, int32_t nfrm,
                           int32_t ncols, float* const* mean, float* const* var);

// var = |var - 0.5 (noise_gain * noise_scale)| on both tables, folded.
void kvox_noise_correct(float* const* var_re, float* const* var_im, const float* const* noise_gain,
                        const float* noise_scale, int32_t nfrm, int32_t ncols);

// Inverse-variance fusion of one component of every cell: the prior mean
// weighted by 1 / (max(V, 0) + 1e-12), the observation by 1 / (sigma^2 + 1e-12).
void kvox_fuse_component(const float* const* prior_mean, const float* const* prior_var,
                         const float* const* observed, const float* const* noise_gain,
                         const float* noise_scale, int32_t nfrm, int32_t ncols, float* const* out);

// The first pass after the first stages: statistics, noise correction,
// smoothing of the variances, fusion, trend restored, forward turn,
// resynthesis and residual = x - resynthesis.
void kvox_harmonic_first_pass(kvox_harmonic_work& w, const float* x, int32_t nx, const int32_t* pos,
                              const int32_t* nhar);

// Resynthesis of the estimates and residual = x - resynthesis.
void kvox_harmonic_resynthesize(kvox_harmonic_work& w, const float* x, int32_t nx,
                                const int32_t* pos, const int32_t* nhar);

// One refinement pass: the noise measured again on the residual, the
// estimate turned back, de-trended by its own trend (the observations too),
// fused with the observations under its single-precision local statistics,
// the trend restored, turned forward, resynthesized.
void kvox_harmonic_refinement_pass(kvox_harmonic_work& w, const float* x, int32_t nx,
                                   const int32_t* pos, const int32_t* nhar);

// Everything of the engine for nfrm >= 2 and fs >= 1: the first stages, the
// first pass and npass - 1 refinement passes, leaving the results in w.
void kvox_harmonic_run(kvox_harmonic_work& w, const float* x, int32_t nx, const int32_t* pos,
                       const float* f0, const int32_t* nhar, int32_t nfrm, int32_t fs,
                       const kvox_harmonic_analysis_options& options);
