/*
 * Tests the seqmodel loader and sampler. Blobs are built with blob_writer from seqmodel_layout
 * fixtures, passed through load_blob or load_file, and the resulting fields, noise scales and
 * layers are checked. Load outcomes come from one table of cases, each holding a blob, the
 * expected result and an optional check that runs on the model afterwards. Separate tests cover
 * normalize_input, set_input, copying, and the output head's four steps: mixture components,
 * component draw, normal draw and sample. The last test rebuilds sample_features by hand from a
 * generator sequence computed here, which relies on a fresh thread's generator always starting
 * from the same state.
 */
#include "models/seqmodel.h"

#include "dsp/dsp_numeric.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"
#include "scratch_dir.h"

namespace {

using tovek::seqmodel;
using tovek::fixtures::blob_writer;
using tovek::fixtures::filled_dense;
using tovek::fixtures::seqmodel_layout;
using tovek::fixtures::smallest_seqmodel;

// Placed in a range list so that loading has to reject a NaN bound.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

// The generator's sequence on a fresh thread, computed here independently.
std::vector<int> generator_values(int count) {
    // Starting at 1 matches the generator on a new thread. Unsigned arithmetic wraps modulo 2^32
    // and bits 16 to 30 are kept, so each value lies in 0..32767. The first step from 1 gives
    // state 2745024 and value 41.
    std::uint32_t state = 1;
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        out.push_back(static_cast<int>((state >> 16) & 32767u));
    }
    return out;
}

// A model head of N features with the lists but no convolution layer, so the
// records after the count may be missing.
blob_writer head_only(double feature_count, int stages_listed = 0) {
    seqmodel_layout layout;
    layout.feature_count = feature_count;
    // Each range list holds N + 2 entries because normalize_input skips the first two input
    // values; for N = 10 that is 12 per list, and a negative N gives empty lists.
    const auto n = static_cast<std::size_t>(feature_count >= 0 ? feature_count + 2 : 0);
    layout.norm_min.assign(n, 0.0f);
    layout.norm_max.assign(n, 1.0f);
    layout.stage_indices.assign(static_cast<std::size_t>(stages_listed), 7.0f);
    blob_writer w;
    // Six header counts. The load cases show that index 3 is N and index 5 is the condition width,
    // which is left at 0 here so no condition values follow.
    w.count(layout.frame_width).count(0).count(0).count(feature_count).count(1).count(0);
    // The stage count sits at index 6, followed by that many stage indices (all 7), then the
    // minimum and maximum range lists.
    w.count(stages_listed)
        .values(layout.stage_indices)
        .values(layout.norm_min)
        .values(layout.norm_max);
    // The trailing 0 is the convolution count. The load cases show the blob loads with it and
    // fails without it.
    return w.count(0);
}

// Builds the noise scales loading should produce for n features. A fixed block of 40 (6 × 0.05, 4
// × 0.2, 10 × 0.3, 20 × 0.4) is kept even when n is below 40, then 0.7 is added up to n − 5
// entries and 0.01 up to n. For n = 60 that is 40 + 15 sevens + 5 hundredths; for n = 42, n − 5 =
// 37 is already passed, so only two 0.01 entries follow.
std::vector<float> expected_scales(int n) {
    std::vector<float> v(6, 0.05f);
    v.insert(v.end(), 4, 0.2f);
    v.insert(v.end(), 10, 0.3f);
    v.insert(v.end(), 20, 0.4f);
    while (static_cast<int>(v.size()) < n - 5) v.push_back(0.7f);
    while (static_cast<int>(v.size()) < n) v.push_back(0.01f);
    return v;
}

// Each case gives n and the expected counts of 0.7 and 0.01. n = 30 and n = 0 still yield the full
// 40-entry block, while features is sized to n zeros.
TEST(Seqmodel, NoiseScalesFollowTheFixedRule) {
    struct scale_case {
        int n;
        std::size_t sevens;
        std::size_t hundredths;
    };
    for (const scale_case& c :
         std::vector<scale_case>{{30, 0, 0}, {42, 0, 2}, {60, 15, 5}, {0, 0, 0}, {45, 0, 5}}) {
        SCOPED_TRACE(c.n);
        seqmodel model;
        ASSERT_TRUE(model.load_blob(head_only(c.n).floats()));
        ASSERT_EQ(model.noise_scales.size(), 40 + c.sevens + c.hundredths);
        EXPECT_EQ(model.noise_scales, expected_scales(c.n));
        EXPECT_EQ(std::count(model.noise_scales.begin(), model.noise_scales.end(), 0.7f),
                  static_cast<long>(c.sevens));
        EXPECT_EQ(std::count(model.noise_scales.begin(), model.noise_scales.end(), 0.01f),
                  static_cast<long>(c.hundredths));
        EXPECT_EQ(model.features, std::vector<float>(static_cast<std::size_t>(c.n), 0.0f));
    }
}

