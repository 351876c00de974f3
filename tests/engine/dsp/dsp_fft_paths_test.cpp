// Every instruction path of the FFT gives the scalar path's bits, over every
// size, both signs and inputs that reach the edges of the float range.
#include "dsp/dsp_fft.h"
#include "dsp_fft_kernels.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Restores the path chosen at start-up when a test ends.
class isa_guard {
public:
    isa_guard() : saved_(dsp_cfft_isa()) {}
    ~isa_guard() { dsp_cfft_set_isa(saved_); }
    isa_guard(const isa_guard&) = delete;
    isa_guard& operator=(const isa_guard&) = delete;

private:
    dsp_fft_isa saved_;
};

const char* isa_name(dsp_fft_isa isa) {
    switch (isa) {
        case dsp_fft_isa::scalar:
            return "scalar";
        case dsp_fft_isa::sse2:
            return "sse2";
        case dsp_fft_isa::avx:
            return "avx";
    }
    return "?";
}

std::vector<dsp_fft_isa> vector_paths() {
    std::vector<dsp_fft_isa> paths;
    for (dsp_fft_isa isa : {dsp_fft_isa::sse2, dsp_fft_isa::avx})
        if (dsp_cfft_isa_available(isa)) paths.push_back(isa);
    return paths;
}

// Values drawn from `pool` at a rate of one in `every`, random ones in
// [-1, 1) between them.
std::vector<float> sprinkled(int count, uint32_t seed, const std::vector<float>& pool, int every) {
    std::vector<float> v = random_interleaved(count, seed);
    uint32_t s = seed ^ 0x9e3779b9u;
    for (float& f : v) {
        s = s * 1664525u + 1013904223u;
        if (static_cast<int>((s >> 8) % static_cast<uint32_t>(every)) == 0)
            f = pool[(s >> 20) % pool.size()];
    }
    return v;
}

struct input_case {
    const char* name;
    std::vector<float> pool;
    int every;
};

const std::vector<input_case>& input_cases() {
    static const std::vector<input_case> cases = {
        {"random", {0.0f}, 1 << 30},
        {"zeros and denormals", {0.0f, -0.0f, 1.4e-45f, -1.4e-45f, 1e-40f, -3e-39f, 1e-38f}, 2},
        {"large magnitudes", {1e30f, -1e30f, 2.5e33f, -7e34f, 0.0f, -0.0f}, 3},
        {"overflowing", {3e38f, -3e38f, 1e-40f, -0.0f}, 16},
        {"all zero", {0.0f}, 1},
        {"all negative zero", {-0.0f}, 1},
    };
    return cases;
}

std::vector<float> run_cfft(dsp_fft_isa isa, int count, int sign, const std::vector<float>& x,
                            bool& guards_ok) {
    dsp_cfft_set_isa(isa);
    guarded_buffer buf(count);
    std::memcpy(buf.data(), x.data(), x.size() * sizeof(float));
    dsp_cfft(count, sign, buf.data());
    guards_ok = buf.guards_intact();
    return {buf.data(), buf.data() + count};
}

// First differing float, or -1. Every bit counts, except that NaNs match
// NaNs: which of two NaN operands a sum passes on (and with it the sign)
// is the compiler's choice of operand order, on the scalar path as well.
int first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (float_bits(a[i]) != float_bits(b[i])) return static_cast<int>(i);
    }
    return -1;
}

} // namespace

