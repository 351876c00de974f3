/*
 * Checks the Gaussian mixture wrapper gmm and its gmm_stats accumulator against hand-worked
 * values. The helpers at the top copy arrays out of the gmm_model record a gmm exposes, so tests
 * can set weights, means and variances directly, call prepare to fill the log constants, and then
 * compare blobs, likelihoods and posteriors. Read tests start from a prepared prior mixture so
 * that a refused blob shows up as no change. Copies, reads and sub-mixtures come back with their
 * constants at gmm_constants_not_computed, so tests call prepare again before taking likelihoods
 * from them.
 */
#include "models/gmm.h"
#include "models/gmm_model.h"
#include "models/gmm_stats.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"

namespace {

using tovek::gmm;
using tovek::gmm_stats;
using tovek::fixtures::blob_writer;

const double two_pi = 2.0 * 3.141592653589793;

// Each of these helpers copies one array of the record into a vector: weights and log constants
// hold K values, while means and variances hold K·D values in component-major order, with
// component 0's D values first.
std::vector<float> weights_of(const gmm& g) {
    const gmm_model* r = g.record();
    return {r->weights, r->weights + g.num_components()};
}
std::vector<float> means_of(const gmm& g) {
    const gmm_model* r = g.record();
    return {r->means, r->means + g.num_components() * g.num_dims()};
}
std::vector<float> variances_of(const gmm& g) {
    const gmm_model* r = g.record();
    return {r->variances, r->variances + g.num_components() * g.num_dims()};
}
std::vector<float> constants_of(const gmm& g) {
    const gmm_model* r = g.record();
    return {r->log_constants, r->log_constants + g.num_components()};
}

// A mixture with values of its own, prepared, so "unchanged" is visible.
gmm prior_mixture() {
    // K=2, D=1: weights 0.25/0.75, means 0/3, variances 2/1. Each component differs from a fresh
    // one, and prepare gives it computed constants that a refused read must also keep.
    gmm g(2, 1);
    g.record()->weights[0] = 0.25f;
    g.record()->weights[1] = 0.75f;
    g.record()->means[1] = 3.0f;
    g.record()->variances[0] = 2.0f;
    g.prepare();
    return g;
}

void expect_same_mixture(const gmm& a, const gmm& b) {
    // to_blob leaves the constants out, so they are compared separately.
    EXPECT_EQ(a.to_blob(), b.to_blob());
    EXPECT_EQ(constants_of(a), constants_of(b));
}

struct read_case {
    std::string name;
    std::vector<float> blob;
    // How far load_blob moved past the start of blob, in floats.
    std::ptrdiff_t consumed;
    // nullopt: the mixture stays as it was; otherwise its K, D, weights,
    // means and variances after the read.
    std::optional<std::vector<float>> result;
};

TEST(GmmRead, PositionsAndContentsForEveryRecordShape) {
    const float nan_value = std::numeric_limits<float>::quiet_NaN();
    // K=2, D=3: 2 header floats, 2 weights, 6 means and 6 variances, 16 floats in all.
    const blob_writer whole =
        blob_writer().mixture(2, 3, {0.4f, 0.6f}, {1, 2, 3, 4, 5, 6}, {1, 1, 2, 2, 3, 3});
    // The cases show the read in stages. The header needs both counts, and fractional counts
    // truncate (1.9 and 1.2 become 1 and 1). Weights are taken only when all K are present;
    // otherwise they fall back to 1/K, here 0.5. Means and variances are taken only together, so
    // 15 floats stop at 4 just as 4 do, and missing ones read as 0. A refused header (negative,
    // NaN, 65536·65536 = 2^32 cells, or 1e8 components even with D=0) moves past its 2 floats but
    // leaves the mixture as it was.
    const std::vector<read_case> cases = {
        {"complete", whole.floats(), 16, whole.floats()},
        {"one float", whole.prefix(1), 0, std::nullopt},
        {"weights only", whole.prefix(4), 4,
         std::vector<float>{2, 3, 0.4f, 0.6f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"variances cut short", whole.prefix(15), 4,
         std::vector<float>{2, 3, 0.4f, 0.6f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"weights cut short", whole.prefix(3), 2,
         std::vector<float>{2, 3, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no components", blob_writer().count(0).count(3).value(7).floats(), 2,
         std::vector<float>{0, 3}},
        {"no dimensions", blob_writer().mixture(2, 0, {0.3f, 0.7f}, {}, {}).floats(), 4,
         std::vector<float>{2, 0, 0.3f, 0.7f}},
        {"fractional header", blob_writer().count(1.9).count(1.2).values({1, 5, 2}).floats(), 5,
         std::vector<float>{1, 1, 1, 5, 2}},
        {"negative components", blob_writer().count(-1).count(2).values({1, 2, 3}).floats(), 2,
         std::nullopt},
        {"negative dimensions", blob_writer().count(1).count(-2).values({1, 2, 3}).floats(), 2,
         std::nullopt},
        {"NaN components", blob_writer().value(nan_value).count(2).values({1, 2}).floats(), 2,
         std::nullopt},
        {"cells beyond the ceiling", blob_writer().count(65536).count(65536).value(1).floats(), 2,
         std::nullopt},
        {"components beyond the ceiling", blob_writer().count(100000000).count(0).floats(), 2,
         std::nullopt},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh prepared prior for each case, so a refused read can be compared against an
        // untouched one.
        gmm g = prior_mixture();
        // load_blob returns a pointer to the first float it did not use; its distance from the
        // start is the count consumed.
        const float* at = g.load_blob(c.blob.data(), c.blob.data() + c.blob.size());
        EXPECT_EQ(at - c.blob.data(), c.consumed);
        if (!c.result) {
            expect_same_mixture(g, prior_mixture());
            continue;
        }
        EXPECT_EQ(g.to_blob(), *c.result);
        // Any read that changes the mixture leaves every constant at the mark, so prepare must
        // follow before likelihoods are taken.
        for (float v : constants_of(g)) EXPECT_EQ(v, gmm_constants_not_computed);
    }
}

TEST(GmmRead, ToBlobRoundTrips) {
    gmm g(3, 2);
    for (int i = 0; i < 6; ++i) {
        g.record()->means[i] = static_cast<float>(i) * 0.5f - 1.0f;
        g.record()->variances[i] = 0.25f + static_cast<float>(i);
    }
    g.record()->weights[1] = 0.125f;
    const std::vector<float> blob = g.to_blob();
    // 2 header floats, 3 weights, then 2·3 means and 2·3 variances: 17 floats.
    ASSERT_EQ(blob.size(), 2u + 3u + 2u * 3u * 2u);
    // Loading into a 1×1 mixture shows that the read takes K and D from the blob.
    gmm back(1, 1);
    EXPECT_EQ(back.load_blob(blob.data(), blob.data() + blob.size()), blob.data() + blob.size());
    EXPECT_EQ(back.num_components(), 3);
    EXPECT_EQ(back.num_dims(), 2);
    EXPECT_EQ(weights_of(back), weights_of(g));
    EXPECT_EQ(means_of(back), means_of(g));
    EXPECT_EQ(variances_of(back), variances_of(g));
}

TEST(Gmm, FreshMixtureHasUnitGaussians) {
    const int k = 3, d = 5;
    gmm g(k, d);
    EXPECT_EQ(weights_of(g), std::vector<float>(k, 1.0f / 3.0f));
    EXPECT_EQ(means_of(g), std::vector<float>(k * d, 0.0f));
    EXPECT_EQ(variances_of(g), std::vector<float>(k * d, 1.0f));
    // The gmm constructor sets the last floor cell, index K·D−1 = 14, to 0.0001; gmm_create below
    // leaves the floor at 0.
    EXPECT_EQ(g.record()->floor[k * d - 1], 0.0001f);
    for (float v : constants_of(g)) EXPECT_EQ(v, gmm_constants_not_computed);
    g.prepare();
    // With unit variances the stored constant is −D·log(2π), about −9.19 for D=5. That is twice
    // the −0.5·D·log(2π) term in the likelihood below.
    for (float v : constants_of(g)) EXPECT_NEAR(v, -d * std::log(two_pi), 1e-5);
    // The squares sum to 0.25+1+4+0+2.25 = 7.5, so each component's log-likelihood is about −4.59
    // − 3.75 = −8.34.
    const std::vector<float> x = {0.5f, -1.0f, 2.0f, 0.0f, 1.5f};
    double squares = 0.0;
    for (float v : x) squares += static_cast<double>(v) * v;
    for (int c = 0; c < k; ++c)
        EXPECT_NEAR(g.component_log_likelihood(x, c), -0.5 * d * std::log(two_pi) - 0.5 * squares,
                    1e-5);
}

TEST(Gmm, PrepareOnlyFromTheNotComputedMark) {
    gmm g(2, 1);
    g.record()->log_constants[0] = 5.0f;
    // A value other than the mark in the first constant keeps prepare from filling even the second
    // one, which stays at the mark.
    g.prepare();
    EXPECT_EQ(constants_of(g), (std::vector<float>{5.0f, gmm_constants_not_computed}));
    // Once computed, later calls change nothing either.
    gmm h(1, 1);
    h.prepare();
    const float computed = h.record()->log_constants[0];
    // A variance changed after prepare leaves the old constant in place; only constants at the
    // mark are recomputed.
    h.record()->variances[0] = 4.0f;
    h.prepare();
    EXPECT_EQ(h.record()->log_constants[0], computed);
}

TEST(Gmm, AssignmentCopiesValuesButNotConstants) {
    const gmm source = prior_mixture();
    gmm target(5, 5);
    target = source;
    EXPECT_EQ(target.to_blob(), source.to_blob());
    // The target gets its own record rather than sharing the source's.
    EXPECT_NE(target.record(), source.record());
    // Copy assignment resets the constants to the mark even though the source was prepared, and it
    // gives the target the 0.0001 floor.
    for (float v : constants_of(target)) EXPECT_EQ(v, gmm_constants_not_computed);
    EXPECT_EQ(target.record()->floor[0], 0.0001f);
    // Prepared again, the copy computes the same bits as its source.
    target.prepare();
    EXPECT_EQ(constants_of(target), constants_of(source));
    EXPECT_EQ(target.posterior({1.5f}, 0.7), source.posterior({1.5f}, 0.7));

    gmm self = prior_mixture();
    gmm& alias = self;
    // Self-assignment through an alias keeps the computed constants, unlike assignment from a
    // different mixture.
    self = alias;
    expect_same_mixture(self, prior_mixture());

    // Move construction and move assignment both keep the computed constants, since
    // expect_same_mixture compares them too.
    gmm moved(std::move(self));
    expect_same_mixture(moved, prior_mixture());
    gmm assigned(1, 1);
    assigned = std::move(moved);
    expect_same_mixture(assigned, prior_mixture());
}

TEST(Gmm, SubMixtureKeepsWeightsAndTheChosenDimensions) {
    gmm g(2, 4);
    for (int i = 0; i < 8; ++i) {
        g.record()->means[i] = static_cast<float>(i);
        g.record()->variances[i] = static_cast<float>(10 + i);
    }
    g.record()->weights[0] = 0.1f;
    g.record()->weights[1] = 0.9f;
    g.prepare();
    // sub_mixture(first, count) takes dimensions 1 and 2 of every component. In the
    // component-major layout these are means 1,2 of component 0 and 5,6 of component 1.
    const gmm sub = g.sub_mixture(1, 2);
    EXPECT_EQ(sub.num_components(), 2);
    EXPECT_EQ(sub.num_dims(), 2);
    EXPECT_EQ(weights_of(sub), weights_of(g));
    EXPECT_EQ(means_of(sub), (std::vector<float>{1, 2, 5, 6}));
    EXPECT_EQ(variances_of(sub), (std::vector<float>{11, 12, 15, 16}));
    for (float v : constants_of(sub)) EXPECT_EQ(v, gmm_constants_not_computed);
    // 3+2 = 5 runs past D=4, and a negative first dimension is refused.
    EXPECT_THROW(g.sub_mixture(3, 2), std::invalid_argument);
    EXPECT_THROW(g.sub_mixture(-1, 1), std::invalid_argument);
}

TEST(Gmm, LikelihoodGuards) {
    gmm g(2, 3);
    g.record()->variances[0] = 0.0f;
    g.prepare();
    // Zero variance with zero difference is 0/0.
    EXPECT_EQ(g.component_log_likelihood({0, 0, 0}, 0), -999.0f);
    // Component indices outside [0, K), here 2 and −1, give the same −999 value.
    EXPECT_EQ(g.component_log_likelihood({0, 0, 0}, 2), -999.0f);
    EXPECT_EQ(g.component_log_likelihood({0, 0, 0}, -1), -999.0f);
    // A short frame is read only as far as it goes; the rest counts as 0.
    EXPECT_EQ(g.component_log_likelihood({1, 2}, 1), g.component_log_likelihood({1, 2, 0}, 1));
    EXPECT_EQ(g.posterior({1, 2}, 1.0), g.posterior({1, 2, 0}, 1.0));
}

TEST(Gmm, CreationRefusesBadSizes) {
    EXPECT_EQ(gmm_create(-1, 2), nullptr);
    EXPECT_EQ(gmm_create(2, -1), nullptr);
    // 65536·65536 = 2^32 cells, and 1e8 components with no dimensions, both exceed the size
    // ceiling.
    EXPECT_EQ(gmm_create(65536, 65536), nullptr);
    EXPECT_EQ(gmm_create(100000000, 0), nullptr);
    // gmm_free accepts a null model.
    gmm_free(nullptr);
    // The constructor reports the same refusals as exceptions: invalid_argument for a negative
    // size and bad_alloc for one past the ceiling.
    EXPECT_THROW(gmm(-1, 1), std::invalid_argument);
    EXPECT_THROW(gmm(65536, 65536), std::bad_alloc);

    gmm_model* model = gmm_create(2, 2);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->weights[1], 0.5f);
    EXPECT_EQ(model->floor[3], 0.0f);
    model->variances[0] = 1.0f;
    model->log_constants[0] = 1.0f;
    // gmm_copy copies the values but resets the constants to the mark, as gmm copy assignment
    // does.
    gmm_model* copy = gmm_copy(model);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->variances[0], 1.0f);
    EXPECT_EQ(copy->log_constants[0], gmm_constants_not_computed);
    gmm_free(copy);
    gmm_free(model);
}

// Builds a 1-D mixture with unit variances, K taken from the length of weights, and prepares it;
// means needs at least as many entries.
gmm mixture_1d(std::vector<float> weights, std::vector<float> means) {
    gmm g(static_cast<std::int32_t>(weights.size()), 1);
    for (std::size_t k = 0; k < weights.size(); ++k) {
        g.record()->weights[k] = weights[k];
        g.record()->means[k] = means[k];
    }
    g.prepare();
    return g;
}

TEST(GmmPosterior, KernelCases) {
    struct posterior_case {
        std::string name;
        gmm mixture;
        std::vector<float> x;
        double scale;
        std::vector<float> want;
    };
    // The posterior normalises weight times scaled likelihood, so weights need not sum to 1. With
    // scale 0 the likelihoods drop out, and weights 1 and 3 give 0.25 and 0.75. Means at ±20000
    // with x=0 put both log joints near −2e8; the result then keeps the weights' proportion
    // (0.75/0.25) rather than turning into NaN. Zero weights give zero posteriors.
    const std::vector<posterior_case> cases = {
        {"identical components", mixture_1d({0.5f, 0.5f}, {1, 1}), {7.5f}, 1.0, {0.5f, 0.5f}},
        {"scale 0 gives normalised weights", mixture_1d({1, 3}, {0, 9}), {9}, 0.0, {0.25f, 0.75f}},
        {"one component", mixture_1d({1}, {2}), {-30}, 1.0, {1}},
        {"no components", gmm(0, 2), {1, 2}, 1.0, {}},
        {"both log joints below the start maximum",
         mixture_1d({0.5f, 0.5f}, {20000, -20000}),
         {0},
         1.0,
         {0.5f, 0.5f}},
        {"underflow keeps unequal weights",
         mixture_1d({0.75f, 0.25f}, {20000, -20000}),
         {0},
         1.0,
         {0.75f, 0.25f}},
        {"all weights zero", mixture_1d({0, 0}, {0, 1}), {0}, 1.0, {0, 0}},
        {"one weight zero", mixture_1d({0, 2}, {0, 1}), {0}, 1.0, {0, 1}},
    };
    for (const posterior_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table holds copies, whose constants are not computed.
        gmm mixture = c.mixture;
        mixture.prepare();
        const std::vector<float> p = mixture.posterior(c.x, c.scale);
        ASSERT_EQ(p.size(), c.want.size());
        for (std::size_t k = 0; k < p.size(); ++k) EXPECT_NEAR(p[k], c.want[k], 1e-6) << k;
    }
}

TEST(GmmPosterior, MatchesDoubleReference) {
    gmm g(3, 2);
    const float means[] = {0, 1, 2, -1, -0.5f, 0.5f};
    const float variances[] = {1, 2, 0.5f, 1.5f, 3, 0.25f};
    const float weights[] = {0.2f, 0.5f, 0.3f};
    for (int i = 0; i < 6; ++i) {
        g.record()->means[i] = means[i];
        g.record()->variances[i] = variances[i];
    }
    for (int k = 0; k < 3; ++k) g.record()->weights[k] = weights[k];
    g.prepare();
    const std::vector<float> x = {0.3f, -0.7f};
    // The reference is w_k·exp(scale·l_k) normalised over k, so the scale tempers only the
    // likelihood, not the weight.
    for (double scale : {1.0, 0.5, 2.0}) {
        double joint[3], total = 0.0;
        for (int k = 0; k < 3; ++k) {
            double l = 0.0;
            for (int d = 0; d < 2; ++d) {
                // Means and variances are read in component-major order, at index k·2+d.
                const double v = variances[k * 2 + d], diff = x[d] - means[k * 2 + d];
                l += -0.5 * std::log(two_pi * v) - 0.5 * diff * diff / v;
            }
            joint[k] = weights[k] * std::exp(scale * l);
            total += joint[k];
        }
        const std::vector<float> p = g.posterior(x, scale);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], joint[k] / total, 1e-6) << scale;
    }
}