// One row of the load table; check, when set, runs whether or not loading succeeded.
struct load_case {
    std::string name;
    std::vector<float> blob;
    bool loads;
    std::function<void(const seqmodel&)> check;
};

// Copies the blob and overwrites one float; used to change the stage count at index 6.
std::vector<float> with(std::vector<float> blob, std::size_t at, float v) {
    blob[at] = v;
    return blob;
}

std::vector<load_case> load_cases() {
    const blob_writer smallest = blob_writer().seqmodel(smallest_seqmodel());
    // Offsets in the smallest model: header 6, stage count 6, lists from 7.
    const std::size_t skip_condition_at = smallest.size() - 3 * 4 - 7;
    std::vector<load_case> cases;
    // Only the header survives, so loading must fail.
    cases.push_back({"six floats", smallest.prefix(6), false, nullptr});
    cases.push_back({"the smallest model", smallest.floats(), true, [](const seqmodel& m) {
                         EXPECT_EQ(m.frame_width, 2);
                         EXPECT_EQ(m.feature_count, 1);
                         EXPECT_EQ(m.conv_layers.size(), 1u);
                         EXPECT_EQ(m.output_count(), 1);
                         ASSERT_NE(m.input_layer, nullptr);
                         EXPECT_EQ(m.input_layer->weights.size(), 2u);
                         ASSERT_NE(m.skip_condition_layer, nullptr);
                         ASSERT_EQ(m.output_layers.size(), 2u);
                         EXPECT_EQ(m.output_layers[1]->weights.rows(), 4);
                         EXPECT_TRUE(m.frame_queue.empty());
                     }});
    // Three extra floats follow a complete model; loading reads what it needs and ignores the
    // rest.
    std::vector<float> surplus = smallest.floats();
    surplus.insert(surplus.end(), {1, 2, 3});
    cases.push_back({"surplus floats are ignored", surplus, true, nullptr});
    {
        // Three stage indices are written. Overwriting the count with 3.9 truncates it to 3, so
        // the lists that follow stay aligned and the blob still loads.
        std::vector<float> b = head_only(2, 3).floats();
        cases.push_back(
            {"stage count 3.9 reads three", with(b, 6, 3.9f), true, [](const seqmodel& m) {
                 EXPECT_EQ(m.stage_indices, (std::vector<std::int32_t>{7, 7, 7}));
                 EXPECT_EQ(m.dilated_layers.size(), 2u);
                 EXPECT_EQ(m.residual_layers.size(), 2u);
             }});
    }
    // head_only(2) lists no stages, so a count of −4 that reads nothing keeps the blob aligned.
    cases.push_back({"negative stage count takes no floats", with(head_only(2).floats(), 6, -4),
                     true, [](const seqmodel& m) { EXPECT_TRUE(m.stage_indices.empty()); }});
    // With 0 and with 1 listed stages, the distinct weights 3, 5 and 6 are planted in the input,
    // skip-condition and second output layers. Finding each one in place shows that the offsets
    // after the stage list are right either way.
    for (int listed : {0, 1}) {
        seqmodel_layout layout = smallest_seqmodel();
        layout.stage_indices.assign(static_cast<std::size_t>(listed), 0.0f);
        layout.input_layer.newest_weights = {3};
        layout.skip_condition = filled_dense(1, 1, 5);
        layout.output[1] = filled_dense(4, 1, 6);
        cases.push_back({"stage count " + std::to_string(listed),
                         blob_writer().seqmodel(layout).floats(), true, [](const seqmodel& m) {
                             EXPECT_TRUE(m.dilated_layers.empty());
                             EXPECT_EQ(m.input_layer->weights[0](0, 0), 3.0f);
                             EXPECT_EQ(m.skip_condition_layer->weights(0, 0), 5.0f);
                             EXPECT_EQ(m.output_layers[1]->weights(3, 0), 6.0f);
                         }});
    }
    {
        // head_only(1) ends in the convolution count. Dropping it leaves the blob just past the
        // empty condition values, and loading must fail.
        const std::vector<float> head = head_only(1).floats();
        cases.push_back({"ends after the condition values",
                         std::vector<float>(head.begin(), head.end() - 1), false, nullptr});
        cases.push_back({"ends after a convolution count of 0", head, true, [](const seqmodel& m) {
                             EXPECT_TRUE(m.conv_layers.empty());
                             ASSERT_NE(m.input_layer, nullptr);
                             EXPECT_TRUE(m.input_layer->weights.empty());
                             ASSERT_NE(m.skip_condition_layer, nullptr);
                             EXPECT_EQ(m.skip_condition_layer->weights.size(), 0);
                             EXPECT_EQ(m.output_layers.size(), 2u);
                         }});
    }
    {
        const std::vector<float> ten = head_only(10).floats();
        // 6 header counts + the stage count, two range lists of 12 (N + 2) and the convolution
        // count: 7 + 24 + 1.
        EXPECT_EQ(ten.size(), 7u + 24u + 1u);
        cases.push_back({"N = 10 cut after 23 of the 24 range floats",
                         std::vector<float>(ten.begin(), ten.begin() + 7 + 23), false, nullptr});
    }
    cases.push_back({"cut inside the skip-condition block", smallest.prefix(skip_condition_at + 3),
                     false, nullptr});
    // 7 head floats, two 3-entry range lists (N = 1), the convolution count, then 5 floats into
    // the layer.
    cases.push_back(
        {"cut inside a convolution layer", smallest.prefix(7 + 6 + 1 + 5), false, nullptr});
    {
        seqmodel_layout layout = smallest_seqmodel();
        // N = 2 needs four entries per range list; each case spoils one bound pair.
        layout.feature_count = 2;
        // Bound pair 3 has min equal to max, a zero width.
        layout.norm_min = {0, 0, 0, 4};
        layout.norm_max = {1, 1, 1, 4};
        cases.push_back({"a zero range", blob_writer().seqmodel(layout).floats(), false, nullptr});
        layout.norm_max = {1, 1, 1, std::numeric_limits<float>::infinity()};
        cases.push_back(
            {"an infinite range", blob_writer().seqmodel(layout).floats(), false, nullptr});
        // The NaN sits at index 1, a pair normalize_input never uses, yet loading still has to
        // fail.
        layout.norm_max = {1, nan_value, 1, 5};
        cases.push_back({"a NaN range", blob_writer().seqmodel(layout).floats(), false, nullptr});
    }
    {
        // Every float starts at 1. The stage count at index 6 is zeroed so the first case isolates
        // N. Each count of 2e9 far exceeds the 100 floats given and must make loading fail, and
        // each case resets the field changed before it.
        std::vector<float> huge(100, 1.0f);
        huge[3] = 2e9f;
        huge[6] = 0;
        cases.push_back({"N of 2e9 in 100 floats", huge, false, nullptr});
        huge[3] = 1;
        huge[6] = 2e9f;
        cases.push_back({"a stage count of 2e9 in 100 floats", huge, false, nullptr});
        huge[6] = 0;
        huge[5] = 2e9f;
        cases.push_back({"a condition width of 2e9 in 100 floats", huge, false, nullptr});
    }
    return cases;
}

