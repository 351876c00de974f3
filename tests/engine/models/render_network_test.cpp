/*
 * Tests render_network, which loads a float blob of band ranges, offsets and two dense blocks, and
 * renders one deviation per band from a vector of levels. The expected values treat the levels as
 * normalised into each band's range and clamped, passed through the hidden and output blocks to
 * give per-band means, log-variances and scale exponents, and the means as going through an
 * orthonormal inverse DCT scaled by half_exp and the band range. Results stay within the limits
 * from set_limits or load_file. Rendering draws values from dsp_rand, whose state starts at its
 * first value on each new thread, so runs that are compared or that count draws happen on a fresh
 * thread.
 */
#include "models/render_network.h"

#include "dsp/dsp_numeric.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"

namespace {

using tovek::voice_config;
using tovek::fixtures::blob_writer;
using tovek::fixtures::dense_record;
using tovek::fixtures::filled_dense;
using tovek::nn::draw_normal_pair;
using tovek::nn::half_exp;
using tovek::nn::render_network;

const float nan_value = std::numeric_limits<float>::quiet_NaN();
// The value half_exp gives for 0, as the first worked case below checks; with scale exponents of 0
// each mean is multiplied by it.
const float e_zero = 0.9713478f;

// Reproduces the first count values the tests expect dsp_rand to return on a fresh thread: each
// step updates a 32-bit state with wraparound and keeps bits 16 to 30, so every value lies in
// 0..32767.
std::vector<int> generator_values(int count) {
    std::uint32_t state = 1;
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        out.push_back(static_cast<int>((state >> 16) & 32767u));
    }
    return out;
}

// Runs f on a new thread and waits for it, so the dsp_rand values f sees start from the first
// value of the sequence, as OneRenderDrawsOneValuePerBand checks.
template <typename F> void on_fresh_thread(F f) {
    std::thread(f).join();
}

// A network of n bands whose output block has zero weights and biases that
// set the means, log-variances of -400 (the drawn terms vanish) and scale
// exponents 0; ranges [0, 1], offsets 0.
blob_writer mean_network(const std::vector<float>& means) {
    const auto n = static_cast<int>(means.size());
    // The output bias holds n means, then n log-variances, then n scale exponents, matching the 3n
    // rows of the output block.
    std::vector<float> bias = means;
    bias.insert(bias.end(), means.size(), -400.0f);
    bias.insert(bias.end(), means.size(), 0.0f);
    return blob_writer().render_network(
        std::vector<float>(means.size(), 0.0f), std::vector<float>(means.size(), 1.0f),
        std::vector<float>(means.size(), 0.0f), filled_dense(2, n, 0, {0, 0}),
        filled_dense(3 * n, 2, 0, bias));
}

// A network of 4 bands with drawn terms that matter.
blob_writer noisy_network() {
    // Weights cycle from -0.75 to 0.75 in steps of 0.25 (i % 7 minus 3, times 0.25), so the output
    // rows are not constant and the drawn terms take part.
    std::vector<float> out_weights(12 * 3);
    for (std::size_t i = 0; i < out_weights.size(); ++i)
        out_weights[i] = 0.25f * static_cast<float>(static_cast<int>(i % 7) - 3);
    return blob_writer().render_network(
        {-60, -50, -40, -30}, {0, 10, 20, 30}, {0.1f, -0.1f, 0.2f, 0},
        dense_record{3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, {0.2f, 0.1f, 0}},
        dense_record{12, 3, out_weights, std::vector<float>(12, 0.5f)});
}

// Loads the blob, records a failure without stopping the test, and returns the network either way.
render_network loaded(const blob_writer& blob) {
    render_network net;
    EXPECT_TRUE(net.load_blob(blob.floats()));
    return net;
}

TEST(RenderNetwork, HalfExponentialMatchesItsWorkedValues) {
    struct e_case {
        float v;
        float want;
    };
    // Inputs at or below about -174.68 all give this same smallest value, which the checks below
    // pin near 1.108e-38.
    const float floor_value = half_exp(-1000.0f);
    for (const e_case& c : std::vector<e_case>{{0.0f, 0.9713478f},
                                               {2.0f, 2.7707825f},
                                               {-2.0f, 0.375f},
                                               {-174.68f, floor_value},
                                               {-1e30f, floor_value}}) {
        SCOPED_TRACE(c.v);
        // Bit patterns are compared, so each worked value must match exactly rather than within a
        // tolerance.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(half_exp(c.v)),
                  std::bit_cast<std::uint32_t>(c.want));
    }
    EXPECT_NEAR(floor_value, 1.108e-38f, 0.001e-38f);
    EXPECT_NE(half_exp(-174.0f), floor_value);
    // Large and infinite inputs must still give a finite result.
    for (float v : {1000.0f, 1e30f, std::numeric_limits<float>::infinity()})
        EXPECT_TRUE(std::isfinite(half_exp(v))) << v;
}

