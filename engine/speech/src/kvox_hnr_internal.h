// The ratio from a harmonic envelope already drawn, exposed for the tests.
#pragma once

#include <cstdint>

// envelope: nfft / 2 + 1 dB values (turned into powers in place); psd: npsd
// noise levels in dB. npsd must be at least 2, fnyq and knee positive.
float* kvox_hnr_from_envelope(float* envelope, int32_t nfft, const float* psd, int32_t npsd,
                              float fnyq, float knee, int32_t flag);