TEST(GmmStats, OneComponentAddsTheFrameItself) {
    gmm g(1, 3);
    g.prepare();
    gmm_stats stats(1, 3);
    const std::vector<float> x = {1.0f, -2.0f, 0.5f};
    // With one component of weight 1 the posterior is 1. The returned best log joint is then the
    // plain log-likelihood, −1.5·log(2π) − 0.5·(1+4+0.25) ≈ −2.76 − 2.63 = −5.38, and the sums
    // take x and x² unchanged.
    const float best = stats.accumulate(g, x);
    EXPECT_NEAR(best, -1.5 * std::log(two_pi) - 0.5 * (1.0 + 4.0 + 0.25), 1e-5);
    EXPECT_EQ(stats.occupancy, std::vector<float>{1.0f});
    EXPECT_EQ(stats.sum_x, x);
    EXPECT_EQ(stats.sum_x2, (std::vector<float>{1.0f, 4.0f, 0.25f}));
    EXPECT_EQ(stats.frame_count, 1.0f);
}

TEST(GmmStats, OccupancySumsToFrameCount) {
    gmm g(3, 2);
    // Means i%3−1 place the components at (−1,0), (1,−1) and (0,1).
    for (int i = 0; i < 6; ++i) g.record()->means[i] = static_cast<float>(i % 3) - 1.0f;
    g.prepare();
    gmm_stats stats(3, 2);
    const int n = 50;
    for (int t = 0; t < n; ++t)
        stats.accumulate(
            g, {static_cast<float>(t % 7) * 0.3f - 1.0f, static_cast<float>(t % 5) - 2.0f});
    EXPECT_EQ(stats.frame_count, static_cast<float>(n));
    // Each frame's posteriors sum to 1, so the occupancies total the 50 frames up to float
    // rounding.
    EXPECT_NEAR(stats.occupancy[0] + stats.occupancy[1] + stats.occupancy[2], n, 1e-4);
}