TEST(RenderNetwork, DrawsFromTheNamedValues) {
    float first = 1, second = 1;
    for (int b : {0, 5000, 32767}) {
        // A first argument of 32767 gives two zeros whatever the second argument is.
        draw_normal_pair(32767, b, first, second);
        EXPECT_EQ(first, 0.0f);
        EXPECT_EQ(second, 0.0f);
    }
    // b = 16384 is an angle of almost 0, so the first value is the radius.
    draw_normal_pair(0, 16384, first, second);
    EXPECT_NEAR(first, 6.0726f, 1e-3f);
    EXPECT_NEAR(second, 0.0f, 1e-3f);
    // Second arguments of 0 and 32767 both give the negative radius as the first value and about 0
    // as the second.
    for (int b : {0, 32767}) {
        draw_normal_pair(0, b, first, second);
        EXPECT_NEAR(first / 6.0726f, -1.0f, 1e-4f) << b;
        EXPECT_NEAR(second, 0.0f, 1e-4f) << b;
    }
}

TEST(RenderNetwork, DeviationsStayWithinTheLimits) {
    struct limit_case {
        std::string name;
        bool set;
        float upper, lower;
        float want_upper, want_lower;
    };
    // Limits with the wrong signs or NaN collapse to 0 and 0, and a network never given limits
    // keeps 24 for both, so every band then renders exactly 24.
    const std::vector<limit_case> cases = {
        {"set", true, 3.5f, -1.25f, 3.5f, -1.25f},
        {"wrong signs give 0", true, -2, 5, 0, 0},
        {"NaN gives 0", true, nan_value, nan_value, 0, 0},
        {"never set", false, 0, 0, 24, 24},
    };
    const std::vector<float> levels = {-20, 0, 5, 100};
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        render_network net = loaded(noisy_network());
        if (c.set) net.set_limits(c.upper, c.lower);
        EXPECT_EQ(net.upper_limit, c.want_upper);
        EXPECT_EQ(net.lower_limit, c.want_lower);
        // Each case renders on a fresh thread, so all cases see the same drawn values; 20 frames
        // cover many draws.
        on_fresh_thread([&] {
            for (int frame = 0; frame < 20; ++frame) {
                for (float d : net.render(levels)) {
                    EXPECT_GE(d, c.want_lower);
                    EXPECT_LE(d, c.want_upper);
                    // Equal limits leave no room, so each deviation must equal them.
                    if (c.want_upper == c.want_lower) {
                        EXPECT_EQ(d, c.want_upper);
                    }
                }
            }
        });
    }
}

TEST(RenderNetwork, CopyStartsWithLimitsOf24) {
    render_network source = loaded(noisy_network());
    source.set_limits(3, -3);
    // The copy takes the offsets and a separate copy of each layer, but not the limits, which go
    // back to 24.
    const render_network copy(source);
    EXPECT_EQ(copy.upper_limit, 24.0f);
    EXPECT_EQ(copy.lower_limit, 24.0f);
    EXPECT_EQ(copy.offsets, source.offsets);
    ASSERT_EQ(copy.layers.size(), 2u);
    EXPECT_NE(copy.layers[1].get(), source.layers[1].get());
    EXPECT_EQ(copy.layers[1]->weights, source.layers[1]->weights);
    // With both limits at 24, any levels render 24 in every band.
    EXPECT_EQ(copy.render({0, 0, 0, 0}), std::vector<float>(4, 24.0f));
}

TEST(RenderNetwork, NormalisesAndClampsEachBand) {
    // Hidden block: identity plus 0.5, so h = x + 0.5 in [0, 1]; the output
    // block passes h on as the means.
    const blob_writer blob = blob_writer().render_network(
        {0, 10}, {1, 20}, {0, 0}, dense_record{2, 2, {1, 0, 0, 1}, {0.5f, 0.5f}},
        dense_record{6, 2, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, -400, -400, 0, 0}});
    struct band_case {
        std::vector<float> levels;
        float a, b; // the means the levels give
    };
    // Levels outside a band's range clamp to its ends, and a NaN level gives the low end, as the
    // last case shows.
    const std::vector<band_case> cases = {
        {{1, 10}, 1, 0},
        {{5, -3}, 1, 0},
        {{0, 20}, 0, 1},
        {{-7, 99}, 0, 1},
        {{0.75f, 12.5f}, 0.75f, 0.25f},
        {{nan_value, 15}, 0, 0.5f},
    };
    for (const band_case& c : cases) {
        SCOPED_TRACE(c.levels[0]);
        render_network net = loaded(blob);
        // Limits of ±24 are wide enough that clamping never touches these values, whose size stays
        // below about 6.87.
        net.set_limits(24, -24);
        const std::vector<float> out = net.render(c.levels);
        // k is half_exp(0) times 1/sqrt(2), the two-point orthonormal inverse DCT weight; for
        // levels {0.75, 12.5}, a = 0.75 and b = 0.25, so want0 is about 0.6868 and want1 = 10 * k
        // * 0.5, about 3.4342.
        const double k = e_zero * 0.70710678;
        // Band ranges are 1 and 10.
        const double want0 = k * (c.a + c.b), want1 = 10.0 * k * (c.a - c.b);
        EXPECT_NEAR(out[0], want0, 1e-6 + std::fabs(want0) * 1e-6);
        EXPECT_NEAR(out[1], want1, 1e-6 + std::fabs(want1) * 1e-6);
    }
}

