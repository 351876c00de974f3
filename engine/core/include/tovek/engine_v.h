// The database engine: the synth_engine that sings with a voice database,
// with the queues of the unit-concatenation pipeline.
//
// No threads, no locks: one thread drives one engine at a time.
#pragma once

#include "tovek/synth_engine.h"

#include "config/voice_config.h"
#include "series/acoustic.h"
#include "series/vocstruct.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace tovek {

class engine_v : public synth_engine {
public:
    // Frames that the step keeps back from emission after a reset.
    static constexpr int32_t reset_frame_holdback = 15;

    engine_v();
    ~engine_v() override;

    void reset() override;
    // Loading a voice database arrives with database adoption; until then no
    // database loads (0).
    int32_t load_database(const std::string& path) override;
    void set_sample_rate(double rate) override;
    // Sets only the output clock.
    void set_time_origin(double t) override;
    // The pipeline behind the step arrives with the step itself: nothing is
    // left to do (2).
    int32_t step() override;
    const phoneme_categorizer* categorizer() const override;

    // Time of the next frame to be emitted.
    double output_time() const { return output_time_.sum; }
    // Clones of the companion acoustic frame of every emitted frame (keep
    // flag bit 1); the caller pops and deletes them.
    std::deque<std::unique_ptr<acoustic::frame>>& companion_copies() { return companion_copies_; }
    // The adopted database's voice configuration, or a default one.
    voice_config get_voice_config() const;

    // Which copies to keep: bit 0 emitted frames, 1 companion frames, 2
    // concatenated blocks, 3 unit segments, 4 the segmentation's second list.
    uint32_t keep_flags = 0;

protected:
    void discard_pipeline() override;
    // Destroys the frames and blocks of the pipeline's owning queues.
    void destroy_owned_queues();

    std::deque<std::unique_ptr<vocstruct::block>> block_copies;
    std::deque<std::unique_ptr<acoustic::frame>> companion_copies_;
    std::deque<std::unique_ptr<vocstruct::frame>> frame_copies;
    int32_t compile_state = 0;
    int32_t frame_holdback = 0;
    int32_t emittable_frames = 0;
    kahan_sum segment_origin;
    kahan_sum output_time_;
    int32_t max_planned_segments = 32;
    int32_t frame_queue_limit = 1024;
    int32_t synthesis_queue_limit = 128;
    double carry_time = 0.0;
    std::deque<compiled_event> pending_compiled;
    std::deque<std::unique_ptr<vocstruct::frame>> frame_queue;
    int32_t segment_counter = 0;
};

} // namespace tovek