// A fresh model per case, so earlier loads cannot leak into later checks.
TEST(Seqmodel, Loads) {
    for (const load_case& c : load_cases()) {
        SCOPED_TRACE(c.name);
        seqmodel model;
        EXPECT_EQ(model.load_blob(c.blob), c.loads);
        if (c.check) c.check(model);
    }
}

// Gives each test a scratch folder; path builds file names inside it.
class SeqmodelFile : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return folder_.file(name); }
    test_support::scratch_dir folder_;
};

TEST_F(SeqmodelFile, LoadsFilesAndRefusesEmptyOrMissingOnes) {
    const std::string good = path("model.bin");
    ASSERT_TRUE(blob_writer().seqmodel(smallest_seqmodel()).write_file(good));
    const std::string empty = path("empty.bin");
    // A writer with nothing added writes an empty file, which load_file must refuse just like an
    // absent one.
    ASSERT_TRUE(blob_writer().write_file(empty));
    seqmodel loaded, from_empty, missing;
    EXPECT_TRUE(loaded.load_file(good));
    EXPECT_EQ(loaded.conv_layers.size(), 1u);
    EXPECT_FALSE(from_empty.load_file(empty));
    EXPECT_FALSE(missing.load_file(folder_.file("absent.bin")));
}

// Two features with distinct ranges on values 2 and 3; the first two bound pairs are never used by
// normalize_input.
seqmodel_layout ranged_model() {
    seqmodel_layout layout = smallest_seqmodel();
    layout.feature_count = 2;
    layout.norm_min = {-100, -100, 10, -4};
    layout.norm_max = {100, 100, 20, 4};
    layout.input_layer = tovek::fixtures::filled_dilated(1, 2, 1);
    layout.output[1] = filled_dense(8, 1, 0);
    return layout;
}