TEST(RenderNetwork, ZeroRangeBandGivesNoDeviation) {
    blob_writer blob = noisy_network();
    render_network net = loaded(blob);
    // Giving band 2 a zero range must make its deviation exactly 0, whatever its level.
    net.norm_max[2] = net.norm_min[2];
    net.set_limits(24, -24);
    on_fresh_thread([&] {
        for (float level : {-40.0f, -50.0f, 0.0f}) EXPECT_EQ(net.render({0, 0, level, 0})[2], 0.0f);
    });
}

TEST(RenderNetwork, LatentVectorGoesThroughTheOrthonormalInverseDct) {
    struct dct_case {
        std::vector<float> means;
        std::vector<double> want;
    };
    const double k = e_zero * 0.70710678;
    const double eighth = e_zero / std::sqrt(8.0);
    // Two bands {2, 0.5} give k * (2 + 0.5) and k * (2 - 0.5); a lone first mean of 1 over eight
    // bands spreads evenly as half_exp(0) / sqrt(8) in every band.
    const std::vector<dct_case> cases = {
        {{2, 0.5f}, {k * 2.5, k * 1.5}},
        {{-1, 3}, {k * 2, k * -4}},
        {{1, 0, 0, 0, 0, 0, 0, 0}, std::vector<double>(8, eighth)},
    };
    for (const dct_case& c : cases) {
        render_network net = loaded(mean_network(c.means));
        net.set_limits(24, -24);
        // Levels of 0.5 sit inside the [0, 1] ranges, and the zero weights make the means come
        // from the biases alone.
        const std::vector<float> out = net.render(std::vector<float>(c.means.size(), 0.5f));
        ASSERT_EQ(out.size(), c.want.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.want[i], 1e-6 + std::fabs(c.want[i]) * 1e-6) << i;
    }
}

