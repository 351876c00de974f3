// Helpers of the pulse kernels, exposed for the tests.
#pragma once

// x - 2 pi round(x / 2 pi) in double, halves away from zero, stored as float.
float kvox_wrap_phase(float x);
