// The resampler against a plain per-call implementation that designs its
// filter and computes every Lanczos weight afresh: the cached weights, the
// vector lowpass and the caller's-buffer form must give the same bits.
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::vector<float> direct_resample(const std::vector<float>& x, float ratio) {
    const int count = static_cast<int>(x.size());
    if (!(ratio > 0.0f)) return {};
    if (ratio == 1.0f) return x;
    const int out_n = dsp_round_i32(static_cast<double>(static_cast<float>(count) * ratio));
    std::vector<float> s = x;
    if (ratio < 1.0f) {
        const double v = static_cast<double>(16.0f * ratio);
        float mask[32] = {};
        const int whole = static_cast<int>(std::floor(v));
        for (int i = 0; i <= whole; ++i) mask[i] = 1.0f;
        mask[static_cast<int>(std::ceil(v))] = static_cast<float>(v - std::floor(v));
        for (int i = 1; i <= 15; ++i) mask[32 - i] = mask[i];
        mask[16] = mask[15];
        const float step = static_cast<float>(6.283185307179586 / 32.0);
        float h[32];
        for (int j = 0; j < 32; ++j) {
            const float angle = static_cast<float>(j) * step;
            float sum = 0.0f;
            for (int k = 0; k < 32; ++k)
                sum = sum + mask[k] * std::cos(angle * static_cast<float>(k));
            h[j] = sum * 0.03125f;
        }
        float* w = dsp_window("hamming", 32);
        float g[32];
        for (int t = 0; t < 32; ++t) g[t] = h[(t + 16) % 32] * w[t];
        std::free(w);
        std::vector<float> padded(static_cast<size_t>(count) + 63, 0.0f);
        std::copy(x.begin(), x.end(), padded.begin() + 31);
        for (int e = 16; e < count + 16; ++e) {
            float acc = 0.0f;
            for (int t = 0; t < 32; ++t) acc = acc + g[t] * padded[static_cast<size_t>(e + 31 - t)];
            s[static_cast<size_t>(e - 16)] = acc;
        }
    }
    std::vector<float> out(static_cast<size_t>(out_n), 0.0f);
    for (int j = 0; j < out_n; ++j) {
        const float q = static_cast<float>(j) / ratio;
        const double fl = std::floor(static_cast<double>(q));
        if (!(fl < 2147483648.0)) continue;
        const int64_t i0 = static_cast<int64_t>(fl);
        const float f = q - static_cast<float>(i0);
        float r = out[static_cast<size_t>(j)];
        for (int k = -3; k <= 4; ++k) {
            const int64_t o = i0 + k;
            if (!(0 < o && o < count)) continue;
            r = dsp_lanczos_weight(f - static_cast<float>(k)) * s[static_cast<size_t>(o)] + r;
        }
        out[static_cast<size_t>(j)] = r;
    }
    return out;
}

std::vector<float> signal_of(int kind, int count, uint32_t seed) {
    std::vector<float> v = random_interleaved(count, seed);
    static const float special[] = {0.0f, -0.0f, 1e-40f, -1.4e-45f, 1e30f, -2e33f, 3e38f};
    for (size_t i = 0; i < v.size(); ++i) {
        if (kind == 1 && i % 3 == 0) v[i] = special[(i / 3) % 7];
        if (kind == 2) v[i] = i % 2 != 0 ? -0.0f : 0.0f;
    }
    return v;
}

void expect_same(const std::vector<float>& want, const float* got, int n, const char* what) {
    ASSERT_EQ(static_cast<int>(want.size()), n) << what;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(want[static_cast<size_t>(i)]) && std::isnan(got[i])) continue;
        ASSERT_EQ(float_bits(want[static_cast<size_t>(i)]), float_bits(got[i]))
            << what << " sample " << i << ": " << want[static_cast<size_t>(i)] << " vs " << got[i];
    }
}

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
const int k_lengths[] = {0, 1, 5, 15, 16, 17, 31, 32, 33, 47, 48, 49, 80, 257, 1024, 4099, 16384};

} // namespace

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
    for (const row r : {row{0.5f, 1, 0}, row{0.5f, 0, 1}, row{2.0f, 1, 0}, row{1.0f, 1, 0}}) {
        const int need = dsp_resample_count(100, r.ratio);
        const int work_n = dsp_resample_work_count(100, r.ratio) - r.work_short;
        std::vector<float> out(static_cast<size_t>(need), 5.0f);
        std::vector<float> work(static_cast<size_t>(work_n > 0 ? work_n : 1), 5.0f);
        EXPECT_EQ(dsp_resample(x.data(), 100, r.ratio, out.data(), need - r.out_short, work.data(),
                               work_n),
                  -1)
            << r.ratio;
        for (float v : out) EXPECT_EQ(v, 5.0f);
    }
    float one = 0.0f;
    EXPECT_EQ(dsp_resample(x.data(), 100, 0.0f, &one, 1, nullptr, 0), 0);
    EXPECT_EQ(dsp_resample_count(-4, 0.5f), 0);
}

// Offsets that collide in the weight table, ratios that push filters out
// of the per-thread filter slots, and threads with tables of their own.
TEST(DspResampleCache, CachesStayExactUnderChurnAndThreads) {
    const std::vector<float> x = random_interleaved(3000, 11u);
    auto check = [&](int rounds, bool& ok) {
        ok = true;
        for (int r = 0; r < rounds; ++r)
            for (float ratio : k_ratios) {
                const std::vector<float> want = direct_resample(x, ratio);
                int n = 0;
                float* got = dsp_resample(x.data(), 3000, ratio, &n);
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
