// Lip radiation of a circular piston in an infinite baffle, applied to or
// removed from values at the harmonics (i + 1) f0 of a fundamental.
#pragma once

#include <cstdint>

// direction 0 multiplies by Z, any other value divides by it. Elements where
// Z is 0 (f0 or radius 0) are left unchanged by the removal.
void kvox_lip_radiation(float radius_cm, float f0_hz, int32_t count, float* amplitudes,
                        float* phases, int32_t direction);
void kvox_lip_radiation_complex(float radius_cm, float f0_hz, int32_t count, float* re, float* im,
                                int32_t direction);
