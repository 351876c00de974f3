/*
 * Drives two engines through produce_output, the sample reads and the failure boundary. The first
 * is a scripted engine whose step runs a test-supplied function and counts its calls; the second
 * is the database engine. Each test resets the engine to get a vocoder, fills the synthesis queue
 * directly or through the step, then checks queue sizes, step counts and sample counts. In the
 * cases shown, output either synthesises one queued frame per call or runs the step when the queue
 * is empty or the output gate is reached. An exception below the output fails the engine and
 * empties its queues until reset.
 */
#include "engine_test_engines.h"

#include "series/acoustic.h"
#include "series/vocstruct.h"
#include "speech/vocoder_frontend.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using engine_test::open_engine_v;
using engine_test::scripted_engine;

namespace {

// Synthesises n frames, one produce_output call each.
void synthesise(scripted_engine& engine, int32_t n) {
    // Queues all n frames before any call, then only asserts that each of the n calls returns 0.
    engine.queue_frames(n);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(engine.produce_output(), 0);
}

} // namespace

// On an empty queue the step runs exactly once. A step that queues nothing makes its result the
// answer, as in {2, 0, 2}. A step that queues even one frame makes the answer 0, as in {2, 1, 0}.
TEST(EngineOutput, AnEmptyQueueAnswersWithTheStep) {
    struct step_case {
        int32_t step_result;
        int32_t frames_the_step_queues;
        int32_t answer;
    };
    for (const step_case& c : {step_case{0, 0, 0}, {2, 0, 2}, {2, 1, 0}, {0, 1, 0}, {5, 0, 5}}) {
        scripted_engine engine;
        engine.reset();
        // The case is captured by value, so each engine's script keeps its own numbers.
        engine.script = [c](scripted_engine& e) {
            e.queue_frames(c.frames_the_step_queues);
            return c.step_result;
        };
        EXPECT_EQ(engine.produce_output(), c.answer) << c.step_result;
        EXPECT_EQ(engine.steps, 1);
        // The frames the step queued are still there, so the call that ran the step did not also
        // synthesise them.
        EXPECT_EQ(engine.synthesis_queue.size(),
                  static_cast<std::size_t>(c.frames_the_step_queues));
    }
}

// Below the gate each call synthesises one frame without running the step and adds one 0.005 hop
// to synthesis_time.sum. After 3 calls the queue holds 37 and the sum is 0.015.
TEST(EngineOutput, OneFramePerCallUntilTheGateIsReached) {
    scripted_engine engine;
    engine.reset();
    engine.queue_frames(40);
    engine.script = [](scripted_engine&) { return 0; };
    int calls = 0;
    while (engine.get_output_count(true) < scripted_engine::output_gate) {
        ASSERT_EQ(engine.produce_output(), 0);
        ++calls;
        EXPECT_EQ(engine.steps, 0);
        EXPECT_EQ(engine.synthesis_queue.size(), 40u - calls);
        EXPECT_NEAR(engine.synthesis_time.sum, 0.005 * calls, 1e-12);
        // Stops the test if 40 frames never reach the gate; an empty queue would otherwise start
        // running the step.
        ASSERT_LT(calls, 40);
    }
    // With 2048 samples waiting the step runs although frames are queued.
    const std::size_t queued = engine.synthesis_queue.size();
    // At the gate the step takes precedence over the queue, and no frame is synthesised in this
    // call.
    EXPECT_EQ(engine.produce_output(), 0);
    EXPECT_EQ(engine.steps, 1);
    EXPECT_EQ(engine.synthesis_queue.size(), queued);
}

// After reset, skip_samples holds the stream delay, which the output count already excludes: with
// ready samples waiting, ready - delay are readable.
TEST(EngineOutput, TheStreamDelayIsSkippedOnceAfterEveryRebuild) {
    scripted_engine engine;
    engine.reset();
    const int32_t delay = engine.skip_samples;
    ASSERT_GT(delay, 0);
    synthesise(engine, 30);
    const int32_t ready = engine.vocoder->samples_available();
    ASSERT_GT(ready, delay);
    EXPECT_EQ(engine.get_output_count(true), ready - delay);

    std::vector<float> voice(4096, 9.0f), aspiration(4096, 9.0f);
    // Requests of zero or negative size return 0 and touch neither the pending skip nor the
    // vocoder's samples.
    EXPECT_EQ(engine.pull_samples(voice.data(), aspiration.data(), 0), 0);
    EXPECT_EQ(engine.pull_samples(voice.data(), aspiration.data(), -5), 0);
    EXPECT_EQ(engine.skip_samples, delay);
    EXPECT_EQ(engine.vocoder->samples_available(), ready);

    // The first delay reads are spent on discarded samples.
    EXPECT_EQ(engine.pull_samples(voice.data(), aspiration.data(), delay), 0);
    EXPECT_EQ(engine.skip_samples, 0);
    // The buffers start at 9.0, so an unchanged voice[0] shows the discarded samples were never
    // written into the caller's buffer.
    EXPECT_EQ(voice[0], 9.0f);
    // A request larger than what is ready returns only ready - delay samples, after which nothing
    // is left.
    const int32_t got = engine.pull_samples(voice.data(), aspiration.data(), 4096);
    EXPECT_EQ(got, ready - delay);
    EXPECT_EQ(engine.get_output_count(true), 0);
}

