/*
 * Tests the exemplar F0 model: each test writes a model file with the fixture writer around a
 * chosen exemplar bank, loads it through the f0model loader on the Eigen backend, and down-casts
 * the root to exemplar_f0model. The Curve tests check evaluate_exemplar_curve sample by sample
 * against hand-built fades. CandidateSelection checks the ranking and distances. Predict is
 * checked against the base curve plus the exemplar detail. The handle tests check which files
 * f0model_handle refuses and that it gives the same results as a directly loaded model. Queries
 * are built in normalised space by repeating the normaliser's arithmetic here, so expected values
 * can be compared exactly.
 */
#include "dnni/backend_eigen.h"
#include "fixtures/dnni_writer.h"
#include "fixtures/f0_model_writer.h"
#include "models/exemplar_f0model.h"
#include "models/f0_curve.h"
#include "models/f0model.h"
#include "models/f0model_handle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using tovek::f0note;
using tovek::fixtures::f0_exemplar;
using tovek::fixtures::f0_model_writer;
using w = tovek::fixtures::dnni_writer;

// 1/128 is exact in float, so sample k lies at k/128 s and a 0.5 s note spans 64 samples.
constexpr float period = 1.0f / 128.0f; // every time below falls on a sample
using query = std::array<float, 6>;

// The exemplar normaliser of every model here, and its own arithmetic.
const std::vector<float> ex_min = {-7, -7, -12, 0, 0, 0};
// writer_with stores these bounds with lo = -1 and hi = 1, which is the target range normalised()
// maps onto.
const std::vector<float> ex_max = {1, 1, 12, 96, 1, 1};

// Maps each raw element linearly from [ex_min, ex_max] onto [-1, 1], then clamps. For example,
// interval 4 in element 2 gives (4 + 12) / 24 * 2 - 1 = 0.3333. Half-interval 2 in element 3 gives
// 2 / 96 * 2 - 1 = -0.9583.
query normalised(const query& raw) {
    query out;
    for (size_t j = 0; j < 6; ++j) {
        // The float operations run in the same order as the model's, so queries equal the model's
        // own bit for bit.
        float u = ((raw[j] - ex_min[j]) / (ex_max[j] - ex_min[j])) * (1.0f - -1.0f) + -1.0f;
        u = u < 1.0f ? u : 1.0f;
        out[j] = u > -1.0f ? u : -1.0f;
    }
    return out;
}

float log_duration(double d) {
    // The 0.001 keeps the log finite for a zero duration. For example, 0.5 s gives log(0.501) =
    // -0.691.
    return static_cast<float>(std::log(d + 0.001));
}

// The query of two sung notes.
query sung_pair(double d0, double d1, int32_t interval) {
    // For two sung notes, elements 4 and 5 are 0; the pause test sets them to 0 or 1 instead.
    return normalised({log_duration(d0), log_duration(d1), static_cast<float>(interval),
                       static_cast<float>(0.5 * interval), 0, 0});
}

// 40 rows, anchor 20; column 0 the row number times value_step, column 1
// the coverage.
f0_exemplar exemplar(const query& features, float coverage, float value_step = 1.0f) {
    // The curve is stored row-major with two columns per row. Row 20 with value_step 1 holds 20,
    // which the input normaliser turns into the 40 expected at a transition centre.
    f0_exemplar e;
    e.rows = 40;
    e.anchor = 20;
    for (int32_t r = 0; r < 40; ++r) {
        e.curve.push_back(value_step * static_cast<float>(r));
        e.curve.push_back(coverage);
    }
    e.features = features;
    return e;
}

