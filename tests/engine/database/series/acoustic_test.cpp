/*
 * Checks acoustic blocks and frames: index clamping in access and slicing, time-based resampling
 * between neighbouring frames, distance and lerp over coefficient counts, and building blocks from
 * flat values, appending and releasing views. The blocks come from series_test_blocks.h, where
 * each frame's first value is its index.
 */
#include "series_test_blocks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace series_test;
using tovek::timeseries;
namespace acoustic = tovek::acoustic;

TEST(AcousticBlock, FrameAccessAndSlicesClampIntoTheBlock) {
    const acoustic::block b = acoustic_block(10);
    // Indices clamp, so -5 reads frame 0 and 1000 reads frame 9.
    EXPECT_EQ(id_of(b.get_frame(-5)), 0.0f);
    EXPECT_EQ(id_of(b.get_frame(1000)), 9.0f);

    struct Case {
        int first, last;
        std::vector<float> ids;
    };
    // slice(first, last) yields last minus first frames, each index clamped. So 8..12 repeats
    // frame 9 and -2..1 repeats frame 0. An empty or reversed range yields an empty block.
    for (const Case& c :
         {Case{8, 12, {8, 9, 9, 9}}, Case{-2, 1, {0, 0, 0}}, Case{5, 5, {}}, Case{6, 2, {}}}) {
        auto s = b.slice(c.first, c.last);
        EXPECT_EQ(ids_of(*s), c.ids) << c.first << " " << c.last;
        EXPECT_EQ(typeid(*s), typeid(acoustic::block));
    }
    auto s = b.slice(8, 9);
    EXPECT_NE(s->get_frame(0), b.get_frame(8)); // a clone

    auto t = b.slice_time(0.0149, 0.05);
    EXPECT_EQ(ids_of(*t), (std::vector<float>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(b.slice_time(NAN, 0.01)->size(), 2); // a NaN time counts as 0

    // Slices of a view clamp further, into its range.
    const acoustic::ranged_block view(b, 2, 5);
    EXPECT_EQ(ids_of(*view.slice(0, 7)), (std::vector<float>{2, 2, 2, 3, 4, 4, 4}));

    // An empty block gives nothing and reads nothing.
    const acoustic::block empty;
    EXPECT_EQ(empty.get_frame(0), nullptr);
    EXPECT_EQ(empty.slice(0, 3)->size(), 0);
    EXPECT_EQ(empty.resample({0.0f, 1.0f})->size(), 0);
}

TEST(AcousticBlock, ResampleMovesTowardTheNextFrame) {
    acoustic::block b;
    b.hop = 0.005;
    for (float v : {0.0f, 10.0f, 30.0f, 70.0f})
        b.append_frame(
            std::make_unique<acoustic::frame>(std::vector<float>{v, -v, v == 70.0f ? 1.0f : 0.0f}));
    // A time t reads frame floor(t/0.005), moved toward the next frame by the fractional part. So
    // 0.0025 gives half of 0..10, which is 5, and 0.0125 gives half of 30..70, which is 50.
    // Negative times read frame 0, infinity reads the last frame, and NaN reads frame 0.
    auto r = b.resample({0.0f, -1.0f, 0.0025f, 0.015f, 0.0125f, 1.0f, INFINITY, NAN});
    ASSERT_EQ(r->size(), 8);
    auto v = [&](int i) { return r->get_frame(i)->values[0]; };
    EXPECT_EQ(v(0), 0.0f);
    EXPECT_EQ(v(1), 0.0f);
    EXPECT_FLOAT_EQ(v(2), 5.0f);
    // 0.015f lies just below 0.015: frame 2 moved almost all the way to 3.
    const float w = r->get_frame(3)->values[2];
    EXPECT_LT(w, 1.0f);
    EXPECT_GT(w, 0.9999f);
    EXPECT_FLOAT_EQ(v(4), 50.0f);
    EXPECT_EQ(v(5), 70.0f); // beyond the end: frame 2 moved fully to frame 3
    EXPECT_EQ(v(6), 70.0f);
    EXPECT_EQ(v(7), 0.0f);
    EXPECT_FLOAT_EQ(r->get_frame(4)->values[1], -50.0f);
    EXPECT_EQ(r->hop, 0.005);

    // A single frame has no next frame, so every time copies frame 0.
    const acoustic::block one = acoustic_block(1);
    auto copies = one.resample({0.0f, 0.3f, -4.0f});
    ASSERT_EQ(copies->size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copies->get_frame(i)->values, one.get_frame(0)->values);
}

// With counts given, features are values[1] (only when requested) plus coef_count values from
// index 3. Distance averages squared differences over those coefficients. big's counts run past
// its three values, so only values[1] comes back.
TEST(AcousticFrame, DistanceLerpAndFeatures) {
    acoustic::frame a({1, 200, 0.5f, 7, 8, 9}, 2, 1);
    EXPECT_EQ(a.get_features(true), (std::vector<float>{200, 7, 8}));
    EXPECT_EQ(a.get_features(false), (std::vector<float>{7, 8}));
    acoustic::frame big({1, 2, 3}, 50, 0); // counts beyond the values read nothing more
    EXPECT_EQ(big.get_features(true), (std::vector<float>{2}));

    const acoustic::frame b({1, 100, 0.5f, 4, 8, 0}, 2, 1);
    // Over the two coefficients: (3^2 + 0) / 2.
    EXPECT_DOUBLE_EQ(a.distance(b, -1000.0f), 4.5);
    // The floor raises both sides first: 4 becomes 5.
    EXPECT_DOUBLE_EQ(a.distance(b, 5.0f), 2.0);
    const acoustic::frame c({0, 3}, 0, 0), d({4, 3}, 0, 0);
    EXPECT_DOUBLE_EQ(c.distance(d, -1000.0f), 8.0); // over all values
    // Frames of different shapes throw, and two empty frames give NaN.
    EXPECT_THROW(a.distance(c, 0.0f), timeseries::not_applicable_error);
    const acoustic::frame e1, e2;
    EXPECT_TRUE(std::isnan(e1.distance(e2, 0.0f)));

    // lerp moves each shared value a quarter of the way to the other frame: 0 to 10 gives 2.5 and
    // 10 to 20 gives 12.5. The third value has no partner and stays 20.
    acoustic::frame m({0, 10, 20});
    m.lerp(acoustic::frame({10, 20}), 0.25f);
    EXPECT_EQ(m.values, (std::vector<float>{2.5f, 12.5f, 20}));
}

TEST(AcousticBlock, FromValuesAppendAndRelease) {
    acoustic::block b;
    // Ten values split into frames of four make two frames. The last two values are dropped, so
    // flatten returns eight.
    b.from_values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 0.01);
    EXPECT_EQ(b.hop, 0.01);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b.get_frame(1)->values, (std::vector<float>{4, 5, 6, 7}));
    EXPECT_EQ(b.flatten(), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
    acoustic::block counted;
    counted.from_values({0, 1, 2, 3, 4, 5}, 3, 0.005, 2, 1);
    EXPECT_EQ(counted.get_frame(1)->coef_count, 2);
    EXPECT_EQ(counted.get_frame(1)->tail_count, 1);
    // A frame size of zero makes no frames.
    acoustic::block none;
    none.from_values({1, 2}, 0, 0.005);
    EXPECT_EQ(none.size(), 0);

    b.append(b); // onto itself: copied once
    EXPECT_EQ(b.size(), 4);
    EXPECT_EQ(ids_of(b), (std::vector<float>{0, 4, 0, 4}));

    // release_block hands over the view's frames 2 and 3 and leaves nulls in their slots.
    const acoustic::block src = acoustic_block(6);
    auto view = std::make_unique<acoustic::ranged_block>(src, 2, 4);
    auto released = view->release_block();
    ASSERT_EQ(released->size(), 2);
    EXPECT_EQ(view->get_frame(2), nullptr);
    EXPECT_EQ(view->get_frame(3), nullptr);
    view.reset(); // the released frames outlive the view (ASan)
    EXPECT_EQ(ids_of(*released), (std::vector<float>{2, 3}));
}
