// Voice parameters at one time of the engine's time axis.
#pragma once

namespace tovek {

struct control_point {
    double time = 0.0;     // seconds on the engine's time axis
    double f0 = 300.0;     // Hz
    double rd_shift = 0.0; // -1 .. 1: toward Rd 0.1 (negative) or 3 (positive)
    double voiced_gain = 1.0;
    double noise_gain = 1.0;
    double formant_scale = 1.0;
};

} // namespace tovek