TEST(RenderNetwork, Loads) {
    const blob_writer good = noisy_network();
    struct load_case {
        std::string name;
        std::vector<float> blob;
        bool loads;
    };
    // extra adds one trailing value to a good blob; eleven states a band count of 4 but gives only
    // 11 values after it.
    std::vector<float> extra = good.floats();
    extra.push_back(0);
    std::vector<float> eleven = {4};
    eleven.insert(eleven.end(), 11, 1.0f);
    // Overwrites the first value, which holds the band count.
    const auto with_count = [&](float n) {
        std::vector<float> b = good.floats();
        b[0] = n;
        return b;
    };
    // Band counts of 2 and 4 load, while 0, 1, 3 and NaN are refused, as are blocks whose shapes
    // disagree with the band count or with each other.
    const std::vector<load_case> cases = {
        {"well made", good.floats(), true},
        {"the smallest", mean_network({1, 2}).floats(), true},
        {"one value more", extra, false},
        {"count 4 with 11 values", eleven, false},
        {"empty", {}, false},
        {"n = 3",
         blob_writer()
             .render_network({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, filled_dense(2, 3, 0),
                             filled_dense(9, 2, 0))
             .floats(),
         false},
        {"n = 1",
         blob_writer()
             .render_network({0}, {1}, {0}, filled_dense(2, 1, 0), filled_dense(3, 2, 0))
             .floats(),
         false},
        {"n = 0", {0, 3, 0, 0, 3, 0, 0}, false},
        {"n NaN", with_count(nan_value), false},
        {"output block of 3n - 1 rows",
         blob_writer()
             .render_network({0, 0}, {1, 1}, {0, 0}, filled_dense(2, 2, 0), filled_dense(5, 2, 0))
             .floats(),
         false},
        {"hidden block of the wrong width",
         blob_writer()
             .render_network({0, 0}, {1, 1}, {0, 0}, filled_dense(2, 3, 0), filled_dense(6, 2, 0))
             .floats(),
         false},
        {"output block not taking the hidden rows",
         blob_writer()
             .render_network({0, 0}, {1, 1}, {0, 0}, filled_dense(2, 2, 0), filled_dense(6, 3, 0))
             .floats(),
         false},
        {"output block cut short", good.prefix(good.size() - 1), false},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        render_network net;
        EXPECT_EQ(net.load_blob(c.blob), c.loads);
    }
    // A refused blob must leave the network empty, not half loaded.
    render_network net;
    EXPECT_FALSE(net.load_blob(eleven));
    EXPECT_TRUE(net.norm_min.empty());
    EXPECT_TRUE(net.layers.empty());
}

TEST(RenderNetwork, BandCountAboveTheDctRangeIsRefused) {
    // The blocks match 131072 bands, so only the count itself can cause the refusal.
    const int n = 131072;
    const std::vector<float> zeros(static_cast<std::size_t>(n), 0.0f);
    const std::vector<float> ones(static_cast<std::size_t>(n), 1.0f);
    render_network net;
    EXPECT_FALSE(net.load_blob(
        blob_writer()
            .render_network(zeros, ones, zeros, filled_dense(1, n, 0), filled_dense(3 * n, 1, 0))
            .floats()));
}

class RenderNetworkFile : public ::testing::Test {
protected:
    // Creates a private temporary folder with a subfolder a holding a valid network and an empty
    // blob, so the paths below can be joined in several ways.
    void SetUp() override {
        char pattern[] = "/tmp/render_network_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(mkdir((root_ + "/a").c_str(), 0700), 0);
        ASSERT_TRUE(noisy_network().write_file(root_ + "/a/net.bin"));
        ASSERT_TRUE(blob_writer().write_file(root_ + "/a/empty.bin"));
    }
    // Files are removed before the folders, since rmdir only removes empty folders.
    void TearDown() override {
        std::remove((root_ + "/a/net.bin").c_str());
        std::remove((root_ + "/a/empty.bin").c_str());
        rmdir((root_ + "/a").c_str());
        rmdir(root_.c_str());
    }
    std::string root_;
};

TEST_F(RenderNetworkFile, JoinsFolderAndFileAndSetsTheLimits) {
    struct path_case {
        std::string file;
        std::string folder;
        bool loads;
    };
    const std::vector<path_case> cases = {
        {root_ + "/a/net.bin", "", true}, // no folder: the file is the path
        {"net.bin", root_ + "/a", true},
        {"net.bin", root_ + "/a/", true}, // read as ".../a//net.bin"
        {"a/net.bin", root_, true},
        {"net.bin", "", false},
        {"empty.bin", root_ + "/a", false},
        {"absent.bin", root_ + "/a", false},
        {"", root_ + "/a", false}, // the folder itself is no file
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.file);
        render_network net;
        // Starting limits of 1 and -1 show whether a load replaced them: only a successful load
        // takes the entry's 3.5 and -1.25.
        net.set_limits(1, -1);
        EXPECT_EQ(net.load_file(voice_config::network_entry{c.file, 3.5, -1.25}, c.folder),
                  c.loads);
        EXPECT_EQ(net.upper_limit, c.loads ? 3.5f : 1.0f);
        EXPECT_EQ(net.lower_limit, c.loads ? -1.25f : -1.0f);
    }
    render_network fresh;
    // load_path reads the file without touching the limits, so a fresh network keeps 24 and 24.
    EXPECT_TRUE(fresh.load_path(root_ + "/a/net.bin"));
    EXPECT_EQ(fresh.upper_limit, 24.0f);
    EXPECT_EQ(fresh.lower_limit, 24.0f);
}

TEST(RenderNetwork, NetworkEntryDefaults) {
    const voice_config::network_entry entry;
    EXPECT_TRUE(entry.file.empty());
    // An entry's default lower limit is -24, unlike the 24 that an unset network holds.
    EXPECT_EQ(entry.upper, 24.0);
    EXPECT_EQ(entry.lower, -24.0);
}

TEST(RenderNetwork, OneRenderDrawsOneValuePerBand) {
    const render_network net = loaded(noisy_network());
    // A render of four bands must take exactly four generator values, leaving the fifth as the
    // next one.
    const std::vector<int> sequence = generator_values(5);
    std::vector<float> first, second;
    int next = -1, untouched = -1;
    on_fresh_thread([&] {
        first = net.render({-20, 0, 5, 100});
        next = dsp_rand();
    });
    on_fresh_thread([&] { second = net.render({-20, 0, 5, 100}); });
    EXPECT_EQ(next, sequence[4]);
    // Both renders start from a fresh generator, so their outputs must match.
    EXPECT_EQ(first, second);
    // Too few levels: no deviation and no draw.
    on_fresh_thread([&] {
        EXPECT_EQ(net.render({1, 2}), std::vector<float>(4, 0.0f));
        untouched = dsp_rand();
    });
    // Getting sequence[0] shows that the short render drew nothing.
    EXPECT_EQ(untouched, sequence[0]);
}

} // namespace
