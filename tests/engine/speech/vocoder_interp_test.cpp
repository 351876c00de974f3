/*
 * Checks how the frontend blends one frame or block towards another and how it resamples a block
 * onto a list of output times. The helpers give each attached segment two samples equal to a
 * marker, so after a call a test can tell whose segment a frame holds, and they read an encoding
 * frame's pitch from its second feature. Interpolation is expected to change only the destination,
 * and resampling to return a new block that leaves the source and its segments in place.
 */
#include "speech/vocoder_frontend.h"

#include "kvox_test_frames.h"

#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

using namespace kvox_test;
using tovek::vocoder::frontend;
namespace vocstruct = tovek::vocstruct;
namespace acoustic = tovek::acoustic;

namespace {

std::unique_ptr<vocstruct::kvox_frame> spectral(float f0) {
    container_ptr c = spectral_frame(f0, 1.0f, 4, 128, std::vector<float>(1025, -30.0f),
                                     std::vector<float>(12, 0.5f));
    return std::make_unique<vocstruct::kvox_frame>(c.release());
}

// From here the container owns the segment, freed with kvox_trs_free and copied with
// kvox_trs_copy.
void add_segment(vocstruct::kvox_frame& f, float gain, float start = 0.0f, float marker = 1.0f) {
    const float samples[2] = {marker, marker};
    kvox_trs* trs = kvox_trs_new(samples, 2, 44100.0f);
    trs->gain = gain;
    trs->start = start;
    kvox_container_set(f.container.get(), kvox_frame_trs, trs, kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
}

// Null when the frame carries no segment; the reference cast throws std::bad_cast if the frame is
// not a kvox_frame.
const kvox_trs* segment(const vocstruct::frame* f) {
    return static_cast<const kvox_trs*>(kvox_container_get(
        dynamic_cast<const vocstruct::kvox_frame&>(*f).container.get(), kvox_frame_trs));
}

// Representation 0 frames whose three features carry the pitch second, with both counts 0.
vocstruct::block encoding_block(std::vector<float> f0s) {
    vocstruct::block b;
    b.representation = 0;
    for (float f0 : f0s)
        b.append_frame(
            std::make_unique<vocstruct::encoding_frame>(std::vector<float>{1, f0, 1}, 0, 0));
    return b;
}

float f0_feature(const vocstruct::block& b, int i) {
    return dynamic_cast<const vocstruct::encoding_frame&>(*b.get_frame(i)).features[1];
}

} // namespace

TEST(FrontendInterpolate, SegmentsFadeAndHandOver) {
    frontend fe{tovek::analysis_settings{}};
    struct Case {
        bool dest_has;
        float w, wn, wt;
        float marker; // whose segment the destination ends with: 1 own, 2 source's
        float gain;
    };
    // Read from the table: the weight is wt, or wn when wt is negative; at weight 0.5 or below a
    // destination with a segment keeps its own at gain 1 - weight, while above 0.5, or when it had
    // none, it takes the source's at gain equal to the weight.
    const std::vector<Case> cases{
        {true, 0, 0, 0, 1, 1.0f},          {false, 0, 0, 0, 2, 0.0f},
        {true, 0, 0.7f, -1, 2, 0.7f},      {true, 0, 0, 0.5f, 1, 0.5f},
        {true, 0.3f, 0.3f, 0.6f, 2, 0.6f}, {false, 0.2f, 0.2f, 0.25f, 2, 0.25f},
    };
    for (const Case& c : cases) {
        auto d = spectral(200.0f);
        auto s = spectral(200.0f);
        if (c.dest_has) add_segment(*d, 1.0f, 0.0f, 1.0f);
        add_segment(*s, 1.0f, 0.0f, 2.0f);
        fe.interpolate_frame(d.get(), s.get(), c.w, c.wn, c.wt);
        const kvox_trs* t = segment(d.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->samples[0], c.marker) << c.wt << " " << c.wn;
        EXPECT_NEAR(t->gain, c.gain, 1e-6f) << c.wt << " " << c.wn;
        EXPECT_EQ(segment(s.get())->gain, 1.0f); // the source is only read
    }
}

TEST(FrontendInterpolate, FramesAndBlocksMoveByTheirWeights) {
    frontend fe{tovek::analysis_settings{}};
    auto d = spectral(200.0f);
    auto s = spectral(300.0f);
    d->f0_delta = 0.1;
    s->f0_delta = 0.5;
    d->bound = std::make_unique<acoustic::frame>(std::vector<float>{0, 10});
    s->bound = std::make_unique<acoustic::frame>(std::vector<float>{4, 20});
    // At weight 0.25 each value moves a quarter of the way to the source: f0_delta 0.1 + 0.25 *
    // 0.4 = 0.2, and the companion values 0 and 10 become 1 and 12.5.
    fe.interpolate_frame(d.get(), s.get(), 0.25f, 0.25f, -1.0f);
    EXPECT_NEAR(d->f0_delta, 0.2, 1e-7);
    EXPECT_EQ(dynamic_cast<acoustic::frame&>(*d->bound).values, (std::vector<float>{1, 12.5f}));
    EXPECT_GT(d->get_f0(), 200.0f);
    EXPECT_LT(d->get_f0(), 300.0f);

    // Frames of different kinds are left alone.
    vocstruct::encoding_frame e({1, 100, 1}, 0, 0);
    // An encoding frame against a kvox source is a mismatch of kinds, so its pitch stays 100.
    fe.interpolate_frame(&e, s.get(), 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(e.features[1], 100.0f);

    vocstruct::block a = encoding_block({100, 100, 100});
    const vocstruct::block b = encoding_block({200, 300, 400});
    // Frame 0 at weight 0.5 goes from 100 to 150, frame 1 at weight 0 stays, and frame 2, which
    // has no weight, is also left as it was.
    fe.interpolate_blocks(&a, &b, {0.5f, 0.0f}, {}); // weights for two frames only
    EXPECT_EQ(f0_feature(a, 0), 150.0f);
    EXPECT_EQ(f0_feature(a, 1), 100.0f);
    EXPECT_EQ(f0_feature(a, 2), 100.0f);
}

TEST(FrontendResample, OneFramePerTime) {
    frontend fe{tovek::analysis_settings{}};
    const vocstruct::block b = encoding_block({100, 200, 300});
    // The results match positions of time / 0.005: 0.0025 is position 0.5, halfway from 100 to
    // 200; 0.0125 is position 2.5 and gives the last frame's 300; negative, zero and NaN times
    // give the first frame and 10 s gives the last.
    auto r = fe.resample_block(&b, {0.0025f, 0.0125f, -1.0f, 0.0f, NAN, 10.0f});
    ASSERT_EQ(r->size(), 6);
    EXPECT_EQ(r->representation, 0);
    EXPECT_NEAR(f0_feature(*r, 0), 150.0f, 1e-3f);
    EXPECT_EQ(f0_feature(*r, 1), 300.0f); // pos 2.5: frame 1 moved all the way to frame 2
    EXPECT_EQ(f0_feature(*r, 2), 100.0f);
    EXPECT_EQ(f0_feature(*r, 3), 100.0f);
    EXPECT_EQ(f0_feature(*r, 4), 100.0f);
    EXPECT_EQ(f0_feature(*r, 5), 300.0f);

    // No times give an empty block that still carries the source's hop and representation.
    auto empty = fe.resample_block(&b, {});
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->hop, b.hop);
    EXPECT_EQ(empty->representation, 0);
    const vocstruct::block one = encoding_block({220});
    // A single source frame is copied to every output time.
    auto copies = fe.resample_block(&one, {0.0f, 0.3f});
    ASSERT_EQ(copies->size(), 2);
    EXPECT_EQ(f0_feature(*copies, 1), 220.0f);
    const vocstruct::block none;
    // An empty source and a null source both give an empty block rather than an error.
    EXPECT_EQ(fe.resample_block(&none, {0.0f})->size(), 0);
    EXPECT_EQ(fe.resample_block(nullptr, {0.0f})->size(), 0);
}

TEST(FrontendResample, EverySegmentFindsAnOutputFrame) {
    frontend fe{tovek::analysis_settings{}};
    // Segments on the first frame, inside and on the last two frames.
    vocstruct::block b;
    b.representation = 2;
    const std::vector<int> with_segment{0, 3, 8, 9};
    for (int i = 0; i < 10; ++i) {
        auto f = spectral(200.0f);
        if (std::find(with_segment.begin(), with_segment.end(), i) != with_segment.end())
            add_segment(*f, 1.0f, 0.001f, static_cast<float>(i));
        b.append_frame(std::move(f));
    }
    auto markers = [](const vocstruct::block& r) {
        std::vector<float> out;
        for (int i = 0; i < r.size(); ++i) {
            const kvox_trs* t = segment(r.get_frame(i));
            out.push_back(t ? t->samples[0] : -1.0f);
        }
        return out;
    };

    // Same timing: every segment stays on its frame with its start.
    std::vector<float> same;
    for (int i = 0; i < 10; ++i) same.push_back(static_cast<float>(i) * 0.005f);
    auto r = fe.resample_block(&b, same);
    EXPECT_EQ(markers(*r), (std::vector<float>{0, -1, -1, 3, -1, -1, -1, -1, 8, 9}));
    EXPECT_NEAR(segment(r->get_frame(3))->start, 0.001f, 1e-6f);

    // Twice as fast: frames 8 and 9 meet at output 4; 9 goes to the free
    // output nearest it, its start relative to that frame.
    std::vector<float> fast;
    // Output j sits at source position 2j: frame 3's segment at 0.016 s lands on output 2 at 0.02
    // s, a start of -0.004, and frame 8's lands on output 4.
    for (int i = 0; i < 6; ++i) fast.push_back(static_cast<float>(i) * 0.01f);
    r = fe.resample_block(&b, fast);
    EXPECT_EQ(markers(*r), (std::vector<float>{0, -1, 3, -1, 8, 9}));
    EXPECT_NEAR(segment(r->get_frame(2))->start, -0.005f + 0.001f,
                1e-6f);                                          // frame 3 at output pos 4
    EXPECT_NEAR(segment(r->get_frame(5))->start, 0.001f, 1e-6f); // pos clamped to 9

    // Sparse outputs: 8 and 9 find no free frame near them and are dropped.
    r = fe.resample_block(&b, {0.0f, 1.0f});
    EXPECT_EQ(markers(*r), (std::vector<float>{0, 3}));
    // Output 0 already holds frame 0's segment, so frame 3's goes to output 1, whose time of 1 s
    // is held to position 9 (0.045 s): 0.016 - 0.045 gives -0.029.
    EXPECT_NEAR(segment(r->get_frame(1))->start, -0.03f + 0.001f, 1e-6f);
    // The source keeps its segments.
    EXPECT_NE(segment(b.get_frame(3)), nullptr);

    // A segment far from its output frame has its start limited to 0.05 s.
    vocstruct::block wide;
    wide.representation = 2;
    for (int i = 0; i < 30; ++i) {
        auto f = spectral(200.0f);
        if (i == 14) add_segment(*f, 1.0f, 0.0f, 14.0f);
        wide.append_frame(std::move(f));
    }
    // Frame 14 is 14 positions from output 0 and 15 from output 1, which is held to position 29,
    // so it goes to output 0, where its 0.07 s start is cut to 0.05.
    r = fe.resample_block(&wide, {0.0f, 1.0f});
    EXPECT_EQ(markers(*r), (std::vector<float>{14, -1}));
    EXPECT_EQ(segment(r->get_frame(0))->start, 0.05f);
}
