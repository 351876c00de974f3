/*
 * Exercises the engine's input side and lifecycle. It covers the duration check in push_phoneme
 * and its rewriting of empty text events, where markers land in the queue, the look-ahead test,
 * and Kahan summation. It also covers the control-point queue, with its validation, interpolation
 * and dropping, and the effects of construction, reset, sample-rate changes and time origins.
 * Interpolation takes a cursor that the caller keeps between queries and that drop_control_points
 * rebases. The tests use scripted_engine, and open_engine_v, whose set_time_origin moves only the
 * output clock.
 */
#include "engine_test_engines.h"

#include "tovek/kahan_sum.h"
#include "tovek/phoneme_event.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using engine_test::open_engine_v;
using engine_test::scripted_engine;
using tovek::event_kind;
using tovek::phoneme_event;

namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Defaults to a note with the text "a", so the event passes the text check and is queued
// unchanged.
phoneme_event event(double duration, int32_t kind = event_kind::note, std::string text = "a") {
    phoneme_event e;
    e.duration = duration;
    e.kind = kind;
    e.phonemes = std::move(text);
    return e;
}

} // namespace

TEST(EngineInput, DurationsOutsideTheSungRangeAreDropped) {
    struct duration_case {
        double duration;
        int32_t result;
    };
    // A result of 1 means the event was dropped and the queue stays empty. Zero, negative and
    // non-finite durations fail, and 3600.0 is accepted while 3600.5 is not, so the upper bound is
    // inclusive.
    for (const duration_case& c : {duration_case{0.0, 1},
                                   {-1.0, 1},
                                   {k_nan, 1},
                                   {k_inf, 1},
                                   {-k_inf, 1},
                                   {3600.5, 1},
                                   {0.25, 0},
                                   {3600.0, 0}}) {
        scripted_engine engine;
        EXPECT_EQ(engine.push_phoneme(event(c.duration)), c.result) << c.duration;
        EXPECT_EQ(engine.events.size(), c.result == 0 ? 1u : 0u) << c.duration;
    }
}

TEST(EngineInput, TextEventsWithoutTextBecomeRests) {
    struct kind_case {
        int32_t kind;
        const char* text;
        int32_t queued_kind;
    };
    // Only a text event with no text becomes a rest; a note or a continuation with empty text
    // keeps its kind.
    for (const kind_case& c : {kind_case{event_kind::text, "", event_kind::rest},
                               {event_kind::text, "la", event_kind::text},
                               {event_kind::note, "", event_kind::note},
                               {event_kind::continuation, "", event_kind::continuation}}) {
        scripted_engine engine;
        ASSERT_EQ(engine.push_phoneme(event(0.1, c.kind, c.text)), 0);
        EXPECT_EQ(engine.events.back().kind, c.queued_kind) << c.kind << " '" << c.text << "'";
    }
}

TEST(EngineInput, MarkersGoToTheEndsOfTheQueue) {
    scripted_engine engine;
    engine.push_phoneme(event(0.2));
    engine.push_phoneme(event(0.3));
    engine.push_start_marker();
    engine.push_end_marker();
    ASSERT_EQ(engine.events.size(), 4u);
    const phoneme_event& start = engine.events.front();
    const phoneme_event& end = engine.events.back();
    EXPECT_EQ(start.kind, event_kind::start_marker);
    // The start marker goes to the front although it is pushed after the notes. Its 0.5 is not the
    // sum of the two queued events, because the compile tests expect the same 0.5 when it opens an
    // empty queue.
    EXPECT_EQ(start.duration, 0.5);
    EXPECT_EQ(end.kind, event_kind::end_marker);
    EXPECT_EQ(end.duration, 0.1);
    for (const phoneme_event* m : {&start, &end}) {
        EXPECT_EQ(m->note, 60);
        EXPECT_EQ(m->jitter, 1.0);
        EXPECT_TRUE(m->phonemes.empty());
        EXPECT_TRUE(m->group.empty());
        EXPECT_TRUE(m->phoneme_settings.empty());
    }
    EXPECT_EQ(engine.events[1].duration, 0.2);
    EXPECT_EQ(engine.events[2].duration, 0.3);
}

