// Frame/feature coder: the grids shared by the conversion of speech-model
// frames into the acoustic model's feature vectors and back. A vector holds
// [voicing, f0, Rd, ncoef envelope values, nband band aperiodicities].
#pragma once

#include "dsp/kvox_container.h"

#include <cstdint>

struct kvox_coder {
    int32_t ncoef;
    int32_t nband;
    int32_t nfft; // 2 nspec - 2
    int32_t nchannel;
    int32_t maxnhare;
    int32_t npsd;
    float fnyq;
    float lipradius;
    float* psd_freq;  // npsd entries, 0 .. fnyq
    float* mel_freq;  // nspec entries, mel-spaced from about 50 Hz
    float* bin_freq;  // nfft entries; entry nfft / 2 is fnyq
    float* band_edge; // nband + 1 entries, 0 .. fnyq
    int64_t repairs;  // vectors with non-finite elements seen by the decoder
};

// Reads conf keys fnyq, nchannel, maxnhare, npsd, nspec and lipradius. Null
// when one is missing or not a scalar box, or when nspec < 2, npsd < 2,
// nband < 1, ncoef < 1, nchannel < 1 or maxnhare < 0: voice data supplies
// these values.
kvox_coder* kvox_coder_new(const kvox_container* conf, int32_t ncoef, int32_t nband);
void kvox_coder_free(kvox_coder* coder);

// A new frame from exactly 3 + ncoef + nband floats: f0 (0 when unvoiced),
// Rd, a noise model with the decoded PSD and, when voiced below fnyq, vtmagn
// and vsphse. Non-finite elements are repaired (unvoiced, Rd 1.0, envelope
// and band values 0) and counted. Throws std::bad_alloc without leaking.
kvox_container* kvox_coder_decode(kvox_coder* coder, const float* features);

// The same vector as a harmonic model: amplitudes at k f0 from the decoded
// density, phases = minimum phase of the vocal tract + lip + source (not
// wrapped); no vtmagn or vsphse.
kvox_container* kvox_coder_decode_harmonic(kvox_coder* coder, const float* features);

// The feature vector of a frame (3 + ncoef + nband floats, release with
// free()). The frame needs f0 and a noise model of the coder's npsd, and when
// voiced Rd and a vtmagn of at least nspec levels; otherwise null.
float* kvox_coder_encode(const kvox_coder* coder, const kvox_container* frame);

// Vectors repaired by kvox_coder_decode so far; safe to read while decoding.
int64_t kvox_coder_repairs(const kvox_coder* coder);

// 3 + ncoef + nband: the length of a feature vector.
int32_t kvox_coder_feature_count(const kvox_coder* coder);
