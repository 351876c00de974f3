// FFT size of the minimum-phase computation, exposed for the tests.
#pragma once

#include <cstdint>

// max(64, 4 times the smallest power of two not below n).
int32_t kvox_harmonic_min_phase_size(int32_t n);