TEST(GmmStats, EdgeCasesStayFinite) {
    gmm none(0, 2);
    gmm_stats empty(0, 2);
    // With no components, accumulate returns −1e8 and still counts the frame.
    EXPECT_EQ(empty.accumulate(none, {1, 2}), -1e8f);
    EXPECT_EQ(empty.frame_count, 1.0f);

    // Both log joints far below -1e8: the statistics get 0.5 each, not NaN.
    const gmm far = mixture_1d({0.5f, 0.5f}, {20000, -20000});
    gmm_stats stats(2, 1);
    EXPECT_EQ(stats.accumulate(far, {0}), -1e8f);
    EXPECT_NEAR(stats.occupancy[0], 0.5f, 1e-6);
    EXPECT_NEAR(stats.occupancy[1], 0.5f, 1e-6);
    // x=0 makes the weighted sum 0 whatever the split.
    EXPECT_EQ(stats.sum_x[0], 0.0f);

    // A short frame counts its missing elements as 0.
    gmm g(1, 3);
    g.prepare();
    gmm_stats a(1, 3), b(1, 3);
    EXPECT_EQ(a.accumulate(g, {1, 2}), b.accumulate(g, {1, 2, 0}));
    EXPECT_EQ(a.sum_x2, b.sum_x2);

    // Statistics sized for K=2, D=1 refuse a mixture with K=1, D=3.
    EXPECT_THROW(stats.accumulate(g, {1, 2, 3}), std::invalid_argument);
    EXPECT_THROW(gmm_stats(-1, 2), std::invalid_argument);
}

} // namespace
