// Filterbanks that reduce a spectrum of nbin bins to nband band values.
#pragma once

#include <cstdint>

struct dsp_filterbank {
    int32_t nband;
    int32_t nbin;
    float fnyq;      // Hz at bin index nbin
    float** weights; // nband rows of nbin weights
    int32_t* lower;  // first bin of each band
    int32_t* upper;  // end bin of each band (exclusive)
};

// All weights zero, every band over all bins.
dsp_filterbank* dsp_filterbank_new(int32_t nbin, float fnyq, int32_t nband);
// Critical bands centred at 0, 1, 2 ... Bark with equal-loudness weighting.
dsp_filterbank* dsp_filterbank_bark(int32_t nbin, float fnyq, int32_t nband);
// Mel-spaced triangles from flo to fhi, at least minhalf Hz to each side.
dsp_filterbank* dsp_filterbank_mel(int32_t nbin, float fnyq, int32_t nband, float flo, float fhi,
                                   float scale, float minhalf);
void dsp_filterbank_free(dsp_filterbank* bank);

// Band sums of one spectrum, compressed by the power 0.33 (power_law != 0)
// or by the natural logarithm of the sum plus 1e-15. The two int32_t
// arguments are accepted and not read. Returns nband values.
float* dsp_filterbank_apply(const dsp_filterbank* bank, const float* spectrum, int32_t, int32_t,
                            int32_t power_law);
// The same for count frames: count rows of nband values (free each row,
// then the array).
float** dsp_filterbank_apply_frames(const dsp_filterbank* bank, const float* const* frames,
                                    int32_t count, int32_t, int32_t, int32_t power_law);