// The element-4 factor of the input normaliser is 0.5: the curve doubles.
f0_model_writer writer_with(std::vector<f0_exemplar> bank) {
    f0_model_writer m;
    // The model's scale is the sample period, so the model's sample grid matches the times used
    // here.
    m.scale = period;
    m.input.minimum = {0, 0, 0, 0, 0, -7};
    m.input.maximum = {1, 1, 1, 4, 2, 1};
    m.exemplar.minimum = ex_min;
    m.exemplar.maximum = ex_max;
    m.exemplar.lo = -1;
    m.exemplar.hi = 1;
    // The network's outputs are constant, so the predicted note parameters do not depend on the
    // notes passed in.
    m.network = f0_model_writer::constant_network({0.5f, 0.25f, 1, -0.5f, 2});
    m.exemplars = std::move(bank);
    return m;
}

// root owns the loaded tree; model points into it without owning it, and stays null when the root
// is not an exemplar model.
struct loaded {
    std::unique_ptr<dnni::component> root;
    tovek::exemplar_f0model* model = nullptr;
};

loaded load(const f0_model_writer& m) {
    const auto data = m.file();
    tovek::f0model::loader l(dnni::backend_eigen::instance());
    loaded out;
    out.root = l.load(data.data(), static_cast<int32_t>(data.size()));
    // dynamic_cast yields null both for a failed load and for another model type; every test
    // asserts model is non-null before using it.
    out.model = dynamic_cast<tovek::exemplar_f0model*>(out.root.get());
    return out;
}

// kind is passed as a raw number; the pause test treats 2 as a pause between notes of kind 1.
f0note note(int32_t kind, int32_t pitch, double duration, double t_offset = 0) {
    f0note n;
    n.kind = kind;
    n.pitch = pitch;
    n.duration = duration;
    n.t_offset = t_offset;
    return n;
}

// Sample k of a snippet from rows row = I - Fl + j (fade in) or I + j.
float fade_in(int32_t row, int32_t j, int32_t fl) {
    // Both fades divide by 0.5 last, as the model does, so EXPECT_EQ can compare exactly. For
    // example, fade_in(8, 1, 13) = 8 * (1/13) / 0.5 = 1.2308.
    return (static_cast<float>(row) * (static_cast<float>(j) / static_cast<float>(fl))) / 0.5f;
}
float fade_out(int32_t row, int32_t j, int32_t fr) {
    return (static_cast<float>(row) * (1.0f - static_cast<float>(j) / static_cast<float>(fr))) /
           0.5f;
}

struct sample {
    int32_t k;
    float value;
};

