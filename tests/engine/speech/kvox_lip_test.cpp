/*
 * Tests lip radiation, applied at a radius to harmonic arrays in polar form (amplitude, phase) or
 * complex form (re, im), where element i belongs to harmonic i + 1 of f0. Direction 0 applies the
 * response and a nonzero direction removes it. Reference values cover single harmonics. The two
 * forms are checked against each other, and applying then removing must restore the input.
 * Degenerate counts, zero f0 or radius on removal, and null arrays leave data unchanged.
 */
#include "speech/kvox_lip.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// atan2f and sqrtf results are compared relatively (platform library).
void expect_rel(double actual, double expected, double tol, const char* what) {
    EXPECT_NEAR(actual / expected, 1.0, tol) << what << ": " << actual << " vs " << expected;
}

} // namespace

// Magnitude rises with frequency while the angle falls from near π/2.
TEST(KvoxLip, ResponseAtKnownFrequencies) {
    struct lip_case {
        float f;
        double magnitude;
        double angle;
    };
    const lip_case cases[] = {
        {100.0f, 0.0235263, 1.55447},
        {1000.0f, 0.232219, 1.40894},
        {6000.0f, 1.00845, 0.79565},
        {10000.0f, 1.22887, 0.549509},
    };
    for (const lip_case& c : cases) {
        float amp = 1.0f;
        float ph = 0.0f;
        kvox_lip_radiation(1.5f, c.f, 1, &amp, &ph, 0);
        expect_rel(amp, c.magnitude, 1e-5, "|Z|");
        expect_rel(ph, c.angle, 1e-5, "arg Z");
    }
    float re = 1.0f;
    float im = 0.0f;
    // At 1000 Hz, hypot(0.037422, 0.229184) = 0.2322 and atan2 gives 1.409, matching the polar
    // case above.
    kvox_lip_radiation_complex(1.5f, 1000.0f, 1, &re, &im, 0);
    expect_rel(re, 0.037422, 2e-5, "Re Z");
    expect_rel(im, 0.229184, 2e-5, "Im Z");

    float amp = 1.0f;
    float ph = 0.0f;
    // Removal divides by |Z| and subtracts its angle: 1/0.232219 = 4.30628.
    kvox_lip_radiation(1.5f, 1000.0f, 1, &amp, &ph, 1);
    expect_rel(amp, 4.30628, 1e-5, "1/|Z|");
    expect_rel(ph, -1.40894, 1e-5, "-arg Z");
}

TEST(KvoxLip, ElementIBelongsToHarmonicIPlusOne) {
    float amp[2] = {1.0f, 1.0f};
    // Element 1 at f0 500 is the 1000 Hz harmonic, so it matches element 0 at f0 1000 bit for bit.
    kvox_lip_radiation(1.5f, 500.0f, 2, amp, nullptr, 0);
    float one = 1.0f;
    kvox_lip_radiation(1.5f, 1000.0f, 1, &one, nullptr, 0);
    EXPECT_EQ(bits(amp[1]), bits(one));
}

TEST(KvoxLip, FormsAgreeAndRemovalRestores) {
    const int n = 40;
    std::vector<float> amp(n), ph(n), re(n), im(n);
    for (int i = 0; i < n; ++i) {
        amp[i] = 0.5f + 0.1f * static_cast<float>(i);
        ph[i] = -2.0f + 0.1f * static_cast<float>(i);
        re[i] = amp[i] * std::cos(ph[i]);
        im[i] = amp[i] * std::sin(ph[i]);
    }
    const std::vector<float> amp0 = amp, ph0 = ph, re0 = re, im0 = im;
    kvox_lip_radiation(1.5f, 220.0f, n, amp.data(), ph.data(), 0);
    kvox_lip_radiation_complex(1.5f, 220.0f, n, re.data(), im.data(), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(std::hypot(re[i], im[i]), amp[i], 1e-5f * amp[i]) << i;
        // The phase difference is reduced modulo 2π so a wrap by whole turns still passes.
        EXPECT_NEAR(std::remainder(std::atan2(im[i], re[i]) - ph[i], 2.0 * M_PI), 0.0, 1e-5) << i;
    }
    kvox_lip_radiation(1.5f, 220.0f, n, amp.data(), ph.data(), 1);
    // Any nonzero direction removes, so 7 behaves like 1.
    kvox_lip_radiation_complex(1.5f, 220.0f, n, re.data(), im.data(), 7);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(amp[i], amp0[i], 1e-5f * amp0[i]) << i;
        EXPECT_NEAR(ph[i], ph0[i], 1e-5f) << i;
        EXPECT_NEAR(re[i], re0[i], 1e-5f) << i;
        EXPECT_NEAR(im[i], im0[i], 1e-5f) << i;
    }
}

TEST(KvoxLip, DegenerateCallsChangeNothing) {
    struct no_op_case {
        const char* what;
        float radius;
        float f0;
        int count;
        int direction;
    };
    const no_op_case cases[] = {
        {"count 0", 1.5f, 1000.0f, 0, 0},
        {"negative count", 1.5f, 1000.0f, -4, 1},
        {"removal at f0 0", 1.5f, 0.0f, 3, 1},
        {"removal at radius 0", 0.0f, 1000.0f, 3, 1},
    };
    for (const no_op_case& c : cases) {
        float amp[3] = {1.0f, 2.0f, 3.0f};
        float ph[3] = {0.1f, 0.2f, 0.3f};
        float re[3] = {1.0f, -2.0f, 3.0f};
        float im[3] = {-0.5f, 0.5f, 1.5f};
        kvox_lip_radiation(c.radius, c.f0, c.count, amp, ph, c.direction);
        kvox_lip_radiation_complex(c.radius, c.f0, c.count, re, im, c.direction);
        const float amp0[3] = {1.0f, 2.0f, 3.0f};
        const float ph0[3] = {0.1f, 0.2f, 0.3f};
        const float re0[3] = {1.0f, -2.0f, 3.0f};
        const float im0[3] = {-0.5f, 0.5f, 1.5f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(amp[i], amp0[i]) << c.what;
            EXPECT_EQ(ph[i], ph0[i]) << c.what;
            EXPECT_EQ(re[i], re0[i]) << c.what;
            EXPECT_EQ(im[i], im0[i]) << c.what;
        }
    }
    // Null arrays are skipped.
    kvox_lip_radiation(1.5f, 100.0f, 3, nullptr, nullptr, 0);
    float re = 1.0f;
    kvox_lip_radiation_complex(1.5f, 100.0f, 1, &re, nullptr, 0);
    EXPECT_EQ(re, 1.0f);
}

TEST(KvoxLip, ApplyingAtZeroFrequencySilencesAndKeepsPhase) {
    float amp[2] = {1.0f, 2.0f};
    float ph[2] = {0.25f, -0.5f};
    // Applying at f0 0 sets each amplitude to zero but keeps its phase.
    kvox_lip_radiation(1.5f, 0.0f, 2, amp, ph, 0);
    EXPECT_EQ(amp[0], 0.0f);
    EXPECT_EQ(amp[1], 0.0f);
    EXPECT_EQ(ph[0], 0.25f);
    EXPECT_EQ(ph[1], -0.5f);
}
