// The speech model's analysis and synthesis parameters: the vocoder front end
// is built from one, and every voice configuration carries one.
#pragma once

#include <cstdint>
#include <vector>

namespace tovek {

struct analysis_settings {
    double thop = 0.005;        // frame hop in seconds
    double period = 0.0;        // one number, or period_samples / period_rate
    double sample_rate = 44100; // output rate in Hz; never set from a configuration
    double period_rate = 0.0;
    std::int32_t period_samples = 0; // 0 when period was given as one number
    std::int32_t maxnhar = 120;
    std::int32_t maxnhare = 5;
    std::int32_t npsd = 128;
    double fnyq = 22050.0;
    std::int32_t nchannel = 4;
    std::vector<double> chanfreq{2000.0, 4000.0, 8000.0}; // nchannel - 1 edges in Hz
    std::int32_t nspec = 1025;
    double lipradius = 1.5;
    std::int32_t ncoef = 64; // envelope coefficients of an encoding feature vector
    std::int32_t nnoise = 5; // noise features of an encoding feature vector
    double rd_lift_f0 = 0.0; // f0 below which the frame transform raises Rd; 0 is off
    double high_pitch_hz = 0.0;
    double formant_scale = 1.0; // applied to the formant factor of voiced frames
};

} // namespace tovek
