// Engines with their internals open to the tests: a base engine whose step
// is scripted, and the database engine.
#pragma once

#include "tovek/engine_v.h"
#include "tovek/synth_engine.h"

// The speech tests' frame builders.
#include "../speech/kvox_test_frames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine_test {

class scripted_engine : public tovek::synth_engine {
public:
    using synth_engine::compiled_queue;
    using synth_engine::control_points;
    using synth_engine::events;
    using synth_engine::input_time;
    using synth_engine::kept_events;
    using synth_engine::language;
    using synth_engine::output_records;
    using synth_engine::settings;
    using synth_engine::skip_samples;
    using synth_engine::synthesis_queue;
    using synth_engine::synthesis_time;
    using synth_engine::vocoder;

    int32_t load_database(const std::string&) override { return 0; }
    const tovek::phoneme_categorizer* categorizer() const override { return nullptr; }
    int32_t step() override {
        ++steps;
        return script ? script(*this) : 2;
    }

    // Queues n new frames of the front end's representation 2.
    void queue_frames(int32_t n) {
        auto block = vocoder->new_block(2, n);
        for (auto& f : block->frames)
            synthesis_queue.emplace_back(dynamic_cast<tovek::vocstruct::frame*>(f.release()));
    }

    // Queues n voiced frames at 200 Hz with a flat envelope.
    void queue_voiced_frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            kvox_test::container_ptr c = kvox_test::spectral_frame(
                200.0f, 1.0f, 4, 128, std::vector<float>(1025, -30.0f), {0.0f});
            synthesis_queue.push_back(std::make_unique<tovek::vocstruct::kvox_frame>(c.release()));
        }
    }

    std::function<int32_t(scripted_engine&)> script;
    int steps = 0;
};

class open_engine_v : public tovek::engine_v {
public:
    using engine_v::block_copies;
    using engine_v::compile_state;
    using engine_v::control_points;
    using engine_v::emittable_frames;
    using engine_v::events;
    using engine_v::frame_copies;
    using engine_v::frame_holdback;
    using engine_v::frame_queue;
    using engine_v::input_time;
    using engine_v::pending_compiled;
    using engine_v::segment_counter;
    using engine_v::segment_origin;
    using engine_v::skip_samples;
    using engine_v::synthesis_queue;
    using engine_v::synthesis_time;
    using engine_v::vocoder;
};

} // namespace engine_test