TEST(EngineInput, LookaheadNeedsMoreCountedEventsThanOnePass) {
    scripted_engine engine;
    for (int i = 0; i < 15; ++i) {
        // Fifteen groups, each a counted event followed by a continuation and a syllable
        // continuation, make 45 events but only 15 counted ones, which is not enough. One more
        // continuation does not count, but a rest as the 16th counted event makes has_lookahead
        // return 1.
        engine.push_phoneme(event(0.1, i == 0 ? event_kind::start_marker : event_kind::note));
        for (int32_t kind : {event_kind::continuation, event_kind::syllable_continuation})
            engine.push_phoneme(event(0.1, kind));
    }
    EXPECT_EQ(engine.has_lookahead(), 0);
    engine.push_phoneme(event(0.1, event_kind::continuation));
    EXPECT_EQ(engine.has_lookahead(), 0);
    engine.push_phoneme(event(0.1, event_kind::rest));
    EXPECT_EQ(engine.has_lookahead(), 1);
    EXPECT_EQ(scripted_engine().has_lookahead(), 0);
}

TEST(KahanSum, KeepsTheOperandOrderOfItsCompensation) {
    tovek::kahan_sum s(0.0);
    for (int i = 0; i < 200; ++i) s.add(0.005);
    // Comparing bit patterns pins the exact rounding of 200 additions of 0.005, so any change in
    // how the compensation is computed shows up.
    EXPECT_EQ(std::bit_cast<uint64_t>(s.sum), std::bit_cast<uint64_t>(1.0000000000000007));
    // reset sets the sum to its argument and clears the compensation.
    s.reset(2.5);
    EXPECT_EQ(s.sum, 2.5);
    EXPECT_EQ(s.compensation, 0.0);
}

TEST(ControlPoints, InterpolateBetweenTheQueuedPoints) {
    struct query {
        double t;
        double f0;
        double tolerance;
    };
    struct points_case {
        const char* name;
        std::vector<tovek::control_point> points;
        std::vector<query> queries;
    };
    // This is the weight expected a quarter of the way through a 0.2 s gap on the S-shaped curve.
    const double logistic = std::exp(-5.0) / (1.0 + std::exp(-5.0));
    // Points are time, f0, rd_shift, voiced_gain, noise_gain and formant_scale. Before the first
    // point and at it, the first value holds; after the last point, the last value holds. Points
    // 0.04 s apart are close to linear, with 150 at the middle and 125 at a quarter. Points 0.2 s
    // apart follow an S-shape whose midpoint is still 150. With two points at one time, the first
    // applies at that time and the second after it.
    const std::vector<points_case> cases = {
        {"empty queue gives the defaults", {}, {{1.0, 300.0, 0.0}}},
        {"before, at and after the ends",
         {{1.0, 100, 0, 1, 1, 1}, {1.02, 200, 0, 1, 1, 1}},
         {{0.0, 100.0, 0.0}, {1.0, 100.0, 0.0}, {5.0, 200.0, 0.0}}},
        {"0.04 s apart is linear",
         {{1.0, 100, 0, 1, 1, 1}, {1.04, 200, 0, 1, 1, 1}},
         {{1.02, 150.0, 0.03}, {1.01, 125.0, 0.03}}},
        {"0.2 s apart is S-shaped",
         {{1.0, 100, 0, 1, 1, 1}, {1.2, 200, 0, 1, 1, 1}},
         {{1.05, 100.0 + 100.0 * logistic, 0.001}, {1.1, 150.0, 0.03}}},
        {"two points at one time",
         {{1.0, 100, 0, 1, 1, 1}, {1.0, 200, 0, 1, 1, 1}},
         {{1.0, 100.0, 0.0}, {1.5, 200.0, 0.0}}},
    };
    for (const points_case& c : cases) {
        scripted_engine engine;
        for (const tovek::control_point& p : c.points)
            ASSERT_TRUE(engine.push_control_point(p.time, p.f0, p.rd_shift, p.voiced_gain,
                                                  p.noise_gain, p.formant_scale))
                << c.name;
        // The cursor is kept across queries in time order. With an empty queue it stays 0 and the
        // defaults come back: f0 300, gains and scale 1, shift 0.
        std::size_t cursor = 0;
        for (const query& q : c.queries) {
            const tovek::control_point v = engine.interpolate_control(q.t, cursor);
            EXPECT_NEAR(v.f0, q.f0, q.tolerance) << c.name << " at " << q.t;
            if (c.points.empty()) {
                EXPECT_EQ(v.time, 0.0);
                EXPECT_EQ(v.rd_shift, 0.0);
                EXPECT_EQ(v.voiced_gain, 1.0);
                EXPECT_EQ(v.noise_gain, 1.0);
                EXPECT_EQ(v.formant_scale, 1.0);
                EXPECT_EQ(cursor, 0u);
            } else {
                EXPECT_EQ(v.time, q.t);
            }
        }
    }
}

