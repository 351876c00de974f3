// What the analysis side hands the harmonic analysis engine, open to the
// tests: the harmonic step's frame centres and counts (method 2) and the
// driver's counts and positions for the residual refinement.
#pragma once

#include "speech/kvox_harmonic_engine.h"

#include "dsp/kvox_conf.h"

#include <cstdint>
#include <vector>

struct kvox_engine_call {
    std::vector<int32_t> positions;
    std::vector<int32_t> counts;
    int32_t fs = 0;
    kvox_harmonic_analysis_options options{};
};

// Method 2 of the harmonic step: centres round(i (rate thop)) in single
// precision, counts below the Nyquist frequency lowered to the limit (or to
// maxnhar without limits; negative limits count as 0), trunc(rate), and the
// options of the record with interharmonic 0.
kvox_engine_call kvox_harmonic_step_engine_call(const kvox_conf_options* options, float rate,
                                                const float* f0, const int32_t* limits,
                                                int32_t nfrm);

// The driver's residual refinement: counts trunc(fnyq / f0) for f0 > 0, not
// limited by maxnhar (clamped to the int range), positions round(i (fs thop)),
// trunc(fs), and the options of the record with interharmonic 1.
kvox_engine_call kvox_refinement_engine_call(const kvox_conf_options* opt, float fs,
                                             const float* f0, int32_t nfrm);
