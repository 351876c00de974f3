#include "models/f0_curve.h"
#include "models/f0note.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tovek::f0note;

constexpr double dt = 1.0 / 128.0; // every time below falls on a sample

f0note sung(int32_t pitch, double duration) {
    f0note n;
    n.kind = f0note::kind_sung;
    n.pitch = pitch;
    n.duration = duration;
    n.d_left = 0;
    n.d_right = 0;
    return n;
}

f0note pause(int32_t pitch, double duration) {
    f0note n = sung(pitch, duration);
    n.kind = f0note::kind_pause;
    return n;
}

// The Gaussian bump with both squares in single precision.
double gauss(double x, double width) {
    const auto xf = static_cast<float>(x);
    const auto wf = static_cast<float>(width);
    return std::exp(-static_cast<double>(xf * xf) / (2.0 * static_cast<double>(wf * wf)));
}

bool all_finite(const std::vector<float>& c) {
    for (float v : c)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(F0Curve, Lengths) {
    struct row {
        const char* name;
        std::vector<f0note> notes;
        double period;
        int32_t sample_count;
        size_t want;
    };
    const std::vector<row> rows = {
        {"empty, a count", {}, 0.01, 5, 5},
        {"empty, no count", {}, 0.01, 0, 0},
        {"empty, a negative count", {}, 0.01, -3, 0},
        {"one second at 0.01 s", {sung(60, 0.5), sung(62, 0.5)}, 0.01, 0, 100},
        {"a count beyond the notes", {sung(60, 0.5)}, dt, 100, 100},
        {"a NaN duration", {sung(60, std::nan(""))}, dt, 0, 0},
        {"a length beyond int32", {sung(60, 1e300)}, dt, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto curve = tovek::evaluate_f0_curve(r.notes, true, r.period, r.sample_count);
        EXPECT_EQ(curve.size(), r.want);
        EXPECT_TRUE(all_finite(curve));
        if (r.notes.empty()) {
            for (float v : curve) EXPECT_EQ(v, 0.0f);
        }
    }
}

TEST(F0Curve, SingleNote) {
    f0note n = sung(60, 1.0);
    const auto flat = tovek::evaluate_f0_curve({n}, false, dt, 0);
    ASSERT_EQ(flat.size(), 128u);
    for (float v : flat) EXPECT_EQ(v, 60.0f);

    // One bump of +d_right (equal pitches count as falling), centred
    // 1.5 w_cur before the note's end.
    n.d_right = 1;
    n.t_right = 0.1;
    const double w_cur = 0.3 * 0.1;
    const auto bumped = tovek::evaluate_f0_curve({n}, false, dt, 0);
    ASSERT_EQ(bumped.size(), 128u);
    const double centre = 1.0 - 1.5 * w_cur;
    for (int k : {100, 118, 122, 123, 127}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(bumped[k], 60.0 + gauss(k * dt - centre, w_cur), 1e-5);
    }
    int peak = 0;
    for (int k = 0; k < 128; ++k)
        if (bumped[k] > bumped[peak]) peak = k;
    EXPECT_EQ(peak, static_cast<int>(std::lround(centre / dt)));
}

// Two notes of 0.5 s; the transition into the second lies o = 0.0625 s
// (8 samples) before its onset, so its midpoint is sample 56.
std::vector<f0note> two_notes(int32_t second_pitch, double d_right, double d_left) {
    f0note a = sung(60, 0.5);
    f0note b = sung(second_pitch, 0.5);
    a.t_right = 0.1;
    b.t_left = 0.2;
    b.t_offset = 0.0625;
    a.d_right = d_right;
    b.d_left = d_left;
    return {a, b};
}

TEST(F0Curve, TransitionBetweenTwoSungNotes) {
    const double w_cur = 0.3 * 0.1;
    const double w_next = 0.3 * 0.2;
    const double mid = 0.5 - 0.0625;
    struct row {
        const char* name;
        int32_t second;
        double prep_sign, over_sign; // signs of the two bumps
    };
    const std::vector<row> rows = {
        {"rising", 62, -1, +1},
        {"falling", 58, +1, -1},
        {"equal", 60, +1, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto plain = tovek::evaluate_f0_curve(two_notes(r.second, 0, 0), false, dt, 0);
        ASSERT_EQ(plain.size(), 128u);
        // The logistic is half-way at its midpoint, exactly.
        EXPECT_EQ(plain[56], (60.0f + static_cast<float>(r.second)) / 2.0f);
        EXPECT_EQ(plain[0], 60.0f);
        if (r.second > 60) {
            EXPECT_GT(plain[57], plain[56]);
            EXPECT_LT(plain[55], plain[56]);
        }
        // Each bump on its own, against the flat curve; only samples of
        // the first note's own part (weight 1) are compared.
        const auto prep = tovek::evaluate_f0_curve(two_notes(r.second, 1, 0), false, dt, 0);
        const auto over = tovek::evaluate_f0_curve(two_notes(r.second, 0, 1), false, dt, 0);
        for (int k : {40, 44, 45, 50, 56, 60, 62, 63}) {
            SCOPED_TRACE(k);
            const double u = k * dt - 0.5;
            EXPECT_NEAR(prep[k] - plain[k], r.prep_sign * gauss(u + 1.5 * w_cur + 0.0625, w_cur),
                        1e-5);
            EXPECT_NEAR(over[k] - plain[k], r.over_sign * gauss(u - 1.5 * w_next + 0.0625, w_next),
                        1e-5);
        }
        int prep_peak = 0;
        for (int k = 0; k < 64; ++k)
            if (std::abs(prep[k] - plain[k]) > std::abs(prep[prep_peak] - plain[prep_peak]))
                prep_peak = k;
        EXPECT_EQ(prep_peak, static_cast<int>(std::lround((mid - 1.5 * w_cur) / dt)));
    }
}

TEST(F0Curve, PauseBetweenTwoNotes) {
    // Note, pause, note: a bump of -d_right on the first note's end and one
    // of -d_left on the second note's onset.
    f0note a = sung(60, 0.5);
    f0note p = pause(55, 0.5);
    f0note b = sung(64, 0.5);
    a.d_right = 1;
    b.d_left = 0.5;
    const auto curve = tovek::evaluate_f0_curve({a, p, b}, false, dt, 0);
    ASSERT_EQ(curve.size(), 192u);
    EXPECT_NEAR(curve[64], 60.0 - 1.0, 1e-5);
    EXPECT_NEAR(curve[128], 64.0 - 0.5, 1e-5);
    EXPECT_EQ(curve[10], 60.0f);
    EXPECT_TRUE(all_finite(curve));

    // A leading pause ramps from its own pitch to the next note's, weight 1.
    const auto lead = tovek::evaluate_f0_curve({pause(50, 0.5), sung(58, 0.5)}, false, dt, 0);
    ASSERT_EQ(lead.size(), 128u);
    EXPECT_EQ(lead[0], 50.0f);
    EXPECT_EQ(lead[32], 54.0f); // half-way along 64 samples
}

TEST(F0Curve, CrossfadeWeightsSumToOneAcrossAMiddleNote) {
    // Windows of the constant 1: the curve is the sum of the weights.
    const std::vector<f0note> notes = {sung(1, 0.5), sung(1, 0.75), sung(1, 0.5)};
    const auto curve = tovek::evaluate_f0_curve(notes, false, dt, 0);
    ASSERT_EQ(curve.size(), 224u);
    // pi as 3.14159 leaves the two cosines up to 0.5 x 2.7e-6 apart.
    for (int k = 64; k < 160; ++k) EXPECT_NEAR(curve[k], 1.0, 1.5e-6) << k;
}

TEST(F0Curve, Vibrato) {
    f0note n = sung(60, 2.0);
    n.vbr_start = 0.2;
    n.vbr_left = 0.25;
    n.vbr_depth = 1;
    n.vbr_freq = 5;
    const auto curve = tovek::evaluate_f0_curve({n}, true, 0.005, 400);
    ASSERT_EQ(curve.size(), 400u);
    EXPECT_NEAR(curve[90], 61.0, 1e-5); // tau = 0.25, the end of the fade-in
    EXPECT_EQ(curve[39], 60.0f);        // before the vibrato starts

    // Fades of no length: full depth from the start, nothing divided by 0.
    n.vbr_left = 0;
    n.vbr_right = -1;
    const auto sharp = tovek::evaluate_f0_curve({n}, true, 0.005, 400);
    EXPECT_TRUE(all_finite(sharp));
    EXPECT_NEAR(sharp[50], 61.0, 1e-5); // tau = 0.05, a quarter period
    EXPECT_NEAR(sharp[399], 60.0 + std::sin(2 * 3.14159 * 5 * (399 * 0.005 - 0.2)), 1e-5);

    struct row {
        const char* name;
        f0note note;
        bool add;
        bool moves;
    };
    f0note late = sung(60, 1.0);
    late.vbr_start = 1.0;
    f0note later = late;
    later.vbr_start = 1.5;
    f0note end = late;
    end.kind = f0note::kind_end;
    end.vbr_start = 0.2;
    const std::vector<row> rows = {
        {"a sung note", sung(60, 1.0), true, true},
        {"vibrato switched off", sung(60, 1.0), false, false},
        {"start at the duration", late, true, false},
        {"start after the duration", later, true, false},
        {"a pause", pause(60, 1.0), true, false},
        {"an end record", end, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto with = tovek::evaluate_f0_curve({r.note}, r.add, 0.005, 0);
        const auto without = tovek::evaluate_f0_curve({r.note}, false, 0.005, 0);
        EXPECT_EQ(with != without, r.moves);
        std::vector<float> zeros(with.size(), 0.0f);
        if (r.add) {
            tovek::add_note_vibrato({r.note}, zeros, 0.005);
            EXPECT_EQ(zeros != std::vector<float>(with.size(), 0.0f), r.moves);
        }
    }
}

TEST(F0Curve, TransitionsOfNoWidthAreSteps) {
    std::vector<f0note> notes = two_notes(62, 1, 1);
    notes[0].t_right = 0;
    notes[1].t_left = 0;
    const auto curve = tovek::evaluate_f0_curve(notes, false, dt, 0);
    ASSERT_EQ(curve.size(), 128u);
    EXPECT_TRUE(all_finite(curve));
    EXPECT_EQ(curve[55], 60.0f);
    EXPECT_EQ(curve[56], 62.0f);
    EXPECT_EQ(curve[63], 62.0f);

    // Negative widths too.
    notes[0].t_right = -0.2;
    notes[1].t_left = 0.1;
    EXPECT_TRUE(all_finite(tovek::evaluate_f0_curve(notes, true, dt, 0)));
}

} // namespace