TEST(F0Exemplar, Curve) {
    const query rising = sung_pair(0.5, 0.5, 4);
    query opposite = rising;
    opposite[2] = -rising[2];
    query farther = rising;
    // Against the 0.5 coverage penalty, this 0.25 makes the covered farther exemplar win in "no
    // coverage costs 0.5".
    farther[3] += 1.0f; // 0.25 away
    const std::vector<f0note> third = {note(1, 60, 0.5), note(1, 64, 0.5, 0.0625)};
    // Centre 56, L = 56, R = 72; Fl = Fr = 13.
    struct row {
        const char* name;
        std::vector<f0_exemplar> bank;
        std::vector<f0note> notes;
        int32_t sample_count;
        size_t length;
        std::vector<sample> want;
        // The defaults 0 and -1 put every sample outside the range, so a row that gives no bounds
        // expects an all-zero curve.
        int32_t first = 0, last = -1; // samples outside first .. last are 0
    };
    const std::vector<row> rows = {
        {"one note", {exemplar(rising, 1)}, {note(1, 60, 0.5)}, 0, 64, {}},
        {"an exact match",
         {exemplar(rising, 1)},
         third,
         0,
         128,
         {{43, 0.0f},
          {44, fade_in(8, 1, 13)},
          {50, fade_in(14, 7, 13)},
          {55, fade_in(19, 12, 13)},
          {56, 40.0f},
          {60, fade_out(24, 4, 13)},
          {68, fade_out(32, 12, 13)}},
         44,
         68},
        {"the other sign", {exemplar(opposite, 1)}, third, 0, 128, {}},
        {"equal distances: the lower index wins",
         {exemplar(rising, 1), exemplar(rising, 1, 3.0f)},
         third,
         0,
         128,
         {{56, 40.0f}, {60, fade_out(24, 4, 13)}},
         44,
         68},
        {"no coverage costs 0.5",
         {exemplar(rising, 0, 3.0f), exemplar(farther, 1)},
         third,
         0,
         128,
         {{56, 40.0f}, {60, fade_out(24, 4, 13)}},
         44,
         68},
        // Note 2 starts 0.375 s after its transition centre, before note 1
        // begins: L = -16, so nothing is added ahead of the centre (48).
        // Coverage 0.2 over G = 20 rows and F = -16 gives the mean 1.
        {"no room on the left",
         {exemplar(sung_pair(0.25, 0.5, 3), 0.2f)},
         {note(1, 64, 0.5), note(1, 60, 0.25), note(1, 63, 0.5, 0.375)},
         0,
         160,
         {{48, 40.0f}, {52, fade_out(24, 4, 13)}, {60, fade_out(32, 12, 13)}},
         48,
         60},
        // Centre 4: Fl = 4 over samples 0 .. 3, the rest cut at sample 9.
        {"a short sample count",
         {exemplar(rising, 1)},
         {note(1, 60, 0.5), note(1, 64, 0.5, 0.46875)},
         10,
         10,
         {{0, 0.0f},
          {1, fade_in(17, 1, 4)},
          {3, fade_in(19, 3, 4)},
          {4, 40.0f},
          {9, fade_out(25, 5, 13)}},
         1,
         9},
        {"an empty bank", {}, third, 0, 128, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh model is loaded for each row, so no state carries over between banks.
        const loaded m = load(writer_with(r.bank));
        ASSERT_NE(m.model, nullptr);
        const auto curve = m.model->evaluate_exemplar_curve(r.notes, r.sample_count);
        ASSERT_EQ(curve.size(), r.length);
        for (const sample& s : r.want) EXPECT_EQ(curve[static_cast<size_t>(s.k)], s.value) << s.k;
        // Each sample outside first .. last must be exactly 0; this catches a snippet that leaks
        // past its fades.
        for (int32_t k = 0; k < static_cast<int32_t>(curve.size()); ++k)
            if (k < r.first || k > r.last) {
                EXPECT_EQ(curve[static_cast<size_t>(k)], 0.0f) << k;
            }
    }
}

TEST(F0Exemplar, PauseQueriesHoldTheSoundingPitch) {
    // Note, pause, note: element 2 is 0 and element 3 the pitch of the note
    // that sounds, for both transitions. One exemplar fits each.
    const float d = log_duration(0.5);
    const query into = normalised({d, d, 0, 60, 0, 1});
    const query out_of = normalised({d, d, 0, 64, 1, 0});
    const loaded m = load(writer_with({exemplar(into, 1, 1.0f), exemplar(out_of, 1, 2.0f)}));
    ASSERT_NE(m.model, nullptr);
    const auto curve =
        m.model->evaluate_exemplar_curve({note(1, 60, 0.5), note(2, 50, 0.5), note(1, 64, 0.5)}, 0);
    ASSERT_EQ(curve.size(), 192u);
    // The expected values are row 20 times each exemplar's step, doubled: 40 for step 1 and 80 for
    // step 2. The value at each onset therefore shows which exemplar was chosen there.
    EXPECT_EQ(curve[64], 40.0f);  // row 20 of the first, centred on the pause's onset
    EXPECT_EQ(curve[128], 80.0f); // row 20 of the second, on the last note's onset
}

TEST(F0Exemplar, CandidateSelection) {
    const query q = sung_pair(0.5, 0.5, 4);
    query off = q;
    off[0] += 0.5f;
    off[5] += 0.125f;
    query negative_zero = q;
    negative_zero[2] = -0.0f;
    // The bank order is off, q, q: two exact matches follow a distant one, so the ranking must
    // reorder entries as well as break a tie.
    const loaded m = load(writer_with({exemplar(off, 1), exemplar(q, 1), exemplar(q, 1)}));
    ASSERT_NE(m.model, nullptr);
    auto v = dnni::backend_eigen::instance()->create_vector(6, false);
    for (int32_t j = 0; j < 6; ++j) v->set(j, q[static_cast<size_t>(j)]);
    // Asking for 50 candidates from a bank of three returns all three.
    const auto got = m.model->select_candidates(*v, 50);
    ASSERT_EQ(got.size(), 3u); // a bank of three gives three
    // Ascending distance, with the tie between indices 1 and 2 kept in index order.
    EXPECT_EQ(got[0].index, 1);
    EXPECT_EQ(got[1].index, 2);
    EXPECT_EQ(got[2].index, 0);
    // The expected sum weights element 0 by 1 and element 5 by 5: 0.5 + 0.625 = 1.125.
    EXPECT_EQ(got[2].distance, 0.0f + 0.5f + 0.0f + 0.0f + 0.0f + 5.0f * 0.125f);

    // Sign bits: -0 against +0 is within 0.001, so no penalty; a small
    // query of the other sign against -0 is penalised only beyond 0.001.
    const loaded z = load(writer_with({exemplar(negative_zero, 1)}));
    ASSERT_NE(z.model, nullptr);
    struct row {
        float q2;
        float distance;
    };
    for (const row& r :
         {row{0.0f, 0.0f}, row{0.0005f, 0.0005f}, row{0.25f, 100.0f}, row{-0.25f, 0.25f}}) {
        SCOPED_TRACE(r.q2);
        query probe = negative_zero;
        probe[2] = r.q2;
        for (int32_t j = 0; j < 6; ++j) v->set(j, probe[static_cast<size_t>(j)]);
        const auto c = z.model->select_candidates(*v, 1);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].distance, r.distance);
    }
}

