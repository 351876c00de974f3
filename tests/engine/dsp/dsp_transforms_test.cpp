/*
 * Tests dsp_fft_split, dsp_chirp_z and dsp_idft_direct, which take split real and imaginary arrays
 * with an optional null imaginary input. fft_split wraps the FFT with a 2n work buffer and fresh
 * outputs. chirp_reference is the direct double sum, and split_rms interleaves a split result so
 * relative_rms can score it. Cases cover exact small transforms, round trips, rejected sizes,
 * aliased and null outputs, and accuracy across sizes.
 */
#include "dsp/dsp_transforms.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

struct split_result {
    std::vector<float> re, im;
};

// A null im is passed on as a null imaginary input, which these tests treat as a real signal. The
// outputs start as zero vectors and the work buffer holds 2n floats.
split_result fft_split(const std::vector<float>& re, const std::vector<float>* im,
                       float direction) {
    const int n = static_cast<int>(re.size());
    split_result out{std::vector<float>(re.size()), std::vector<float>(re.size())};
    std::vector<float> work(2 * re.size());
    dsp_fft_split(re.data(), im != nullptr ? im->data() : nullptr, out.re.data(), out.im.data(), n,
                  work.data(), direction);
    return out;
}

// sum_l x[l] e^(-i rate k l) in double precision
std::vector<std::complex<double>> chirp_reference(const std::vector<float>& re,
                                                  const std::vector<float>& im, double rate) {
    // A direct O(n^2) sum in double precision. With rate = 2 pi / n it equals the forward DFT.
    const size_t n = re.size();
    std::vector<std::complex<double>> y(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t l = 0; l < n; ++l)
            y[k] += std::complex<double>(re[l], im[l]) *
                    std::polar(1.0, -rate * static_cast<double>(k) * static_cast<double>(l));
    return y;
}

double split_rms(const std::vector<float>& re, const std::vector<float>& im,
                 const std::vector<std::complex<double>>& ref) {
    // Packs re and im as pairs because relative_rms reads bin k from data[2k] and data[2k+1].
    std::vector<float> inter(2 * re.size());
    for (size_t k = 0; k < re.size(); ++k) {
        inter[2 * k] = re[k];
        inter[2 * k + 1] = im[k];
    }
    return relative_rms(inter.data(), ref);
}

} // namespace

// For direction -1, an impulse must give all ones and a constant signal must give exactly 8 at bin
// 0 and zero elsewhere.
TEST(DspFftSplit, KnownSmallTransforms) {
    std::vector<float> impulse(8, 0.0f);
    impulse[0] = 1.0f;
    split_result r = fft_split(impulse, nullptr, -1.0f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(r.re[k], 1.0f);
        EXPECT_EQ(r.im[k], 0.0f);
    }
    r = fft_split(std::vector<float>(8, 1.0f), nullptr, -1.0f);
    EXPECT_EQ(r.re[0], 8.0f);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(r.re[k], 0.0f);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(r.im[k], 0.0f);

    // Direction -1 gives 1, -i, -1, i for a unit sample at index 1. Direction +1 gives the
    // conjugate times 1/4, so the inverse carries the 1/n factor.
    const std::vector<float> one_at_1 = {0, 1, 0, 0};
    struct row {
        float direction;
        std::vector<float> re, im;
    };
    const row rows[] = {{-1.0f, {1, 0, -1, 0}, {0, -1, 0, 1}},
                        {1.0f, {0.25f, 0, -0.25f, 0}, {0, 0.25f, 0, -0.25f}}};
    for (const row& w : rows) {
        r = fft_split(one_at_1, nullptr, w.direction);
        EXPECT_EQ(r.re, w.re) << w.direction;
        EXPECT_EQ(r.im, w.im) << w.direction;
    }
}

// Forward then inverse on 256 points must return the input within 2e-6, which requires the 1/n
// factor on the inverse. A single point must pass unchanged in both directions.
TEST(DspFftSplit, RoundTripAndOnePoint) {
    const std::vector<float> x = random_interleaved(512, 3u);
    std::vector<float> re(x.begin(), x.begin() + 256), im(x.begin() + 256, x.end());
    split_result fwd = fft_split(re, &im, -1.0f);
    split_result back = fft_split(fwd.re, &fwd.im, 1.0f);
    for (int k = 0; k < 256; ++k) {
        EXPECT_NEAR(back.re[k], re[k], 2e-6);
        EXPECT_NEAR(back.im[k], im[k], 2e-6);
    }
    for (float direction : {-1.0f, 1.0f}) {
        const std::vector<float> one_re = {2.5f}, one_im = {-1.5f};
        split_result o = fft_split(one_re, &one_im, direction);
        EXPECT_EQ(o.re[0], 2.5f);
        EXPECT_EQ(o.im[0], -1.5f);
    }
}