TEST(ControlPoints, AllFiveValuesFollowTheWeight) {
    scripted_engine engine;
    // Halfway through a 0.04 s gap each value lies halfway between its endpoints: rd_shift goes
    // from -1 to 1, giving 0, and noise gain from 2 to 4, giving 3.
    engine.push_control_point(0.0, 100, -1, 0, 2, 0.5);
    engine.push_control_point(0.04, 200, 1, 1, 4, 1.5);
    std::size_t cursor = 0;
    const tovek::control_point v = engine.interpolate_control(0.02, cursor);
    EXPECT_NEAR(v.rd_shift, 0.0, 1e-3);
    EXPECT_NEAR(v.voiced_gain, 0.5, 1e-3);
    EXPECT_NEAR(v.noise_gain, 3.0, 1e-3);
    EXPECT_NEAR(v.formant_scale, 1.0, 1e-3);
}

TEST(ControlPoints, RefusedPointsChangeNothing) {
    struct refused {
        std::vector<double> values;
    };
    // Each case offers one point after a point at 1.0 and is refused: a negative time, a time
    // before the last point, or a non-finite value in any field. The queue keeps only the first
    // point.
    for (const refused& r : {refused{{-0.001, 200, 0, 1, 1, 1}},
                             {{0.5, 200, 0, 1, 1, 1}},
                             {{k_nan, 200, 0, 1, 1, 1}},
                             {{2, k_nan, 0, 1, 1, 1}},
                             {{2, 200, k_nan, 1, 1, 1}},
                             {{2, 200, 0, k_inf, 1, 1}},
                             {{2, 200, 0, 1, k_nan, 1}},
                             {{2, 200, 0, 1, 1, -k_inf}}}) {
        scripted_engine engine;
        ASSERT_TRUE(engine.push_control_point(1.0, 100, 0, 1, 1, 1));
        const auto& v = r.values;
        EXPECT_FALSE(engine.push_control_point(v[0], v[1], v[2], v[3], v[4], v[5])) << v[0];
        ASSERT_EQ(engine.control_points.size(), 1u);
        EXPECT_EQ(engine.control_points.front().f0, 100.0);
    }
    scripted_engine engine;
    // A point at the same time as the last one is accepted.
    EXPECT_TRUE(engine.push_control_point(0.0, 100, 0, 1, 1, 1));
    EXPECT_TRUE(engine.push_control_point(0.0, 110, 0, 1, 1, 1));
    EXPECT_EQ(engine.control_points.size(), 2u);
}

TEST(ControlPoints, DroppingKeepsThePointInEffectAndLaterOnes) {
    scripted_engine engine;
    for (int i = 0; i < 5; ++i) engine.push_control_point(0.1 * i, 100.0 + i, 0, 1, 1, 1);
    std::size_t cursor = 0;
    // With points at 0, 0.1 … 0.4, a query at 0.25 leaves the cursor on index 2, the point at 0.2
    // in effect.
    const double before = engine.interpolate_control(0.25, cursor).f0;
    EXPECT_EQ(cursor, 2u);
    // Dropping removes the points before the cursor and rebases the cursor to 0, so the same query
    // still yields the same value.
    engine.drop_control_points(cursor);
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(engine.control_points.size(), 3u);
    EXPECT_EQ(engine.control_points.front().f0, 102.0);
    EXPECT_EQ(engine.interpolate_control(0.25, cursor).f0, before);
    // A cursor left beyond the queue is held at its end.
    cursor = 99;
    EXPECT_EQ(engine.interpolate_control(1.0, cursor).f0, 104.0);
}

TEST(EngineLifecycle, ConstructionBuildsNoVocoder) {
    // Construction alone builds no vocoder, so every output call returns 0 or nothing.
    scripted_engine engine;
    EXPECT_EQ(engine.vocoder, nullptr);
    std::vector<float> voice(8), aspiration(8);
    EXPECT_EQ(engine.pull_samples(voice.data(), aspiration.data(), 8), 0);
    EXPECT_TRUE(engine.read_samples(8).empty());
    EXPECT_EQ(engine.read_samples_into(voice.data(), 8), 0);
    EXPECT_EQ(engine.get_output_count(true), 0);
}