// A fixed phrase of mixed kinds and nonzero offsets, shared by the predict and handle tests.
std::vector<f0note> phrase() {
    return {note(2, 60, 1.0),       note(1, 62, 0.4, 0.02), note(1, 67, 0.6, 0.03),
            note(1, 64, 0.5, 0.01), note(3, 64, 0.3),       note(2, 64, 1.0)};
}

std::vector<f0_exemplar> small_bank() {
    // The three exemplars use distinct value steps, so the detail curve differs depending on which
    // one each transition picks.
    return {exemplar(sung_pair(0.4, 0.6, 5), 1, 0.1f), exemplar(sung_pair(0.6, 0.5, -3), 1, 0.2f),
            exemplar(sung_pair(0.5, 0.3, 0), 1, 0.3f)};
}

TEST(F0Exemplar, PredictAddsTheTwoCurvesOfThePredictedNotes) {
    const loaded m = load(writer_with(small_bank()));
    ASSERT_NE(m.model, nullptr);
    std::vector<f0note> notes = phrase();
    const auto curve = m.model->predict(notes, true, 0);

    std::vector<f0note> expected_notes = phrase();
    // Rebuilds predict by hand: predicted parameters, the base curve at the model's scale with
    // vibrato, then the detail sized to that length. Exact equality needs predict to add in the
    // same order.
    m.model->model->predict_note_parameters(expected_notes);
    auto want = tovek::evaluate_f0_curve(expected_notes, true, m.model->model->scale, 0);
    const auto detail =
        m.model->evaluate_exemplar_curve(expected_notes, static_cast<int32_t>(want.size()));
    ASSERT_EQ(detail.size(), want.size());
    bool any_detail = false;
    for (size_t k = 0; k < want.size(); ++k) {
        want[k] += detail[k];
        any_detail = any_detail || detail[k] != 0.0f;
    }
    // Guards against the equality holding trivially with an all-zero detail curve.
    EXPECT_TRUE(any_detail);
    EXPECT_EQ(curve, want);
    // predict writes the predicted parameters back into the caller's notes.
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].t_offset, expected_notes[i].t_offset);
        EXPECT_EQ(notes[i].d_left, expected_notes[i].d_left);
        EXPECT_EQ(notes[i].d_right, expected_notes[i].d_right);
        EXPECT_EQ(notes[i].t_left, expected_notes[i].t_left);
        EXPECT_EQ(notes[i].t_right, expected_notes[i].t_right);
    }
    // A t_right differing from the default shows that the prediction actually changed the notes.
    EXPECT_NE(notes[2].t_right, f0note().t_right);
}

