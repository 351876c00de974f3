/*
 * Checks how the simple and voice transformers read, write, clone and apply their float records,
 * and how vector_pair combines results. Each read case sets marker values, loads a whole blob or a
 * prefix of it, then compares the returned position and the fields. Truncated and bad-size records
 * therefore show exactly which fields a load touches. Transform cases build small one-dimensional
 * mixtures with fixed deltas and compare the result against a reference sum of posterior-weighted
 * deltas computed from a prepared copy of the same mixture.
 */
#include "models/simple_transformer.h"
#include "models/transformer_base.h"
#include "models/vector_pair.h"
#include "models/voice_transformer.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"

namespace {

using tovek::simple_transformer;
using tovek::transformer_base;
using tovek::vector_pair;
using tovek::voice_transformer;
using tovek::fixtures::blob_writer;

// Used below as a bad vtmagn size; converting it to double keeps it NaN.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

// Marker values set before a load; if they are still there afterwards, the load left the base
// fields alone.
void set_prior_fields(transformer_base& t) {
    t.source_f0 = 111.0f;
    t.target_f0 = 222.0f;
    t.vtmagn_size = 7;
    t.psd_size = 8;
}

void expect_prior_fields(const transformer_base& t) {
    EXPECT_EQ(t.source_f0, 111.0f);
    EXPECT_EQ(t.target_f0, 222.0f);
    EXPECT_EQ(t.vtmagn_size, 7);
    EXPECT_EQ(t.psd_size, 8);
}

// A two-component mixture over one dimension, as a voice record starts.
blob_writer two_component_mixture() {
    return blob_writer().mixture(2, 1, {0.5f, 0.5f}, {-1, 1}, {1, 1});
}

// One read scenario: which transformer to load, the floats, how many of them the load is expected
// to consume and a check run on the loaded object.
struct read_case {
    std::string name;
    bool voice;
    std::vector<float> blob;
    // Expected distance from the blob start to the position load_blob returns.
    std::ptrdiff_t consumed;
    std::function<void(const transformer_base&)> check;
};

std::vector<read_case> read_cases() {
    std::vector<read_case> cases;
    // The complete record is ten floats: five leading values, then 3 vtmagn and 2 PSD deltas. The
    // header therefore ends at offset 5 and the vtmagn deltas end at 8.
    const blob_writer simple =
        blob_writer().simple_transformer(3, 2, 100, 200, 0.5f, {1, 2, 3}, {4, 5});
    // Four floats do not cover the five-float header, so nothing is consumed and every preset
    // survives, including the -9 Rd and vtmagn markers.
    cases.push_back(
        {"simple: four floats", false, simple.prefix(4), 0, [](const transformer_base& t) {
             expect_prior_fields(t);
             const auto& s = dynamic_cast<const simple_transformer&>(t);
             EXPECT_EQ(s.rd_delta, -9.0f);
             EXPECT_EQ(s.vtmagn_delta, std::vector<float>{-9.0f});
         }});
    cases.push_back({"simple: complete", false, simple.floats(), 10, [](const transformer_base& t) {
                         const auto& s = dynamic_cast<const simple_transformer&>(t);
                         EXPECT_EQ(s.source_f0, 100.0f);
                         EXPECT_EQ(s.target_f0, 200.0f);
                         EXPECT_EQ(s.rd_delta, 0.5f);
                         EXPECT_EQ(s.vtmagn_delta, (std::vector<float>{1, 2, 3}));
                         EXPECT_EQ(s.psd_delta, (std::vector<float>{4, 5}));
                     }});
    // A size of 3.9 is truncated to 3, so three vtmagn floats and one PSD float follow the header:
    // 5 + 3 + 1 = 9.
    cases.push_back({"simple: fractional size", false,
                     blob_writer().simple_transformer(3.9, 1, 0, 0, 0, {1, 2, 3}, {4}).floats(), 9,
                     [](const transformer_base& t) {
                         EXPECT_EQ(t.vtmagn_size, 3);
                         EXPECT_EQ(dynamic_cast<const simple_transformer&>(t).vtmagn_delta,
                                   (std::vector<float>{1, 2, 3}));
                     }});
    // Nine floats hold the header and all three vtmagn deltas (8) but only one of the two PSD
    // deltas. The partial section is not consumed, and the PSD vector is still sized to 2 and
    // zeroed.
    cases.push_back({"simple: ends inside the PSD deltas", false, simple.prefix(9), 8,
                     [](const transformer_base& t) {
                         const auto& s = dynamic_cast<const simple_transformer&>(t);
                         EXPECT_EQ(s.vtmagn_delta, (std::vector<float>{1, 2, 3}));
                         EXPECT_EQ(s.psd_delta, (std::vector<float>{0, 0}));
                     }});
    // Seven floats cover the header and two of the three vtmagn deltas. The header is applied and
    // consumed (5), and both delta vectors come back zeroed at full length.
    cases.push_back({"simple: ends inside the vtmagn deltas", false, simple.prefix(7), 5,
                     [](const transformer_base& t) {
                         const auto& s = dynamic_cast<const simple_transformer&>(t);
                         EXPECT_EQ(s.source_f0, 100.0f);
                         EXPECT_EQ(s.vtmagn_delta, (std::vector<float>{0, 0, 0}));
                         EXPECT_EQ(s.psd_delta, (std::vector<float>{0, 0}));
                     }});
    // For negative, NaN and very large sizes, the five header floats are still consumed but no
    // field is assigned, so the presets and the -9 Rd survive.
    for (double bad : {-1.0, static_cast<double>(nan_value), 100000000.0})
        cases.push_back({"simple: vtmagn size " + std::to_string(bad), false,
                         blob_writer().simple_transformer(bad, 1, 5, 6, 7, {1, 2}, {}).floats(), 5,
                         [](const transformer_base& t) {
                             expect_prior_fields(t);
                             EXPECT_EQ(dynamic_cast<const simple_transformer&>(t).rd_delta, -9.0f);
                         }});

    const std::vector<float> rd = {0.25f, -0.25f};
    const std::vector<std::vector<float>> vt = {{1, 2, 3}, {4, 5, 6}};
    const std::vector<std::vector<float>> ps = {{7, 8}, {9, 10}};
    // Two components with 3 vtmagn and 2 PSD values each. After the mixture come four base fields,
    // two Rd deltas, then 2 x 3 vtmagn floats and 2 x 2 PSD floats.
    const blob_writer voice =
        two_component_mixture().voice_transformer_fields(3, 2, 150, 250, rd, vt, ps);
    // For two components over one dimension: two leading floats, two weights and two arrays of 2 x
    // 1 values, 8 floats in all.
    const std::ptrdiff_t block = 2 + 2 + 2 * 2; // the mixture block
    // 8 + 4 + 2 + 6 + 4 = 24, the whole record. The load leaves pair_weights zeroed, one entry per
    // component.
    cases.push_back({"voice: complete", true, voice.floats(), block + 4 + 2 + 6 + 4,
                     [=](const transformer_base& t) {
                         const auto& v = dynamic_cast<const voice_transformer&>(t);
                         EXPECT_EQ(v.source_f0, 150.0f);
                         EXPECT_EQ(v.target_f0, 250.0f);
                         EXPECT_EQ(v.mixture.num_components(), 2);
                         EXPECT_EQ(v.rd_deltas, rd);
                         EXPECT_EQ(v.vtmagn_deltas, vt);
                         EXPECT_EQ(v.psd_deltas, ps);
                         EXPECT_EQ(v.pair_weights, (std::vector<float>{0, 0}));
                     }});
    // Stopping right after the mixture leaves the base fields at their presets and the delta
    // containers empty.
    cases.push_back({"voice: ends after the mixture block", true,
                     voice.prefix(static_cast<std::size_t>(block)), block,
                     [](const transformer_base& t) {
                         expect_prior_fields(t);
                         const auto& v = dynamic_cast<const voice_transformer&>(t);
                         EXPECT_TRUE(v.vtmagn_deltas.empty());
                         EXPECT_TRUE(v.rd_deltas.empty());
                     }});
    // Once the four base fields are read, the containers are sized to the component count and
    // zeroed, even when no entry follows.
    auto all_zero_entries = [](const transformer_base& t) {
        const auto& v = dynamic_cast<const voice_transformer&>(t);
        EXPECT_EQ(v.source_f0, 150.0f);
        EXPECT_EQ(v.vtmagn_deltas, (std::vector<std::vector<float>>(2, {0, 0, 0})));
        EXPECT_EQ(v.psd_deltas, (std::vector<std::vector<float>>(2, {0, 0})));
        EXPECT_EQ(v.rd_deltas, (std::vector<float>{0, 0}));
        EXPECT_EQ(v.voiced_weights, (std::vector<float>{0, 0}));
        EXPECT_EQ(v.pair_weights, (std::vector<float>{0, 0}));
    };
    cases.push_back({"voice: ends after the four base fields", true,
                     voice.prefix(static_cast<std::size_t>(block + 4)), block + 4,
                     all_zero_entries});
    // Only one of the two Rd floats is present, so it is not consumed; the load stops at block + 4
    // with the same zeroed state.
    cases.push_back({"voice: ends inside the Rd deltas", true,
                     voice.prefix(static_cast<std::size_t>(block + 5)), block + 4,
                     all_zero_entries});
    // Four floats past the Rd deltas hold the first vtmagn entry and one float of the second. Only
    // whole entries are read, so the position stops at block + 4 + 2 + 3 and the second entry
    // stays zero.
    cases.push_back(
        {"voice: ends inside the second vtmagn entry", true,
         voice.prefix(static_cast<std::size_t>(block + 4 + 2 + 4)), block + 4 + 2 + 3,
         [=](const transformer_base& t) {
             const auto& v = dynamic_cast<const voice_transformer&>(t);
             EXPECT_EQ(v.rd_deltas, rd);
             EXPECT_EQ(v.vtmagn_deltas, (std::vector<std::vector<float>>{{1, 2, 3}, {0, 0, 0}}));
             EXPECT_EQ(v.psd_deltas, (std::vector<std::vector<float>>(2, {0, 0})));
         }});
    // The first PSD entry (2 floats) is read whole; the third float belongs to the second entry
    // and is not consumed.
    cases.push_back({"voice: ends inside the second PSD entry", true,
                     voice.prefix(static_cast<std::size_t>(block + 4 + 2 + 6 + 3)),
                     block + 4 + 2 + 6 + 2, [=](const transformer_base& t) {
                         const auto& v = dynamic_cast<const voice_transformer&>(t);
                         EXPECT_EQ(v.vtmagn_deltas, vt);
                         EXPECT_EQ(v.psd_deltas, (std::vector<std::vector<float>>{{7, 8}, {0, 0}}));
                     }});
    // A one-component, one-dimension mixture takes 2 + 1 + 2 = 5 floats. The four base fields
    // after it are consumed but rejected, so the presets survive and no entries are created.
    for (double bad : {-1.0, static_cast<double>(nan_value), 100000000.0})
        cases.push_back({"voice: vtmagn size " + std::to_string(bad), true,
                         blob_writer()
                             .mixture(1, 1, {1}, {0}, {1})
                             .voice_transformer_fields(bad, 1, 5, 6, {1}, {}, {{2}})
                             .floats(),
                         5 + 4, [](const transformer_base& t) {
                             expect_prior_fields(t);
                             EXPECT_TRUE(
                                 dynamic_cast<const voice_transformer&>(t).vtmagn_deltas.empty());
                         }});
    return cases;
}

// Each case loads into a fresh object whose base fields carry marker values first. For the simple
// transformer, Rd and vtmagn are marked as well.
TEST(TransformerRead, PositionsAndFieldsForEveryRecordShape) {
    for (const read_case& c : read_cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<transformer_base> t;
        const float* at = nullptr;
        const float* begin = c.blob.data();
        const float* end = begin + c.blob.size();
        if (c.voice) {
            auto v = std::make_unique<voice_transformer>();
            set_prior_fields(*v);
            at = v->load_blob(begin, end);
            t = std::move(v);
        } else {
            auto s = std::make_unique<simple_transformer>();
            set_prior_fields(*s);
            s->rd_delta = -9.0f;
            s->vtmagn_delta = {-9.0f};
            at = s->load_blob(begin, end);
            t = std::move(s);
        }
        EXPECT_EQ(at - begin, c.consumed);
        c.check(*t);
    }
}

TEST(TransformerRead, SaveThenLoadRoundTrips) {
    simple_transformer simple;
    simple.source_f0 = 120.0f;
    simple.target_f0 = 180.0f;
    simple.rd_delta = -0.125f;
    simple.vtmagn_delta = {1, 2, 3, 4};
    simple.psd_delta = {5, 6};
    simple.vtmagn_size = 99; // the writer uses the vectors' lengths
    const std::vector<float> saved = simple.save_blob();
    simple_transformer back;
    EXPECT_EQ(back.load_blob(saved.data(), saved.data() + saved.size()),
              saved.data() + saved.size());
    // The sizes come back from the vector lengths written, 4 and 2, not from the 99.
    EXPECT_EQ(back.vtmagn_size, 4);
    EXPECT_EQ(back.psd_size, 2);
    EXPECT_EQ(back.save_blob(), saved);

    voice_transformer voice;
    const std::vector<float> record =
        blob_writer()
            .mixture(3, 2, {0.2f, 0.3f, 0.5f}, {0, 1, 2, 3, 4, 5}, {1, 2, 1, 2, 1, 2})
            .voice_transformer_fields(2, 1, 130, 260, {1, 2, 3}, {{1, 2}, {3, 4}, {5, 6}},
                                      {{7}, {8}, {9}})
            .floats();
    ASSERT_EQ(voice.load_blob(record.data(), record.data() + record.size()),
              record.data() + record.size());
    const std::vector<float> voice_saved = voice.save_blob();
    // Loading a voice record written by the fixture and saving it again reproduces the record
    // float for float.
    EXPECT_EQ(voice_saved, record);
    voice_transformer voice_back;
    EXPECT_EQ(voice_back.load_blob(voice_saved.data(), voice_saved.data() + voice_saved.size()),
              voice_saved.data() + voice_saved.size());
    EXPECT_EQ(voice_back.vtmagn_deltas, voice.vtmagn_deltas);
    EXPECT_EQ(voice_back.psd_deltas, voice.psd_deltas);
    EXPECT_EQ(voice_back.rd_deltas, voice.rd_deltas);
    EXPECT_EQ(voice_back.target_f0, 260.0f);

    // Without entries the size fields stand in for the first entry's lengths.
    voice_transformer empty;
    empty.vtmagn_size = 4;
    empty.psd_size = 5;
    const std::vector<float> empty_saved = empty.save_blob();
    // With no components the record is seven floats, and indices 3 and 4 hold the two size fields.
    ASSERT_EQ(empty_saved.size(), 2u + 1u + 4u);
    EXPECT_EQ(empty_saved[3], 4.0f);
    EXPECT_EQ(empty_saved[4], 5.0f);
}

// A voice transformer over one dimension with the given weights, means and
// per-component deltas (three vtmagn, two PSD, one Rd each).
std::unique_ptr<voice_transformer> make_voice(const std::vector<float>& weights,
                                              const std::vector<float>& means) {
    auto v = std::make_unique<voice_transformer>();
    const auto k = static_cast<std::int32_t>(weights.size());
    v->mixture = tovek::gmm(k, 1);
    for (std::int32_t i = 0; i < k; ++i) {
        v->mixture.record()->weights[i] = weights[static_cast<std::size_t>(i)];
        v->mixture.record()->means[i] = means[static_cast<std::size_t>(i)];
        // Component i gets base i + 1. Component 0 therefore has vtmagn {1, 2, -1}, PSD {10, -10}
        // and Rd 0.5, and component 1 has twice those.
        const float base = static_cast<float>(i + 1);
        v->vtmagn_deltas.push_back({base, 2 * base, -base});
        v->psd_deltas.push_back({10 * base, -10 * base});
        v->rd_deltas.push_back(0.5f * base);
    }
    // The sizes match the entry lengths pushed above.
    v->vtmagn_size = 3;
    v->psd_size = 2;
    return v;
}

// Reference posterior. It prepares a copy of the mixture so the transformer under test is
// untouched, and divides likelihood_scale by the feature count (a scale of 2 over one feature
// stays 2).
std::vector<float> posterior_of(const voice_transformer& v, const std::vector<float>& x) {
    tovek::gmm m = v.mixture;
    m.prepare();
    return m.posterior(x, static_cast<double>(v.likelihood_scale / static_cast<float>(x.size())));
}

// Reference transform: sums posterior-weighted deltas and skips any posterior below 0.001 without
// renormalising the rest. The lengths 3 and 2 match make_voice.
vector_pair weighted(const voice_transformer& v, const std::vector<float>& p) {
    vector_pair out{std::vector<float>(3, 0.0f), std::vector<float>(2, 0.0f), 0.0f};
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (static_cast<double>(p[i]) < 0.001) continue;
        for (std::size_t j = 0; j < 2; ++j) out.second[j] += p[i] * v.psd_deltas[i][j];
        for (std::size_t j = 0; j < 3; ++j) out.first[j] += p[i] * v.vtmagn_deltas[i][j];
        out.scalar += p[i] * v.rd_deltas[i];
    }
    return out;
}

