#include "speech/kvox_lip.h"

#include <cmath>

namespace {

constexpr double k_2pi = 6.283185307179586;
constexpr double k_pi = 3.141592653589793;
constexpr float k_resistance = 1.4410124f;

struct radiation {
    float inductance; // s
    float rl;         // R * L
    double w0;        // 2 pi f0, rad/s
};

radiation make_radiation(float radius_cm, float f0_hz) {
    const float l =
        static_cast<float>(static_cast<double>(radius_cm) * 8.0 / 100.0 / 3.0 / k_pi / 340.0);
    return {l, k_resistance * l, k_2pi * static_cast<double>(f0_hz)};
}

// Z at harmonic k: j (R L w) / (R + j L w), the quotient by the plain
// formula and then the rotation by j.
void impedance(const radiation& r, int32_t k, float& zr, float& zi) {
    const float w = static_cast<float>(static_cast<double>(k) * r.w0);
    const float num = r.rl * w;
    const float lw = r.inductance * w;
    const float d = k_resistance * k_resistance + lw * lw;
    const float qr = (num * k_resistance + 0.0f * lw) / d;
    const float qi = (0.0f * k_resistance - num * lw) / d;
    zr = -qi;
    zi = qr;
}

} // namespace

void kvox_lip_radiation(float radius_cm, float f0_hz, int32_t count, float* amplitudes,
                        float* phases, int32_t direction) {
    if (count <= 0 || (!amplitudes && !phases)) return;
    const radiation r = make_radiation(radius_cm, f0_hz);
    for (int32_t i = 0; i < count; ++i) {
        float zr;
        float zi;
        impedance(r, i + 1, zr, zi);
        const float m = std::sqrt(zr * zr + zi * zi);
        // At Z = 0 the angle is taken as 0 (atan2 of two zeros may give pi).
        const float phi = m == 0.0f ? 0.0f : std::atan2(zi, zr);
        if (direction == 0) {
            if (amplitudes) amplitudes[i] = amplitudes[i] * m;
            if (phases) phases[i] = phases[i] + phi;
        } else {
            if (m == 0.0f) continue; // nothing to divide by
            if (amplitudes) amplitudes[i] = amplitudes[i] * (1.0f / m);
            if (phases) phases[i] = phases[i] - phi;
        }
    }
}

void kvox_lip_radiation_complex(float radius_cm, float f0_hz, int32_t count, float* re, float* im,
                                int32_t direction) {
    if (count <= 0 || !re || !im) return;
    const radiation r = make_radiation(radius_cm, f0_hz);
    for (int32_t i = 0; i < count; ++i) {
        float zr;
        float zi;
        impedance(r, i + 1, zr, zi);
        const float x = re[i];
        const float y = im[i];
        if (direction == 0) {
            re[i] = x * zr - y * zi;
            im[i] = x * zi + y * zr;
        } else {
            const float m2 = zr * zr + zi * zi;
            if (m2 == 0.0f) continue;
            re[i] = (x * zr + y * zi) / m2;
            im[i] = (y * zr - x * zi) / m2;
        }
    }
}