// Value 2 + i is mapped from [min, max] to 2(x − min)/(max − min) − 1. So 10 in [10, 20] gives −1,
// 17.5 gives 0.5, and −2 in [−4, 4] gives −0.5. The first two inputs, here ±1e6, are ignored.
TEST(Seqmodel, NormalizeInputReadsFromTheThirdValue) {
    seqmodel model;
    ASSERT_TRUE(model.load_blob(blob_writer().seqmodel(ranged_model()).floats()));
    model.normalize_input({1e6f, -1e6f, 10, 4});
    EXPECT_EQ(model.features, (std::vector<float>{-1.0f, 1.0f}));
    model.normalize_input({0, 0, 17.5f, -2});
    EXPECT_EQ(model.features, (std::vector<float>{0.5f, -0.5f}));
    // One value short: nothing changes.
    model.normalize_input({0, 0, 20});
    EXPECT_EQ(model.features, (std::vector<float>{0.5f, -0.5f}));
}

// The expected value repeats the same arithmetic: float differences widened to double, divided and
// combined in double, then rounded to float once at the end. Any intermediate float rounding would
// show up as a last-bit difference.
TEST(Seqmodel, NormalizeInputRoundsTheDoubleQuotientOnce) {
    seqmodel model;
    seqmodel_layout layout = ranged_model();
    layout.norm_min = {0, 0, 0.1f, 0};
    layout.norm_max = {1, 1, 0.7f, 3};
    ASSERT_TRUE(model.load_blob(blob_writer().seqmodel(layout).floats()));
    model.normalize_input({0, 0, 0.3f, 1});
    const float num = 0.3f - 0.1f, den = 0.7f - 0.1f;
    EXPECT_EQ(model.features[0],
              static_cast<float>(2.0 * static_cast<double>(num) / static_cast<double>(den) - 1.0));
    EXPECT_EQ(model.features[1], static_cast<float>(2.0 * 1.0 / 3.0 - 1.0));
}

// A one-value input leaves the loaded condition alone, while a three-value one replaces it whole
// even though it is longer than the loaded width of 2.
TEST(Seqmodel, SetInputReplacesTheConditionWhole) {
    seqmodel_layout layout = smallest_seqmodel();
    layout.condition_width = 2;
    layout.condition = {1, 2};
    layout.skip_condition = filled_dense(1, 3, 1);
    seqmodel model;
    ASSERT_TRUE(model.load_blob(blob_writer().seqmodel(layout).floats()));
    EXPECT_EQ(model.condition, (std::vector<float>{1, 2}));
    model.set_input({5});
    EXPECT_EQ(model.condition, (std::vector<float>{1, 2}));
    model.set_input({5, 6, 7});
    EXPECT_EQ(model.condition, (std::vector<float>{5, 6, 7}));
}

// A copy must rebuild every layer as a new object with the same values and start with an empty
// frame queue. The source is destroyed before the copy is used, so evaluate working on a copy of
// the copy shows nothing still refers to it.
TEST(Seqmodel, CopyIsDeepWithAnEmptyQueue) {
    auto source = std::make_unique<seqmodel>();
    ASSERT_TRUE(source->load_blob(blob_writer().seqmodel(ranged_model()).floats()));
    // One queued frame on the source, which the copy must not take over.
    source->frame_queue.push_back(Eigen::VectorXf::Ones(2));
    const seqmodel copy(*source);
    EXPECT_TRUE(copy.frame_queue.empty());
    EXPECT_EQ(copy.norm_min, source->norm_min);
    EXPECT_EQ(copy.norm_max, source->norm_max);
    EXPECT_EQ(copy.noise_scales, source->noise_scales);
    EXPECT_EQ(copy.features, source->features);
    EXPECT_EQ(copy.feature_count, 2);
    ASSERT_EQ(copy.conv_layers.size(), 1u);
    EXPECT_NE(copy.conv_layers[0].get(), source->conv_layers[0].get());
    EXPECT_EQ(copy.conv_layers[0]->taps[2], source->conv_layers[0]->taps[2]);
    EXPECT_EQ(copy.conv_layers[0]->history.size(), 2u);
    EXPECT_NE(copy.input_layer.get(), source->input_layer.get());
    EXPECT_EQ(copy.input_layer->weights[0], source->input_layer->weights[0]);
    ASSERT_EQ(copy.output_layers.size(), 2u);
    EXPECT_EQ(copy.output_layers[1]->weights, source->output_layers[1]->weights);
    source.reset();
    seqmodel user(copy);
    EXPECT_EQ(user.evaluate({0, 0}).size(), 4u);
}