void expect_pair(const vector_pair& got, const vector_pair& want) {
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.second, want.second);
    EXPECT_EQ(got.scalar, want.scalar);
}

TEST(TransformerTransform, KernelCases) {
    struct transform_case {
        std::string name;
        std::function<std::unique_ptr<transformer_base>()> make;
        std::vector<float> features;
        vector_pair want;
    };
    // Each case builds its transformer through make and compares transform field by field. A
    // single component has posterior 1, so its deltas come back unchanged.
    const std::vector<transform_case> cases = {
        {"one component weighs its deltas by 1",
         [] { return make_voice({1}, {0}); },
         {3},
         vector_pair{{1, 2, -1}, {10, -10}, 0.5f}},
        {"no components",
         [] {
             // A mixture with no components yields zero vectors sized by vtmagn_size and psd_size.
             auto v = std::make_unique<voice_transformer>();
             v->mixture = tovek::gmm(0, 2);
             v->vtmagn_size = 2;
             v->psd_size = 1;
             return std::unique_ptr<transformer_base>(std::move(v));
         },
         {1, 2},
         vector_pair{{0, 0}, {0}, 0}},
        {"default constructed",
         [] {
             // A default mixture with empty features yields zero vectors of the preset sizes.
             auto v = std::make_unique<voice_transformer>();
             v->vtmagn_size = 3;
             v->psd_size = 2;
             return std::unique_ptr<transformer_base>(std::move(v));
         },
         {},
         vector_pair{{0, 0, 0}, {0, 0}, 0}},
        {"features shorter than the mixture",
         [] {
             // Two mixture dimensions against one feature give all zeros at the make_voice sizes.
             auto v = make_voice({1}, {0});
             v->mixture = tovek::gmm(1, 2);
             return std::unique_ptr<transformer_base>(std::move(v));
         },
         {1},
         vector_pair{{0, 0, 0}, {0, 0}, 0}},
        {"containers shorter than the mixture",
         [] {
             // Equal weights and means give posteriors of 0.5 each. With only one vtmagn entry
             // left, component 1 is dropped from every output, Rd and PSD included, so Rd is 0.5 x
             // 0.5 = 0.25.
             auto v = make_voice({0.5f, 0.5f}, {0, 0});
             v->vtmagn_deltas.pop_back();
             return std::unique_ptr<transformer_base>(std::move(v));
         },
         {0},
         vector_pair{{0.5f, 1, -0.5f}, {5, -5}, 0.25f}},
        {"neutral without sizes",
         [] { return std::make_unique<transformer_base>(); },
         {1, 2},
         vector_pair{}},
        {"neutral",
         [] {
             // The base type yields zeros sized by its fields, or an empty pair when the sizes are
             // unset.
             auto t = std::make_unique<transformer_base>();
             t->vtmagn_size = 2;
             t->psd_size = 3;
             return t;
         },
         {1},
         vector_pair{{0, 0}, {0, 0, 0}, 0}},
        {"simple",
         [] {
             // The simple transformer returns its stored deltas whatever the features.
             auto s = std::make_unique<simple_transformer>();
             s->vtmagn_delta = {1, 2};
             s->psd_delta = {3};
             s->rd_delta = 4;
             return std::unique_ptr<transformer_base>(std::move(s));
         },
         {9, 9, 9},
         vector_pair{{1, 2}, {3}, 4}},
    };
    for (const transform_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_pair(c.make()->transform(c.features), c.want);
    }
}