// Three engines get the same 25 voiced frames, so the split read, the mixed vector read and the
// mixed buffer read can be compared sample by sample.
TEST(EngineOutput, TheTwoChannelsSumToTheMixedRead) {
    scripted_engine split;
    scripted_engine mixed;
    scripted_engine into;
    for (scripted_engine* e : {&split, &mixed, &into}) {
        e->reset();
        e->queue_voiced_frames(25);
        for (int i = 0; i < 25; ++i) ASSERT_EQ(e->produce_output(), 0);
    }
    const int32_t n = split.get_output_count(true);
    ASSERT_GT(n, 0);
    // Every read spends attempts on the skipped samples first.
    const int32_t attempts = n + split.skip_samples;
    std::vector<float> voice(attempts), aspiration(attempts), buffer(attempts);
    ASSERT_EQ(split.pull_samples(voice.data(), aspiration.data(), attempts), n);
    // Asking for 100 extra shows read_samples returns a vector only as long as the samples
    // actually delivered.
    const std::vector<float> sum = mixed.read_samples(attempts + 100);
    ASSERT_EQ(static_cast<int32_t>(sum.size()), n);
    ASSERT_EQ(into.read_samples_into(buffer.data(), attempts), n);
    bool any_voice = false;
    for (int32_t i = 0; i < n; ++i) {
        // Exact equality means the mixed read is the plain per-sample sum of the two channels.
        EXPECT_EQ(voice[i] + aspiration[i], sum[i]) << i;
        EXPECT_EQ(buffer[i], sum[i]) << i;
        any_voice = any_voice || voice[i] != 0.0f;
    }
    // Without a nonzero voice sample the comparison would pass trivially on silence.
    EXPECT_TRUE(any_voice);
}

// get_output_count(false) counts records rather than samples, and one pop takes them all in
// insertion order and leaves none.
TEST(EngineOutput, RecordsArePoppedOnceInQueueOrder) {
    scripted_engine engine;
    for (double d : {0.1, 0.2, 0.3}) {
        tovek::phoneme_event e;
        e.duration = d;
        engine.output_records.emplace_back(e);
    }
    EXPECT_EQ(engine.get_output_count(false), 3);
    const auto first = engine.pop_output_records();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].duration, 0.1);
    EXPECT_EQ(first[2].duration, 0.3);
    EXPECT_TRUE(engine.pop_output_records().empty());
    EXPECT_EQ(engine.get_output_count(false), 0);
}

TEST(EngineOutput, WithoutADatabaseTheVoiceConfigurationIsTheDefault) {
    tovek::engine_v engine;
    EXPECT_EQ(engine.get_voice_config().analysis.thop, 0.005);
    EXPECT_EQ(engine.step(), 2);
    EXPECT_EQ(engine.categorizer(), nullptr);
    EXPECT_EQ(engine.zero_query(), 0);
}

// Not resetting leaves the engine without the vocoder the test name refers to. The queued frame
// stays, the step runs once, and its result 2 neither becomes the answer nor fails the engine.
TEST(EngineOutput, WithoutAVocoderOnlyThePipelineRuns) {
    scripted_engine engine;
    engine.synthesis_queue.push_back(std::make_unique<tovek::vocstruct::encoding_frame>());
    engine.script = [](scripted_engine&) { return 2; };
    EXPECT_EQ(engine.produce_output(), 0);
    EXPECT_EQ(engine.steps, 1);
    EXPECT_EQ(engine.synthesis_queue.size(), 1u);
    EXPECT_FALSE(engine.failed());
}