// The output head, with the generator values named in the cases.
struct head_case {
    std::string name;
    std::array<float, 4> raw;
    float t;
    int r, r1, r2;
    std::int32_t component;
    float z, y;
    std::function<void(const seqmodel::mixture_components&)> check;
};

// A relative tolerance of 1e-5 with a tiny absolute floor, so expected zeros compare almost
// exactly.
void expect_near_rel(float got, float want, const char* what) {
    EXPECT_NEAR(got, want, std::fabs(want) * 1e-5f + 1e-12f) << what;
}

TEST(SeqmodelHead, SamplesMatchTheWorkedValues) {
    // Raw zeros give location 0, skew 0, shape 1, all weight on component 0, zero means, and four
    // decreasing scales, the first of which equals the spread.
    const auto zero_mixture = [](const seqmodel::mixture_components& m) {
        EXPECT_EQ(m.location, 0.0f);
        EXPECT_EQ(m.skew, 0.0f);
        EXPECT_EQ(m.shape, 1.0f);
        expect_near_rel(m.spread, 0.0579534f, "omega");
        EXPECT_EQ(m.weights, (std::array<float, 4>{1, 0, 0, 0}));
        EXPECT_EQ(m.means, (std::array<float, 4>{0, 0, 0, 0}));
        const std::array<float, 4> scales = {0.0579534f, 0.0213199f, 0.00784314f, 0.00288533f};
        for (int k = 0; k < 4; ++k) expect_near_rel(m.scales[k], scales[k], "scale");
    };
    // In the first two cases r1 = 0 gives the normal radius 3.71692, whose sign follows r2:
    // negative at 16384, positive at 0. r = 32767 selects component 3 even though its weight is 0.
    const std::vector<head_case> cases = {
        {"raw zeros, low draw",
         {0, 0, 0, 0},
         0.05f,
         100,
         0,
         16384,
         0,
         -3.71692f,
         -0.0107704f,
         zero_mixture},
        {"raw zeros, component 3 at u = 1",
         {0, 0, 0, 0},
         0.4f,
         32767,
         0,
         0,
         3,
         3.71692f,
         0.00428982f,
         zero_mixture},
        {"mixed raw values",
         {0.5f, -1, 1, 0.2f},
         0.3f,
         20000,
         5000,
         3000,
         0,
         1.62697f,
         0.256573f,
         [](const seqmodel::mixture_components& m) {
             expect_near_rel(m.location, 0.244919f, "xi");
             expect_near_rel(m.spread, 0.0229979f, "omega");
             expect_near_rel(m.skew, 0.462117f, "alpha");
             expect_near_rel(m.shape, 1.09967f, "beta");
             const std::array<float, 4> w = {0.866088f, 0.116222f, 0.0155962f, 0.00209289f};
             const std::array<float, 4> s = {0.0229979f, 0.0140656f, 0.00860258f, 0.00526137f};
             const std::array<float, 4> mean = {0.244919f, 0.255319f, 0.257640f, 0.256589f};
             for (int k = 0; k < 4; ++k) {
                 expect_near_rel(m.weights[k], w[k], "weight");
                 expect_near_rel(m.scales[k], s[k], "scale");
                 expect_near_rel(m.means[k], mean[k], "mean");
             }
             expect_near_rel(m.mean, 0.246350f, "mu");
         }},
    };
    // Runs the head in the order sample_features uses it: components, component draw with r,
    // normal draw with r1 and r2, then the sample at temperature t.
    for (const head_case& c : cases) {
        SCOPED_TRACE(c.name);
        const seqmodel::mixture_components m =
            seqmodel::head_components(c.raw[0], c.raw[1], c.raw[2], c.raw[3]);
        c.check(m);
        const std::int32_t k = seqmodel::draw_component(m.weights, c.r);
        EXPECT_EQ(k, c.component);
        const float z = seqmodel::draw_normal(c.r1, c.r2);
        expect_near_rel(z, c.z, "z");
        expect_near_rel(seqmodel::head_sample(m, k, z, c.t), c.y, "y");
    }
}