// Sizes 0, -2, 6 and 12 are expected to be rejected, leaving every output float at the canary and
// every guard zone intact.
TEST(DspFftSplit, RejectedSizesWriteNothing) {
    for (int n : {0, -2, 6, 12}) {
        guarded_buffer re(8), im(8), work(32);
        const std::vector<float> in(8, 1.0f);
        dsp_fft_split(in.data(), in.data(), re.data(), im.data(), n, work.data(), -1.0f);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(float_bits(re.data()[k]), float_bits(guarded_buffer::canary)) << n;
            EXPECT_EQ(float_bits(im.data()[k]), float_bits(guarded_buffer::canary)) << n;
        }
        EXPECT_TRUE(re.guards_intact() && im.guards_intact() && work.guards_intact()) << n;
    }
}

// Outputs that alias the inputs must give the same bits as separate outputs. A null real output
// must still fill the imaginary one exactly and write nothing past its 32 floats.
TEST(DspFftSplit, InPlaceAndNullOutputs) {
    const std::vector<float> x = random_interleaved(64, 8u);
    const std::vector<float> re(x.begin(), x.begin() + 32), im(x.begin() + 32, x.end());
    for (float direction : {-1.0f, 1.0f}) {
        const split_result separate = fft_split(re, &im, direction);
        std::vector<float> re_io = re, im_io = im, work(64);
        dsp_fft_split(re_io.data(), im_io.data(), re_io.data(), im_io.data(), 32, work.data(),
                      direction);
        EXPECT_EQ(re_io, separate.re);
        EXPECT_EQ(im_io, separate.im);

        guarded_buffer im_only(32);
        std::vector<float> work2(64);
        dsp_fft_split(re.data(), im.data(), nullptr, im_only.data(), 32, work2.data(), direction);
        EXPECT_EQ(std::vector<float>(im_only.data(), im_only.data() + 32), separate.im);
        EXPECT_TRUE(im_only.guards_intact());
    }
}

// With one sample every rate returns the input, since the only exponent is k·l = 0. Rate 0 sums
// all five samples, 1 + 2 - 3 + 0.5 + 4 = 4.5, into every bin.
TEST(DspChirpZ, KnownCases) {
    const std::vector<float> x = {0.75f};
    for (float rate : {0.0f, 1.0f, -2.5f, 100.0f}) {
        float re = 0, im = 0;
        const float xi = -0.5f;
        dsp_chirp_z(x.data(), &xi, &re, &im, rate, 1);
        EXPECT_FLOAT_EQ(re, 0.75f) << rate;
        EXPECT_FLOAT_EQ(im, -0.5f) << rate;
    }
    const std::vector<float> five = {1, 2, -3, 0.5f, 4};
    std::vector<float> re(5), im(5);
    dsp_chirp_z(five.data(), nullptr, re.data(), im.data(), 0.0f, 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(re[k], 4.5f, 1e-5);
        EXPECT_NEAR(im[k], 0.0f, 1e-5);
    }
    // Rate 2 pi/3 makes the chirp-z a 3-point forward DFT, so a unit sample at index 1 gives 1 and
    // then -0.5 ∓ h i.
    const float rate = static_cast<float>(2.0 * std::numbers::pi / 3.0);
    const double h = std::sqrt(3.0) / 2.0;
    struct row {
        std::vector<float> in;
        std::vector<std::complex<double>> out;
    };
    const row rows[] = {{{1, 0, 0}, {{1, 0}, {1, 0}, {1, 0}}},
                        {{0, 1, 0}, {{1, 0}, {-0.5, -h}, {-0.5, h}}}};
    for (const row& r : rows) {
        std::vector<float> yr(3), yi(3);
        dsp_chirp_z(r.in.data(), nullptr, yr.data(), yi.data(), rate, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(yr[k], r.out[k].real(), 1e-6);
            EXPECT_NEAR(yi[k], r.out[k].imag(), 1e-6);
        }
    }
}