// Each case fails one of two ways: by throwing from the step, or by a default-constructed encoding
// frame queued ahead of two real ones. Afterwards every queue is empty, the engine answers 2
// without calling step, and only reset restores it.
TEST(EngineBoundary, AnExceptionBelowTheOutputFailsTheEngineUntilReset) {
    struct failure_case {
        const char* name;
        std::function<int32_t(scripted_engine&)> script;
        bool frame_that_cannot_be_synthesised;
    };
    const std::vector<failure_case> cases = {
        {"conversion in the step",
         [](scripted_engine&) -> int32_t { throw tovek::vocoder::conversion_not_implemented(); },
         false},
        {"container error in the step",
         [](scripted_engine&) -> int32_t { throw tovek::timeseries::not_applicable_error(); },
         false},
        {"allocation failure in the step",
         [](scripted_engine&) -> int32_t { throw std::bad_alloc(); }, false},
        {"a frame the vocoder cannot synthesise", nullptr, true},
    };
    for (const failure_case& c : cases) {
        scripted_engine engine;
        engine.reset();
        engine.push_start_marker();
        engine.push_control_point(0.1, 200, 0, 1, 1, 1);
        engine.compiled_queue.emplace_back(tovek::phoneme_event{});
        if (c.frame_that_cannot_be_synthesised) {
            engine.synthesis_queue.push_back(std::make_unique<tovek::vocstruct::encoding_frame>());
            engine.queue_frames(2);
        }
        engine.script = c.script;
        EXPECT_EQ(engine.produce_output(), 2) << c.name;
        EXPECT_TRUE(engine.failed()) << c.name;
        EXPECT_FALSE(engine.last_error().empty()) << c.name;
        EXPECT_TRUE(engine.events.empty()) << c.name;
        EXPECT_TRUE(engine.control_points.empty()) << c.name;
        EXPECT_TRUE(engine.compiled_queue.empty()) << c.name;
        EXPECT_TRUE(engine.synthesis_queue.empty()) << c.name;

        // The saved step count proves the failed engine no longer calls step at all.
        const int steps = engine.steps;
        engine.script = [](scripted_engine&) { return 0; };
        EXPECT_EQ(engine.produce_output(), 2) << c.name;
        EXPECT_EQ(engine.steps, steps) << c.name;

        engine.reset();
        EXPECT_FALSE(engine.failed()) << c.name;
        EXPECT_TRUE(engine.last_error().empty()) << c.name;
        // After reset the queues are empty, so this call runs the step once and returns the
        // script's 0.
        EXPECT_EQ(engine.produce_output(), 0) << c.name;
        EXPECT_EQ(engine.steps, steps + 1) << c.name;
    }
}

// last_error holds the thrown type's qualified name. The frame queue, pending compiled events and
// companion copies are all emptied.
TEST(EngineBoundary, TheDatabaseEngineEmptiesItsPipelineOnFailure) {
    struct throwing_engine : open_engine_v {
        int32_t step() override { throw tovek::vocstruct::block::bind_failure(); }
    };
    throwing_engine engine;
    engine.reset();
    engine.frame_queue.push_back(std::make_unique<tovek::vocstruct::encoding_frame>());
    engine.pending_compiled.emplace_back(tovek::phoneme_event{});
    engine.companion_copies().push_back(std::make_unique<tovek::acoustic::frame>());
    EXPECT_EQ(engine.produce_output(), 2);
    EXPECT_EQ(engine.last_error(), "tovek::vocstruct::block::bind_failure");
    EXPECT_TRUE(engine.frame_queue.empty());
    EXPECT_TRUE(engine.pending_compiled.empty());
    EXPECT_TRUE(engine.companion_copies().empty());
}

// Each frame ends up owned by exactly one queue. Two clones go to frame_queue and frame_copies,
// and the original is released from the block into synthesis_queue.
TEST(EngineLifecycle, DestructionFreesEveryQueuedObjectOnce) {
    // Run under AddressSanitizer: a frame freed twice or left behind fails.
    auto engine = std::make_unique<open_engine_v>();
    engine->reset();
    auto block = engine->vocoder->new_block(2, 3);
    for (auto& f : block->frames) {
        engine->frame_queue.emplace_back(
            dynamic_cast<tovek::vocstruct::frame*>(f->clone().release()));
        engine->frame_copies.emplace_back(
            dynamic_cast<tovek::vocstruct::frame*>(f->clone().release()));
        engine->synthesis_queue.emplace_back(dynamic_cast<tovek::vocstruct::frame*>(f.release()));
    }
    engine->block_copies.push_back(engine->vocoder->new_block(2, 2));
    engine->companion_copies().push_back(
        std::make_unique<tovek::acoustic::frame>(std::vector<float>{1, 200, 0}));
    engine->frame_queue.back()->bound = std::make_unique<tovek::acoustic::frame>();
    // This is the unique_ptr's reset, not the engine's, so it destroys the engine together with
    // every queued object.
    engine.reset();
    SUCCEED();
}