// t = 0 returns the component's own mean exactly; t = 1 returns the mixture mean plus that
// component's scale times z. Both are checked for exact equality.
TEST(SeqmodelHead, TemperatureEnds) {
    const seqmodel::mixture_components m = seqmodel::head_components(0.5f, -1, 1, 0.2f);
    for (std::int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(seqmodel::head_sample(m, k, 2.5f, 0.0f), m.means[k]);
        EXPECT_EQ(seqmodel::head_sample(m, k, 2.5f, 1.0f), m.mean + m.scales[k] * 2.5f);
    }
}

TEST(SeqmodelHead, DrawEdges) {
    // With r1 at its top value the result is 0 for every r2 tried.
    for (int r2 : {0, 1, 16384, 32767}) EXPECT_EQ(seqmodel::draw_normal(32767, r2), 0.0f) << r2;
    // r1 = 0 yields the radius from 0.001, sqrt(−2 ln 0.001) ≈ 3.71692, at either end of r2.
    const float floor_radius = static_cast<float>(std::sqrt(-2.0 * std::log(0.001f)));
    EXPECT_EQ(seqmodel::draw_normal(0, 0), floor_radius);
    EXPECT_EQ(seqmodel::draw_normal(0, 32767), floor_radius);
    // Strict comparisons: u equal to a partial sum moves on to the next
    // component.
    const std::array<float, 4> halves = {0.5f, 0.25f, 0.25f, 0.0f};
    // 16383 stays below the first partial sum 0.5, so component 0 is kept. With a zero first
    // weight, r = 0 already fails the strict test and moves on to component 1. 32767 reaches the
    // full sum 1 and falls through to component 3, whose weight is 0.
    EXPECT_EQ(seqmodel::draw_component(halves, 0), 0);
    EXPECT_EQ(seqmodel::draw_component(halves, 16383), 0);
    const std::array<float, 4> zero_first = {0.0f, 0.5f, 0.5f, 0.0f};
    EXPECT_EQ(seqmodel::draw_component(zero_first, 0), 1);
    const std::array<float, 4> all_on_third = {0.0f, 0.0f, 1.0f, 0.0f};
    EXPECT_EQ(seqmodel::draw_component(all_on_third, 32766), 2);
    EXPECT_EQ(seqmodel::draw_component(all_on_third, 32767), 3);
}

TEST(SeqmodelHead, ConsumesThreeValuesPerFeatureInOrder) {
    // Params come in four blocks of five: raw value k of feature j sits at params[5k + j], and
    // scales[j] is passed as feature j's temperature.
    const std::vector<float> params = {0.5f, -0.2f, 0.1f,  0.0f, 1.0f,  -1.0f, 0.3f,
                                       0.2f, 0.7f,  -0.5f, 1.0f, 0.4f,  -0.3f, 0.0f,
                                       0.9f, 0.2f,  0.2f,  0.1f, -1.0f, 0.5f};
    const std::vector<float> scales = {0.05f, 0.2f, 0.3f, 0.4f, 0.7f};
    // Three generator values per feature (component draw, then the two normal draws) use 15 for
    // five features; the sixteenth is what dsp_rand must return next.
    const std::vector<int> sequence = generator_values(16);
    std::vector<float> first, second, want;
    int next = -1;
    // A new thread, so the generator starts from the same state generator_values assumes.
    std::thread([&] {
        first = seqmodel::sample_features(params, scales, 5);
        next = dsp_rand();
    }).join();
    // A second fresh thread must give identical features, which shows the state restarts on each
    // new thread.
    std::thread([&] { second = seqmodel::sample_features(params, scales, 5); }).join();
    EXPECT_EQ(next, sequence[15]);
    for (std::size_t j = 0; j < 5; ++j) {
        const seqmodel::mixture_components m =
            seqmodel::head_components(params[j], params[5 + j], params[10 + j], params[15 + j]);
        const std::int32_t k = seqmodel::draw_component(m.weights, sequence[3 * j]);
        const float z = seqmodel::draw_normal(sequence[3 * j + 1], sequence[3 * j + 2]);
        want.push_back(seqmodel::head_sample(m, k, z, scales[j]));
    }
    EXPECT_EQ(first, want);
    EXPECT_EQ(second, first);
    // Six features would need 24 params; with only 20 the call throws.
    EXPECT_THROW(seqmodel::sample_features(params, scales, 6), std::invalid_argument);
}

} // namespace
