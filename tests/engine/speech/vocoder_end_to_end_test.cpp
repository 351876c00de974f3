/*
 * Builds a hand-made voiced encoding frame for each of three pitches and runs it sixty times
 * through convert_frame, transform_frame and synthesize_frame. After each frame it drains every
 * sample pair with read_sample_parts and keeps the first value. A direct Hann-windowed DFT over
 * part of that signal then finds the strongest bin below 1 kHz, which must lie within one bin of
 * the pitch.
 */
#include "speech/vocoder_frontend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using tovek::vocoder::frontend;
namespace vocstruct = tovek::vocstruct;

// Hand-made voiced feature vectors through decode, transform and synthesis:
// the periodic output has its spectral peak at the frames' pitch.
TEST(FrontendEndToEnd, PeriodicPartPeaksAtThePitch) {
    for (float f0 : {150.0f, 220.0f, 330.0f}) {
        frontend fe{tovek::analysis_settings{}};
        // Three leading values with the pitch second, then 64 values from -6 falling to -18.3,
        // then five values of 0.1, matching the two counts given to encoding_frame.
        std::vector<float> v{1.0f, f0, 1.0f};
        for (int i = 0; i < 64; ++i)
            v.push_back(i == 0 ? -6.0f : -12.0f - 0.1f * static_cast<float>(i));
        for (int i = 0; i < 5; ++i) v.push_back(0.1f);
        vocstruct::encoding_frame enc(v, 64, 5);

        std::vector<float> periodic;
        for (int n = 0; n < 60; ++n) {
            std::unique_ptr<vocstruct::frame> f(fe.convert_frame(&enc, 2, false));
            ASSERT_EQ(f->representation(), 2);
            // The target pitch equals the frame's own, so the spectral peak should stay at f0.
            fe.transform_frame(f.get(), 0.0, f0, 0.0, 1.0, 1.0, 1.0);
            fe.synthesize_frame(*f);
            float h, a;
            while (fe.read_sample_parts(h, a)) periodic.push_back(h);
        }
        const size_t skip = 2048, len = 8192;
        ASSERT_GE(periodic.size(), skip + len) << f0;

        // Magnitude at each bin up to 1 kHz, through a Hann window.
        const double pi = 3.141592653589793;
        // 44100 / 8192 is about 5.38 Hz, so k runs from 1 to 185 and the check allows one bin of
        // error; 220 Hz, for example, lies nearest bin 41 at about 220.7 Hz.
        const double bin_hz = 44100.0 / static_cast<double>(len);
        size_t best = 0;
        double best_mag = -1.0;
        for (size_t k = 1; k * bin_hz < 1000.0; ++k) {
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < len; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) /
                                                      static_cast<double>(len));
                const double x = w * periodic[skip + i];
                re +=
                    x * std::cos(2.0 * pi * static_cast<double>(k * i) / static_cast<double>(len));
                im -=
                    x * std::sin(2.0 * pi * static_cast<double>(k * i) / static_cast<double>(len));
            }
            // Squared magnitude is enough, since it is only compared with other bins.
            const double mag = re * re + im * im;
            if (mag > best_mag) {
                best_mag = mag;
                best = k;
            }
        }
        EXPECT_GT(best_mag, 0.0);
        EXPECT_NEAR(static_cast<double>(best) * bin_hz, f0, bin_hz) << f0;
    }
}