TEST(TransformerTransform, SmallPosteriorsAreSkippedNotRedistributed) {
    auto v = make_voice({0.9995f, 0.0005f}, {0, 0});
    // With scale zero the posteriors are the normalised weights, 0.9995 and 0.0005, as the 0.3/0.1
    // case further down shows with 0.75.
    v->likelihood_scale = 0.0f;
    const std::vector<float> p = posterior_of(*v, {0});
    ASSERT_LT(p[1], 0.001f);
    const vector_pair got = v->transform({0});
    // The skipped 0.0005 is not handed to component 0. The result is 0.9995-weighted, not
    // component 0's deltas themselves.
    expect_pair(got, weighted(*v, {p[0], 0.0f}));
    EXPECT_NE(got.first, v->vtmagn_deltas[0]);
}

TEST(TransformerTransform, PosteriorOfExactlyTheThresholdContributes) {
    // Three components with equal likelihoods: the third weight tunes the
    // normalising sum finely until the second posterior is exactly 0.001 in
    // float.
    auto v = make_voice({0.998f, 0.001f, 0.001f}, {0, 0, 0});
    v->likelihood_scale = 0.0f;
    // With scale zero each posterior is w_i / sum w. The guess reduces to 0.998 x (1/0.998 - 1 -
    // 0.001/0.998) = 1 - 0.998 - 0.001 = 0.001. The loop then shifts it in 1e-10 steps over ±2e-6
    // until float rounding makes the second posterior exactly 0.001f.
    const double e1 = 0.001 / 0.998;
    const double w2_guess = 0.998 * (e1 / 0.001 - 1.0 - e1);
    bool found = false;
    for (int step = -20000; step <= 20000 && !found; ++step) {
        v->mixture.record()->weights[2] = static_cast<float>(w2_guess + step * 1e-10);
        found = posterior_of(*v, {0})[1] == 0.001f;
    }
    ASSERT_TRUE(found);
    const std::vector<float> p = posterior_of(*v, {0});
    const vector_pair got = v->transform({0});
    // Matching the reference, which keeps posteriors not below 0.001, shows the cut is strict:
    // 0.001f widened to double is not below 0.001.
    expect_pair(got, weighted(*v, p));
    // Rd sum that leaves the second component out and applies the threshold to the third. It
    // differs from the result because the second component was counted.
    const float without_second =
        p[0] * v->rd_deltas[0] +
        (static_cast<double>(p[2]) < 0.001 ? 0.0f : p[2] * v->rd_deltas[2]);
    EXPECT_NE(got.scalar, without_second);
}

