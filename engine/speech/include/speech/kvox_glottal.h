// Keeps the glottal source's high band from rising when a voice transform
// changes a frame's f0 or Rd: the source's level curve is captured before the
// transform and the excess of the new curve is taken out of vtmagn after it.
#pragma once

#include "dsp/kvox_container.h"

#include <cstdint>

struct kvox_glottal_envelope {
    float fnyq;
    int32_t nbins;   // vtmagn length at capture
    float* bin_freq; // bin i at i * fnyq / nbins
    float* level;    // dB relative to harmonic 1; null when f0 gives fewer than 2 harmonics
};

// The frame must be voiced and hold f0, Rd (1.0 when absent) and vtmagn; it is
// not changed. Release the record with kvox_frame_compensate_glottal_envelope.
kvox_glottal_envelope* kvox_frame_capture_glottal_envelope(const kvox_container* frame, float fnyq);

// Lowers vtmagn from 5000 Hz up (fully from 8000 Hz) where the curve of the
// frame's present f0 and Rd lies above the captured one, then frees the
// record. Pitches with fewer than two harmonics below fnyq change nothing.
void kvox_frame_compensate_glottal_envelope(kvox_container* frame, kvox_glottal_envelope* record);

// The source's level curve of (f0, rd) on the given bins; null when f0 gives
// fewer than two harmonics below fnyq. Release with free().
float* kvox_glottal_level_curve(float f0, float rd, float fnyq, const float* bin_freq,
                                int32_t nbins);