TEST(F0Handle, LoadsOnlyExemplarModels) {
    const f0_model_writer m = writer_with(small_bank());
    f0_model_writer refused = m;
    refused.scale = 0;
    // A file holding only the model record, with no exemplar part, is refused, as are scale 0,
    // garbage bytes, a zero or negative size and a null pointer.
    const auto bare = w::file(m.model_record());
    const auto good = m.file();
    const auto bad = refused.file();
    const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(tovek::f0model_handle::load(bare.data(), static_cast<int32_t>(bare.size())), nullptr);
    EXPECT_EQ(tovek::f0model_handle::load(bad.data(), static_cast<int32_t>(bad.size())), nullptr);
    EXPECT_EQ(tovek::f0model_handle::load(garbage.data(), 9), nullptr);
    EXPECT_EQ(tovek::f0model_handle::load(good.data(), 0), nullptr);
    EXPECT_EQ(tovek::f0model_handle::load(good.data(), -1), nullptr);
    EXPECT_EQ(tovek::f0model_handle::load(nullptr, 10), nullptr);

    auto handle = tovek::f0model_handle::load(good.data(), static_cast<int32_t>(good.size()));
    ASSERT_NE(handle, nullptr);
    // Exact because 1/128 survives the float-to-double widening unchanged.
    EXPECT_EQ(handle->get_scale(), static_cast<double>(period));
    handle.reset(); // the sanitizer stage checks the tree goes exactly once

    f0_model_writer five_ms = m;
    five_ms.scale = 0.005f;
    const auto bytes = five_ms.file();
    handle = tovek::f0model_handle::load(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_NE(handle, nullptr);
    // The scale is stored as float, so 0.005f widens to this double rather than to 0.005.
    EXPECT_EQ(handle->get_scale(), 0.004999999888241291);
}

TEST(F0Handle, ForwardsToItsModel) {
    const f0_model_writer m = writer_with(small_bank());
    const auto bytes = m.file();
    // The handle and the model are loaded separately from the same bytes, so matching results show
    // that the handle forwards calls rather than sharing a tree.
    auto handle = tovek::f0model_handle::load(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_NE(handle, nullptr);
    const loaded own = load(m);
    ASSERT_NE(own.model, nullptr);

    std::vector<f0note> by_handle = phrase();
    std::vector<f0note> by_model = phrase();
    handle->predict_note_parameters(by_handle);
    own.model->model->predict_note_parameters(by_model);
    for (size_t i = 0; i < by_handle.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(by_handle[i].t_offset, by_model[i].t_offset);
        EXPECT_EQ(by_handle[i].d_left, by_model[i].d_left);
        EXPECT_EQ(by_handle[i].d_right, by_model[i].d_right);
        EXPECT_EQ(by_handle[i].t_left, by_model[i].t_left);
        EXPECT_EQ(by_handle[i].t_right, by_model[i].t_right);
    }
    // A count of 0 takes the length from the notes; 50 fixes the length, and both must match.
    EXPECT_EQ(handle->evaluate_exemplar_curve(by_handle, 0),
              own.model->evaluate_exemplar_curve(by_model, 0));
    EXPECT_EQ(handle->evaluate_exemplar_curve(by_handle, 50),
              own.model->evaluate_exemplar_curve(by_model, 50));
}

} // namespace