// Sizes 1 to 40, including the rate 2 pi/count, must stay within 2e-5 relative RMS of the double
// sum.
TEST(DspChirpZ, AgreesWithDirectSumAcrossSizes) {
    for (int count = 1; count <= 40; ++count)
        for (double rate : {0.05, 0.7, 2.0 * std::numbers::pi / count, -1.3}) {
            const std::vector<float> x =
                random_interleaved(2 * count, static_cast<uint32_t>(count));
            const std::vector<float> re(x.begin(), x.begin() + count),
                im(x.begin() + count, x.end());
            std::vector<float> yr(static_cast<size_t>(count)), yi(static_cast<size_t>(count));
            dsp_chirp_z(re.data(), im.data(), yr.data(), yi.data(), static_cast<float>(rate),
                        count);
            // the chirp angle is rounded to float, which bounds the accuracy
            const double ref_rate = static_cast<double>(static_cast<float>(rate));
            EXPECT_LT(split_rms(yr, yi, chirp_reference(re, im, ref_rate)), 2e-5)
                << "count " << count << " rate " << rate;
        }
}

// For real input, negating the rate must conjugate every bin. Writing into the input arrays must
// give the same bits as separate outputs.
TEST(DspChirpZ, NegatedRateConjugatesRealInputAndAliasingIsSafe) {
    const std::vector<float> x = random_interleaved(17, 4u);
    std::vector<float> ar(17), ai(17), br(17), bi(17);
    dsp_chirp_z(x.data(), nullptr, ar.data(), ai.data(), 0.4f, 17);
    dsp_chirp_z(x.data(), nullptr, br.data(), bi.data(), -0.4f, 17);
    for (int k = 0; k < 17; ++k) {
        EXPECT_NEAR(br[k], ar[k], 1e-5);
        EXPECT_NEAR(bi[k], -ai[k], 1e-5);
    }
    std::vector<float> re_io = x, im_io(17, 0.0f);
    dsp_chirp_z(re_io.data(), im_io.data(), re_io.data(), im_io.data(), 0.4f, 17);
    EXPECT_EQ(re_io, ar);
    EXPECT_EQ(im_io, ai);
}

// Counts 0 and -3 must leave every output float at the canary.
TEST(DspChirpZ, NonPositiveCountWritesNothing) {
    for (int count : {0, -3}) {
        guarded_buffer re(4), im(4);
        const float in[4] = {1, 2, 3, 4};
        dsp_chirp_z(in, in, re.data(), im.data(), 0.5f, count);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(float_bits(re.data()[k]), float_bits(guarded_buffer::canary));
        EXPECT_TRUE(re.guards_intact() && im.guards_intact());
    }
}

// The rows expect a positive exponent and 1/n scaling. A 3 at index 1 of 3 gives e^(2 pi i k/3),
// and a single point passes unchanged.
TEST(DspIdftDirect, KnownCasesAndAgreementWithFft) {
    const double h = std::sqrt(3.0) / 2.0;
    struct row {
        std::vector<float> in;
        std::vector<std::complex<double>> out;
    };
    const row rows[] = {{{3, 0, 0}, {{1, 0}, {1, 0}, {1, 0}}},
                        {{0, 3, 0}, {{1, 0}, {-0.5, h}, {-0.5, -h}}},
                        {{2.5f}, {{2.5, 0}}}};
    for (const row& r : rows) {
        const int n = static_cast<int>(r.in.size());
        std::vector<float> yr(r.in.size()), yi(r.in.size());
        dsp_idft_direct(r.in.data(), nullptr, yr.data(), yi.data(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(yr[k], r.out[k].real(), 1e-6);
            EXPECT_NEAR(yi[k], r.out[k].imag(), 1e-6);
        }
    }
    // For power-of-two sizes the direct inverse must match the FFT inverse within 2e-5.
    for (int n : {2, 8, 64, 256}) {
        const std::vector<float> x = random_interleaved(2 * n, static_cast<uint32_t>(n));
        const std::vector<float> re(x.begin(), x.begin() + n), im(x.begin() + n, x.end());
        std::vector<float> yr(static_cast<size_t>(n)), yi(static_cast<size_t>(n));
        dsp_idft_direct(re.data(), im.data(), yr.data(), yi.data(), n);
        const split_result f = fft_split(re, &im, 1.0f);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(yr[k], f.re[k], 2e-5) << n;
            EXPECT_NEAR(yi[k], f.im[k], 2e-5) << n;
        }
    }
    // With a null real output only the imaginary part is written, and bin 1 must be sin(2 pi/3) =
    // h.
    guarded_buffer only_im(3);
    const float in[3] = {0, 3, 0};
    dsp_idft_direct(in, nullptr, nullptr, only_im.data(), 3);
    EXPECT_NEAR(only_im.data()[1], h, 1e-6);
    EXPECT_TRUE(only_im.guards_intact());
}
