// Whole-signal analysis: a waveform and its f0 track (one value per frame
// of opt->thop seconds) become a frame set of the harmonic-plus-noise model.
#pragma once

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

// Runs, in order: f0 refinement (when opt->refine_f0 != 0), the harmonic
// models, the harmonic resynthesis and the residual (x less it, or the
// caller's), the noise spectrum, the noise bands and the transient
// segments. The result is freed with kvox_frameset_free.
//
// f0 (nfrm values) is screened in place first (an entry that is not finite
// or is negative becomes 0) and then refined in place; nhar_limit (or null)
// has negative entries raised to 0 and every entry lowered to opt->maxnhar.
// When harmonic_out is not null it receives the resynthesis (nx floats,
// release with free). When residual_io points to null it receives the
// residual (release with free); when it points to the caller's residual of
// nx floats, that one is used and left unchanged.
//
// Returns null, with nothing allocated or changed, when opt is null, x is
// null with nx > 0, f0 is null with nfrm > 0, fs or opt->thop is not finite
// and positive, opt->nchannel < 1, opt->chanfreq is null with nchannel > 1,
// opt->npsd < 2, or opt->maxnhar or opt->maxnhare is negative; nx and nfrm
// below 0 count as 0. Besides that null, the only failure is
// std::bad_alloc, after which nothing the call allocated is left.
// opt->chanfreq must hold nchannel - 1 edges.
//
// Residual refinement (opt->reanalyse != 0 without a caller residual) and
// opt->method 2 need the harmonic analysis engine and throw
// std::logic_error before anything is allocated or changed.
kvox_frameset* kvox_analyze(const kvox_conf_options* opt, const float* x, int32_t nx, float fs,
                            float* f0, int32_t* nhar_limit, int32_t nfrm, float** harmonic_out,
                            float** residual_io);