TEST(DspCfftPaths, EveryPathMatchesScalarBitForBit) {
    isa_guard guard;
    for (dsp_fft_isa isa : vector_paths())
        for (int count = 4; count <= 2 * k_fft_table_max; count *= 2)
            for (int sign : {-1, 1})
                for (const input_case& c : input_cases())
                    for (uint32_t seed : {1u, 20261215u}) {
                        const std::vector<float> x =
                            sprinkled(count, seed + static_cast<uint32_t>(count), c.pool, c.every);
                        bool scalar_ok = false, vector_ok = false;
                        const std::vector<float> want =
                            run_cfft(dsp_fft_isa::scalar, count, sign, x, scalar_ok);
                        const std::vector<float> got = run_cfft(isa, count, sign, x, vector_ok);
                        const int at = first_difference(want, got);
                        ASSERT_EQ(at, -1)
                            << isa_name(isa) << " count " << count << " sign " << sign << " input "
                            << c.name << " seed " << seed << ": " << want[at] << " vs " << got[at];
                        ASSERT_TRUE(scalar_ok && vector_ok) << isa_name(isa) << " count " << count;
                    }
}

// The passes on their own, at every table size, including the conjugating
// pass and blocks that do not start on a vector boundary.
TEST(DspCfftPaths, PassesMatchScalarBitForBit) {
    isa_guard guard;
    using pass_fn = void (*)(int, float*);
    const struct {
        const char* name;
        pass_fn fn;
    } passes[] = {{"plain", dsp_cfft_pass_plain},
                  {"plain conj", dsp_cfft_pass_plain_conj},
                  {"shifted", dsp_cfft_pass_shifted}};
    for (dsp_fft_isa isa : vector_paths())
        for (const auto& p : passes)
            for (int n = 32; n <= 2 * k_fft_table_max; n *= 2)
                for (int shift : {0, 1, 3}) {
                    const std::vector<float> x =
                        sprinkled(n, 555u + static_cast<uint32_t>(n), input_cases()[2].pool, 7);
                    std::vector<float> results[2];
                    for (int k = 0; k < 2; ++k) {
                        dsp_cfft_set_isa(k == 0 ? dsp_fft_isa::scalar : isa);
                        guarded_buffer buf(n + shift);
                        std::memcpy(buf.data() + shift, x.data(), x.size() * sizeof(float));
                        p.fn(n, buf.data() + shift);
                        ASSERT_TRUE(buf.guards_intact()) << p.name << " n " << n;
                        results[k].assign(buf.data() + shift, buf.data() + shift + n);
                    }
                    ASSERT_EQ(first_difference(results[0], results[1]), -1)
                        << isa_name(isa) << " " << p.name << " n " << n << " shift " << shift;
                }
}

TEST(DspCfftPaths, UnavailablePathIsRefusedAndScalarAlwaysAvailable) {
    isa_guard guard;
    EXPECT_TRUE(dsp_cfft_isa_available(dsp_fft_isa::scalar));
    EXPECT_TRUE(dsp_cfft_set_isa(dsp_fft_isa::scalar));
    EXPECT_EQ(dsp_cfft_isa(), dsp_fft_isa::scalar);
    if (!dsp_cfft_isa_available(dsp_fft_isa::avx)) {
        EXPECT_FALSE(dsp_cfft_set_isa(dsp_fft_isa::avx));
        EXPECT_EQ(dsp_cfft_isa(), dsp_fft_isa::scalar);
    }
}

// Tables are built on first use; threads asking for the same size at once
// must all see the finished table.
TEST(DspCfftPaths, TablesBuiltOnceUnderConcurrentFirstUse) {
    std::vector<std::vector<const float*>> seen(4);
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&s] {
            for (int n = 64; n <= k_fft_table_max; n *= 2) {
                s.push_back(dsp_cfft_plain_table(n));
                s.push_back(dsp_cfft_shifted_table(n));
            }
        });
    for (auto& t : threads) t.join();
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[0]);
    // Index 1 of the plain table of 64 floats is e^(i pi/16), rounded; each
    // part is stored twice, the imaginary parts 16 floats after the real ones.
    const float* w = dsp_cfft_plain_table(64);
    for (int k : {2, 3}) {
        EXPECT_NEAR(w[k], 0.98078525f, 1e-6f);
        EXPECT_NEAR(w[16 + k], 0.19509032f, 1e-6f);
    }
}
