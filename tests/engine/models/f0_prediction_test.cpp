#include "dnni/backend_eigen.h"
#include "fixtures/dnni_writer.h"
#include "fixtures/f0_model_writer.h"
#include "models/exemplar_f0model.h"
#include "models/f0model.h"
#include "models/f0note.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using tovek::f0note;
using tovek::fixtures::f0_model_writer;
using w = tovek::fixtures::dnni_writer;

// Every model here is written with this scale. TransitionValues reads it back to work out expected
// offsets and widths, e.g. 40 × 0.005 × 0.5 = 0.1 for a zero output.
constexpr float model_scale = 0.005f;

// Pitch 40 .. 90 onto 0 .. 1, so q = 1 / 50; log duration -7 .. 1.
f0_model_writer writer_for(const std::vector<float>& outputs) {
    // The network is constant, so every frame it returns holds the given outputs whatever it is
    // fed. The six minimum and maximum entries line up with the six feature columns checked in
    // NoteFeatures.
    f0_model_writer m;
    m.scale = model_scale;
    m.network = f0_model_writer::constant_network(outputs);
    m.input.minimum = {0, 0, 0, 0, 40, -7};
    m.input.maximum = {1, 1, 1, 4, 90, 1};
    return m;
}

// root owns the whole loaded tree, and model is a non-owning pointer into it, so model stays
// usable only while root lives.
struct loaded {
    std::unique_ptr<dnni::component> root;
    tovek::f0model* model = nullptr;
};

loaded load(const f0_model_writer& m) {
    const auto data = m.file();
    tovek::f0model::loader l(dnni::backend_eigen::instance());
    loaded out;
    out.root = l.load(data.data(), static_cast<int32_t>(data.size()));
    // Any other root type, including a null root from a refused file, leaves model at nullptr,
    // which is why each test asserts on it first.
    if (auto* e = dynamic_cast<tovek::exemplar_f0model*>(out.root.get())) out.model = e->model;
    return out;
}

// Only kind, pitch, duration and phonemes are set; every other field keeps its f0note default,
// which the prediction tests compare against.
f0note note(int32_t kind, int32_t pitch, double duration = 0.5, std::string phonemes = "a") {
    f0note n;
    n.kind = kind;
    n.pitch = pitch;
    n.duration = duration;
    n.phonemes = std::move(phonemes);
    return n;
}

std::vector<float> features_of(const tovek::f0model& model, const f0note& n) {
    dnni::frame_sequence s;
    // A fresh sequence receives this note's features as its first frame, so frame 0 is the whole
    // answer; at(0) throws if nothing was appended.
    model.append_note_features(s, n);
    std::vector<float> out;
    for (int32_t j = 0; j < s.frames.at(0)->size(); ++j) out.push_back(s.frames[0]->get(j));
    return out;
}

// Mirrors the duration feature: the natural log of the duration plus 0.001, so a zero duration
// gives log(0.001) ≈ −6.91 rather than minus infinity, and 0.5 gives log(0.501).
float log_duration(double d) {
    return static_cast<float>(std::log(d + 0.001));
}

