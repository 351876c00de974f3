// The resampler against the per-call reference: the cached weights, the
// vector lowpass and the caller's-buffer form must give the same bits.
#include "dsp/dsp_interp.h"
#include "dsp_resample_reference.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Kind 0 is the plain random signal. Kind 1 overwrites every third sample with signed zeros,
// subnormals and values near the float limit. Kind 2 alternates +0 and -0. The seed makes each
// case reproducible.
std::vector<float> signal_of(int kind, int count, uint32_t seed) {
    std::vector<float> v = random_interleaved(count, seed);
    static const float special[] = {0.0f, -0.0f, 1e-40f, -1.4e-45f, 1e30f, -2e33f, 3e38f};
    for (size_t i = 0; i < v.size(); ++i) {
        if (kind == 1 && i % 3 == 0) v[i] = special[(i / 3) % 7];
        if (kind == 2) v[i] = i % 2 != 0 ? -0.0f : 0.0f;
    }
    return v;
}

// Compares bit patterns, so +0 and -0 differ. Two NaNs count as equal whatever their bits, and the
// length must match first.
void expect_same(const std::vector<float>& want, const float* got, int n, const char* what) {
    ASSERT_EQ(static_cast<int>(want.size()), n) << what;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(want[static_cast<size_t>(i)]) && std::isnan(got[i])) continue;
        ASSERT_EQ(float_bits(want[static_cast<size_t>(i)]), float_bits(got[i]))
            << what << " sample " << i << ": " << want[static_cast<size_t>(i)] << " vs " << got[i];
    }
}

// Exact halves and quarters, sample-rate pairs in both directions, ratios near 1, the identity,
// and upsampling.
const float k_ratios[] = {0.5f,
                          0.25f,
                          48000.0f / 44100.0f,
                          44100.0f / 48000.0f,
                          2.0f,
                          0.3f,
                          22050.0f / 48000.0f,
                          0.96875f,
                          1.0f,
                          3.7f,
                          0.0625f,
                          16000.0f / 44100.0f};
// Includes 0, 1, and lengths on and around multiples of 16 and 32.
const int k_lengths[] = {0, 1, 5, 15, 16, 17, 31, 32, 33, 47, 48, 49, 80, 257, 1024, 4099, 16384};

} // namespace

// Each case runs both the allocating call and the form that writes into caller buffers. Those
// buffers are sized exactly by dsp_resample_count and dsp_resample_work_count, and both must
// report intact guards afterwards.
TEST(DspResampleCache, BothFormsMatchPerCallComputation) {
    for (float ratio : k_ratios)
        for (int count : k_lengths)
            for (int kind = 0; kind < 3; ++kind) {
                const std::vector<float> x =
                    signal_of(kind, count, 7u + static_cast<uint32_t>(count));
                const std::vector<float> want = direct_resample(x, ratio);
                int n = -1;
                float* got = dsp_resample(x.data(), count, ratio, &n);
                expect_same(want, got, n, "allocating");
                std::free(got);

                ASSERT_EQ(dsp_resample_count(count, ratio), static_cast<int>(want.size()));
                const int work_n = dsp_resample_work_count(count, ratio);
                guarded_buffer out(static_cast<int>(want.size()));
                guarded_buffer work(work_n);
                const int written = dsp_resample(x.data(), count, ratio, out.data(), out.size(),
                                                 work.data(), work_n);
                expect_same(want, out.data(), written, "caller's buffer");
                EXPECT_TRUE(out.guards_intact() && work.guards_intact()) << count << " x " << ratio;
            }
}

// A buffer one sample short is refused and left as it was.
TEST(DspResampleCache, ShortBuffersRefusedUntouched) {
    const std::vector<float> x = random_interleaved(100, 3u);
    struct row {
        float ratio;
        int out_short;
        int work_short;
    };
    // Each row shortens the output or the work buffer by one sample. The call must return -1 and
    // leave every output sample at 5.
    for (const row r : {row{0.5f, 1, 0}, row{0.5f, 0, 1}, row{2.0f, 1, 0}, row{1.0f, 1, 0}}) {
        const int need = dsp_resample_count(100, r.ratio);
        const int work_n = dsp_resample_work_count(100, r.ratio) - r.work_short;
        std::vector<float> out(static_cast<size_t>(need), 5.0f);
        // If the shortened work size reaches 0, the vector still holds one element so that data()
        // points somewhere.
        std::vector<float> work(static_cast<size_t>(work_n > 0 ? work_n : 1), 5.0f);
        EXPECT_EQ(dsp_resample(x.data(), 100, r.ratio, out.data(), need - r.out_short, work.data(),
                               work_n),
                  -1)
            << r.ratio;
        for (float v : out) EXPECT_EQ(v, 5.0f);
    }
    float one = 0.0f;
    // A zero ratio writes nothing and returns 0 even without a work buffer. A negative count needs
    // 0 samples.
    EXPECT_EQ(dsp_resample(x.data(), 100, 0.0f, &one, 1, nullptr, 0), 0);
    EXPECT_EQ(dsp_resample_count(-4, 0.5f), 0);
}

// Offsets that collide in the weight table, ratios that push filters out
// of the per-thread filter slots, and threads with tables of their own.
TEST(DspResampleCache, CachesStayExactUnderChurnAndThreads) {
    // Two threads run the ratio list twice while this thread runs it once, all sharing the same
    // input. Each writes only its own results entry.
    const std::vector<float> x = random_interleaved(3000, 11u);
    auto check = [&](int rounds, bool& ok) {
        ok = true;
        for (int r = 0; r < rounds; ++r)
            for (float ratio : k_ratios) {
                const std::vector<float> want = direct_resample(x, ratio);
                int n = 0;
                float* got = dsp_resample(x.data(), 3000, ratio, &n);
                // Comparison of a call stops at its first mismatch, and ok stays false from then
                // on.
                for (int i = 0; i < n && ok; ++i)
                    ok = float_bits(want[static_cast<size_t>(i)]) == float_bits(got[i]);
                std::free(got);
            }
    };
    bool results[3] = {};
    std::thread a(check, 2, std::ref(results[0]));
    std::thread b(check, 2, std::ref(results[1]));
    check(1, results[2]);
    a.join();
    b.join();
    for (bool ok : results) EXPECT_TRUE(ok);
}