TEST(EngineLifecycle, ResetTwiceEqualsOnce) {
    open_engine_v engine;
    EXPECT_EQ(engine.frame_holdback, 0);
    auto fill = [](open_engine_v& e) {
        e.push_start_marker();
        e.push_phoneme(event(0.2));
        e.push_control_point(0.1, 200, 0, 1, 1, 1);
        e.input_time.add(1.0);
        e.synthesis_time.add(1.0);
        e.segment_origin.add(1.0);
        e.compile_state = 1;
        e.emittable_frames = 3;
        e.segment_counter = 4;
        e.pending_compiled.emplace_back(tovek::phoneme_event{});
        e.frame_queue.push_back(std::make_unique<tovek::vocstruct::encoding_frame>());
    };
    fill(engine);
    // After reset a vocoder exists, frame_holdback is 15, and each queue, clock and counter filled
    // above is back at zero. The loop resets a second time and checks the same state, with
    // skip_samples unchanged.
    engine.reset();
    const int32_t skip = engine.skip_samples;
    for (int round = 0; round < 2; ++round) {
        EXPECT_NE(engine.vocoder, nullptr);
        EXPECT_EQ(engine.frame_holdback, 15);
        EXPECT_EQ(engine.skip_samples, skip);
        EXPECT_TRUE(engine.events.empty());
        EXPECT_TRUE(engine.control_points.empty());
        EXPECT_TRUE(engine.pending_compiled.empty());
        EXPECT_TRUE(engine.frame_queue.empty());
        EXPECT_EQ(engine.input_time.sum, 0.0);
        EXPECT_EQ(engine.synthesis_time.sum, 0.0);
        EXPECT_EQ(engine.segment_origin.sum, 0.0);
        EXPECT_EQ(engine.output_time(), 0.0);
        EXPECT_EQ(engine.compile_state, 0);
        EXPECT_EQ(engine.emittable_frames, 0);
        EXPECT_EQ(engine.segment_counter, 0);
        engine.reset();
    }
}

TEST(EngineLifecycle, SampleRateRebuildsTheVocoderAndKeepsTheInput) {
    scripted_engine engine;
    engine.reset();
    engine.push_phoneme(event(0.2));
    engine.push_control_point(0.1, 200, 0, 1, 1, 1);
    engine.skip_samples = 0;
    const tovek::vocoder::frontend* before = engine.vocoder.get();
    // A valid rate rebuilds the vocoder and sets skip_samples to its stream delay, while the
    // queued event and control point stay.
    engine.set_sample_rate(48000.0);
    EXPECT_NE(engine.vocoder.get(), before);
    EXPECT_EQ(engine.settings.sample_rate, 48000.0);
    EXPECT_EQ(engine.skip_samples, engine.vocoder->stream_delay());
    EXPECT_EQ(engine.events.size(), 1u);
    EXPECT_EQ(engine.control_points.size(), 1u);

    // Zero, negative and non-finite rates are ignored, leaving the vocoder, the stored rate and
    // skip_samples untouched.
    for (double bad : {0.0, -44100.0, k_nan, k_inf}) {
        const tovek::vocoder::frontend* current = engine.vocoder.get();
        engine.skip_samples = 7;
        engine.set_sample_rate(bad);
        EXPECT_EQ(engine.vocoder.get(), current) << bad;
        EXPECT_EQ(engine.settings.sample_rate, 48000.0) << bad;
        EXPECT_EQ(engine.skip_samples, 7) << bad;
    }
    scripted_engine fresh;
    // Setting a rate on an engine that was never reset also builds a vocoder.
    fresh.set_sample_rate(22050.0);
    EXPECT_NE(fresh.vocoder, nullptr);
}

TEST(EngineLifecycle, TimeOriginMovesTheClocksOfEachClass) {
    open_engine_v v;
    v.set_time_origin(2.5);
    EXPECT_EQ(v.output_time(), 2.5);
    EXPECT_EQ(v.input_time.sum, 0.0);
    EXPECT_EQ(v.synthesis_time.sum, 0.0);

    // The base engine instead starts its input and synthesis clocks at the origin with no
    // compensation.
    scripted_engine base;
    base.set_time_origin(2.5);
    EXPECT_EQ(base.input_time.sum, 2.5);
    EXPECT_EQ(base.synthesis_time.sum, 2.5);
    EXPECT_EQ(base.input_time.compensation, 0.0);
}
