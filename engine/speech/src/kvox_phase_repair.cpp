#include "speech/kvox_fast.h"

#include <cmath>

namespace {

constexpr double k_pi = 3.141592653589793;
constexpr double k_2pi = 6.283185307179586;

// Circular difference b - c in [-pi, pi): b is first raised by whole turns
// above c, so the remainder always sees a non-negative operand.
float phase_distance(float b, float c) {
    float raised = b;
    if (c > b) {
        const int32_t k = dsp_trunc_i32(static_cast<double>(c - b) * 0.5 / k_pi + 1.0);
        raised = static_cast<float>(static_cast<double>(b) + static_cast<double>(k) * k_2pi);
    }
    const float t = raised - c;
    return static_cast<float>(std::fmod(static_cast<double>(t) + k_pi, k_2pi) - k_pi);
}

} // namespace

void dsp_repair_phase_outliers(float* cur, const float* prev, const float* next, int count,
                               float threshold) {
    for (int i = 0; i < count; ++i) {
        const float b = cur[i];
        if (!(std::fabs(phase_distance(b, prev[i])) > threshold &&
              std::fabs(phase_distance(b, next[i])) > threshold))
            continue;
        const float sp = dsp_fast_sin(prev[i]);
        const float cp = dsp_fast_cos(prev[i]);
        const float sn = dsp_fast_sin(next[i]);
        const float cn = dsp_fast_cos(next[i]);
        cur[i] = std::atan2(sp + (sn - sp) * 0.5f, cp + (cn - cp) * 0.5f);
    }
}