TEST(TransformerTransform, LikelihoodScaleSharpensThePosterior) {
    // Means 0 and 4 with x = 1 favour component 0. With Rd deltas {1, 0}, the scalar equals
    // component 0's posterior.
    auto v = make_voice({0.5f, 0.5f}, {0, 4});
    v->rd_deltas = {1, 0};
    const float at_one = v->transform({1}).scalar;
    // A larger scale sharpens that posterior toward the nearer component.
    v->likelihood_scale = 2.0f;
    const float at_two = v->transform({1}).scalar;
    EXPECT_GT(at_two, at_one);
    EXPECT_GT(at_one, 0.5f);
    auto w = make_voice({0.3f, 0.1f}, {0, 4});
    w->rd_deltas = {1, 0};
    // Scale zero leaves only the weights: 0.3 / (0.3 + 0.1) = 0.75.
    w->likelihood_scale = 0.0f;
    EXPECT_NEAR(w->transform({1}).scalar, 0.75f, 1e-6);
}

TEST(TransformerClone, ClonesAreIndependentCopies) {
    std::unique_ptr<transformer_base> source = make_voice({0.3f, 0.7f}, {0, 2});
    source->transform({1}); // prepares the source's mixture
    const std::unique_ptr<transformer_base> clone = source->clone();
    ASSERT_NE(dynamic_cast<voice_transformer*>(clone.get()), nullptr);
    const vector_pair before = source->transform({0.5f});
    // Destroying the source before using the clone shows the clone owns its own mixture and
    // deltas.
    source.reset();
    expect_pair(clone->transform({0.5f}), before);

    simple_transformer simple;
    // The training counts are copied along with the deltas.
    simple.voiced_count = 3.0f;
    simple.pair_count = 5.0f;
    simple.psd_delta = {1};
    const std::unique_ptr<transformer_base> simple_clone = simple.clone();
    const auto& sc = dynamic_cast<const simple_transformer&>(*simple_clone);
    EXPECT_EQ(sc.voiced_count, 3.0f);
    EXPECT_EQ(sc.pair_count, 5.0f);
    EXPECT_EQ(sc.psd_delta, simple.psd_delta);

    transformer_base neutral;
    neutral.target_f0 = 330.0f;
    const std::unique_ptr<transformer_base> neutral_clone = neutral.clone();
    // Cloning the base type yields a base object, not a simple transformer, with its fields
    // copied.
    EXPECT_EQ(dynamic_cast<simple_transformer*>(neutral_clone.get()), nullptr);
    EXPECT_EQ(neutral_clone->target_f0, 330.0f);
}