// Features are compared before normalisation: pitch 60 stays 60 and no column is clamped to 0 ..
// 1.
TEST(F0Prediction, NoteFeatures) {
    const loaded m = load(writer_for({0, 0, 0, 0, 0}));
    ASSERT_NE(m.model, nullptr);
    f0note given = note(f0note::kind_pause, 50, 1.0);
    given.counts_given = true;
    given.onset_flag = true;
    given.phoneme_count = 4;
    f0note given_sung = note(f0note::kind_sung, 61, 0.5, "a b c");
    given_sung.counts_given = true;
    struct row {
        const char* name;
        f0note record;
        std::vector<float> want;
    };
    // The rows fix the first three columns: kinds 2, 5 and 6 give 1 0 0, kind 3 gives 0 1 0, kinds
    // 0, 1 and 4 give 0 0 1, and kind 9 gives 0 0 0. The fourth column is 2 for kinds 0 and 4 and
    // 1 for the rest, except kind 1, where it is the number of blanks plus one ("a  b" gives 3) or
    // 0 for empty phonemes. With counts_given, the pause reads phoneme_count 4 and sets the third
    // column, and the sung record gets zeros.
    const std::vector<row> rows = {
        {"sung, two symbols two blanks apart",
         note(1, 60, 0.5, "a  b"),
         {0, 0, 1, 3, 60, log_duration(0.5)}},
        {"sung, trailing blank", note(1, 60, 0.5, "a "), {0, 0, 1, 2, 60, log_duration(0.5)}},
        {"sung, no phonemes", note(1, 60, 0.5, ""), {0, 0, 1, 0, 60, log_duration(0.5)}},
        {"kind 0", note(0, 62, 0.25, "a b c"), {0, 0, 1, 2, 62, log_duration(0.25)}},
        {"plus", note(4, 62, 0.25), {0, 0, 1, 2, 62, log_duration(0.25)}},
        {"continuation", note(3, 64, 0.25), {0, 1, 0, 1, 64, log_duration(0.25)}},
        {"pause", note(2, 55, 1.0), {1, 0, 0, 1, 55, log_duration(1.0)}},
        {"kind 5", note(5, 55, 1.0), {1, 0, 0, 1, 55, log_duration(1.0)}},
        {"end record", note(6, 57, 0.25), {1, 0, 0, 1, 57, log_duration(0.25)}},
        {"another kind", note(9, 57, 0.25, "a b"), {0, 0, 0, 1, 57, log_duration(0.25)}},
        {"pause with counts given", given, {1, 0, 1, 4, 50, log_duration(1.0)}},
        {"sung with counts given", given_sung, {0, 0, 0, 0, 61, log_duration(0.5)}},
        {"no duration",
         note(1, 60, 0.0, "a"),
         {0, 0, 1, 1, 60, static_cast<float>(std::log(0.001))}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(features_of(*m.model, r.record), r.want);
    }
}

// Replaces a model's network: records what it is given and answers with
// the frames it holds.
class stand_in : public dnni::module {
public:
    // Each call replaces seen with copies of every input frame. It answers with one frame per
    // entry of answer, whatever the input count, so a test can hand back too few or too short
    // frames.
    void forward(dnni::frame_sequence& out, const dnni::frame_sequence& in) override {
        seen.clear();
        for (const auto& f : in.frames) {
            seen.emplace_back();
            for (int32_t j = 0; j < f->size(); ++j) seen.back().push_back(f->get(j));
        }
        seen_end_of_stream = in.end_of_stream;
        out.frames.clear();
        for (const auto& values : answer) {
            auto v = dnni::backend_eigen::instance()->create_vector(
                static_cast<int32_t>(values.size()), false);
            for (size_t j = 0; j < values.size(); ++j) v->set(static_cast<int32_t>(j), values[j]);
            out.frames.push_back(std::move(v));
        }
    }
    // Counting resets lets a test check that the model resets its network once per prediction.
    void reset() override { ++resets; }

    std::vector<std::vector<float>> answer;
    std::vector<std::vector<float>> seen;
    bool seen_end_of_stream = false;
    int resets = 0;
};

// Maps x from [mn, mx] onto 0 .. 1 and clamps. For example, pitch 72 in 40 .. 90 gives 0.64, and a
// count of 1 in 0 .. 4 gives 0.25.
float normalised(float x, float mn, float mx) {
    float u = ((x - mn) / (mx - mn)) * (1.0f - 0.0f) + 0.0f;
    u = u < 1.0f ? u : 1.0f;
    return u > 0.0f ? u : 0.0f;
}

// Two notes make three frames: the network sees each record plus an end record appended by the
// model, all in one forward call after a single reset.
TEST(F0Prediction, RunsTheNetworkOnceOverTheRecordsAndAnEndRecord) {
    const loaded m = load(writer_for({0, 0, 0, 0, 0}));
    ASSERT_NE(m.model, nullptr);
    stand_in net;
    net.answer = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    m.model->network = &net;
    std::vector<f0note> notes = {note(1, 60), note(1, 72, 0.75)};
    m.model->predict_note_parameters(notes);
    EXPECT_EQ(net.resets, 1);
    EXPECT_TRUE(net.seen_end_of_stream);
    ASSERT_EQ(net.seen.size(), 3u);
    // The end record: a pause of 0.25 s at the last pitch, normalised with
    // clamping.
    const std::vector<float> end = {1,
                                    0,
                                    0,
                                    normalised(1, 0, 4),
                                    normalised(72, 40, 90),
                                    normalised(log_duration(0.25), -7, 1)};
    // The end record's log duration, log(0.251) ≈ −1.382, maps to (−1.382 + 7) / 8 ≈ 0.702.
    EXPECT_EQ(net.seen[2], end);
}

float sigma_of(float v) {
    return 1.0f / (1.0f + std::exp(-v));
}

TEST(F0Prediction, TransitionValues) {
    // q is one normalised pitch step from writer_for. Dividing an output by it gives the expected
    // value, e.g. 0.5 / q = 25 and 0.25 / q = 12.5.
    const float q = 1.0f / 50.0f;
    const double sc = static_cast<double>(model_scale);
    // A width is 40 × scale × sigmoid(y), rounded to float and then divided by the float 0.3; for
    // y = 0 that is 0.1 / 0.3 ≈ 0.333.
    const auto width = [&](float y) {
        return static_cast<double>(static_cast<float>(40.0 * sc * sigma_of(y)) / 0.3f);
    };
    struct row {
        const char* name;
        std::vector<f0note> notes;
        std::vector<float> y; // the network's five outputs for every frame
        // Expected record values, in order t_offset, d_left, d_right, t_left,
        // t_right, per record.
        std::vector<std::vector<double>> want;
    };
    const f0note dflt;
    // Every record takes d_right = y1 / q and t_right = width(y2). Each later record also takes
    // t_offset = y0 × scale / 2, d_left = y3 / q and t_left = width(y4); the first keeps the
    // defaults. Between two sung records, a rise negates the first record's d_right, and an equal
    // or falling pitch negates the second record's d_left. A pause on either side leaves both
    // signs alone, and kind 5 counts as sung. For y0 = 20 the offset is 20 × 0.005 / 2 = 0.05.
    const std::vector<row> rows = {
        {"one record",
         {note(1, 60)},
         {0, 0.5f, 0, 0.25f, 0},
         {{dflt.t_offset, dflt.d_left, 0.5f / q, dflt.t_left, width(0)}}},
        {"y0 = 0",
         {note(1, 60), note(1, 60)},
         {0, 0, 0, 0, 0},
         {{0, 0.8, 0, 0.1, width(0)}, {0, -0.0, 0, width(0), width(0)}}},
        {"y0 = 20",
         {note(1, 60), note(1, 60)},
         {20, 0, 0, 0, 0},
         {{0, 0.8, 0, 0.1, width(0)},
          {static_cast<float>(10.0 * sc), -0.0, 0, width(0), width(0)}}},
        {"y0 = -20",
         {note(1, 60), note(1, 60)},
         {-20, 0, 0, 0, 0},
         {{0, 0.8, 0, 0.1, width(0)},
          {static_cast<float>(-10.0 * sc), -0.0, 0, width(0), width(0)}}},
        {"equal pitches: the overshoot is negated",
         {note(1, 60), note(1, 60)},
         {0, 0.5f, 3, 0.25f, -3},
         {{0, 0.8, 0.5f / q, 0.1, width(3)}, {0, -(0.25f / q), 0.5f / q, width(-3), width(3)}}},
        {"a rise: the preparation is negated",
         {note(1, 60), note(1, 64)},
         {0, 0.5f, 0, 0.25f, 0},
         {{0, 0.8, -(0.5f / q), 0.1, width(0)}, {0, 0.25f / q, 0.5f / q, width(0), width(0)}}},
        {"a fall",
         {note(1, 64), note(1, 60)},
         {0, 0.5f, 0, 0.25f, 0},
         {{0, 0.8, 0.5f / q, 0.1, width(0)}, {0, -(0.25f / q), 0.5f / q, width(0), width(0)}}},
        {"into a pause: no sign changes",
         {note(1, 60), note(2, 64)},
         {0, 0.5f, 0, 0.25f, 0},
         {{0, 0.8, 0.5f / q, 0.1, width(0)}, {0, 0.25f / q, 0.5f / q, width(0), width(0)}}},
        {"out of a pause: no sign changes",
         {note(2, 64), note(1, 60)},
         {0, 0.5f, 0, 0.25f, 0},
         {{0, 0.8, 0.5f / q, 0.1, width(0)}, {0, 0.25f / q, 0.5f / q, width(0), width(0)}}},
        {"kind 5 is sung for the sign rule",
         {note(5, 60), note(1, 64)},
         {0, 0.5f, 0, 0.25f, 0},
         {{0, 0.8, -(0.5f / q), 0.1, width(0)}, {0, 0.25f / q, 0.5f / q, width(0), width(0)}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const loaded m = load(writer_for(r.y));
        ASSERT_NE(m.model, nullptr);
        std::vector<f0note> notes = r.notes;
        // On the second pass the records already hold first-pass values, so identical results also
        // show that those fields do not change what the next run computes.
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass shows that the reset leaves nothing behind.
            m.model->predict_note_parameters(notes);
            ASSERT_EQ(notes.size(), r.want.size());
            for (size_t i = 0; i < notes.size(); ++i) {
                SCOPED_TRACE("record " + std::to_string(i));
                const std::vector<double> got = {notes[i].t_offset, notes[i].d_left,
                                                 notes[i].d_right, notes[i].t_left,
                                                 notes[i].t_right};
                EXPECT_EQ(got, r.want[i]);
                EXPECT_EQ(notes[i].vbr_depth, dflt.vbr_depth);
                EXPECT_EQ(notes[i].pitch, r.notes[i].pitch);
            }
        }
    }
    // t_left is a float division by the float nearest 0.3.
    // (The equal-pitch row above reads it for y4 = -3 and y2 = 3.)
    const float e = static_cast<float>(40.0 * sc * sigma_of(3));
    EXPECT_EQ(width(3), static_cast<double>(e / 0.3f));
    EXPECT_NE(width(3), static_cast<double>(static_cast<float>(static_cast<double>(e) / 0.3)));
}

// Counts every vector the backend creates, so a test can show that an empty record list returns
// before any frame is built.
class counting_backend : public dnni::backend_eigen {
public:
    std::unique_ptr<dnni::vector> create_vector(int32_t size, bool zero_fill) override {
        ++vectors;
        return dnni::backend_eigen::create_vector(size, zero_fill);
    }
    int vectors = 0;
};

TEST(F0Prediction, WritesNothingWithoutRecordsOrWithAShortOutput) {
    const loaded m = load(writer_for({1, 1, 1, 1, 1}));
    ASSERT_NE(m.model, nullptr);
    counting_backend counting;
    m.model->backend = &counting;
    std::vector<f0note> none;
    m.model->predict_note_parameters(none);
    EXPECT_EQ(counting.vectors, 0);
    EXPECT_TRUE(none.empty());

    struct row {
        const char* name;
        std::vector<std::vector<float>> answer;
    };
    // Two notes need three frames of five values back; one frame, none, or frames of four each
    // leave every transition field at its default. In the overflow row 3e38 / q = 1.5e40 exceeds
    // the float range, so d_left and d_right keep their defaults, while t_right, computed from a
    // zero output, is written.
    const std::vector<row> rows = {
        {"one frame too few", {{1, 2, 3, 4, 5}}},
        {"no frame", {}},
        {"frames of four", {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
        // y / q leaves the float range: those two fields keep their values.
        {"a value that overflows", {{0, 3e38f, 0, 3e38f, 0}, {0, 3e38f, 0, 3e38f, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        stand_in net;
        net.answer = r.answer;
        m.model->network = &net;
        std::vector<f0note> notes = {note(1, 60), note(1, 62)};
        m.model->predict_note_parameters(notes);
        const f0note dflt;
        const bool overflow = std::string(r.name) == "a value that overflows";
        for (const f0note& n : notes) {
            EXPECT_EQ(n.d_left, dflt.d_left);
            EXPECT_EQ(n.d_right, dflt.d_right);
            if (!overflow) {
                EXPECT_EQ(n.t_offset, dflt.t_offset);
                EXPECT_EQ(n.t_left, dflt.t_left);
                EXPECT_EQ(n.t_right, dflt.t_right);
            }
        }
        if (overflow) {
            EXPECT_NE(notes[0].t_right, dflt.t_right); // the finite values are written
        }
    }
}

} // namespace