TEST(VectorPair, ScaledAndAdd) {
    const vector_pair a{{1, 2, 3}, {4}, 0.5f};
    // scaled returns a new pair; the check further down shows a unchanged.
    const vector_pair zero = a.scaled(0.0f);
    expect_pair(zero, vector_pair{{0, 0, 0}, {0}, 0});
    expect_pair(a.scaled(2.0f), vector_pair{{2, 4, 6}, {8}, 1});
    expect_pair(a, vector_pair{{1, 2, 3}, {4}, 0.5f});

    struct add_case {
        std::string name;
        vector_pair left, right, want;
    };
    // add keeps the left operand's lengths and adds only where both sides have values. An empty
    // left stays empty, and a shorter right leaves the tail of the left as it is: {1,2,3} + {1,1}
    // = {2,3,3}.
    const std::vector<add_case> cases = {
        {"equal lengths", a, vector_pair{{10, 20, 30}, {40}, 1},
         vector_pair{{11, 22, 33}, {44}, 1.5f}},
        {"empty left", vector_pair{{}, {1}, 0}, a, vector_pair{{}, {5}, 0.5f}},
        {"shorter right", a, vector_pair{{1, 1}, {}, 0}, vector_pair{{2, 3, 3}, {4}, 0.5f}},
    };
    for (const add_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_pair(c.left.add(c.right), c.want);
    }
}

} // namespace
