/*
 * Holds the database engine's own pipeline queues and clocks, and clears them along with the base
 * engine's on reset, on failure and on destruction; database loading, stepping, the categorizer
 * and the voice configuration answer fixed values.
 */
#include "tovek/engine_v.h"

#include <utility>

namespace tovek {

namespace {

template <typename T> void release(std::deque<T>& queue) {
    // Swapping with an empty deque destroys the elements and gives back the storage, which clear
    // need not do.
    std::deque<T>().swap(queue);
}

} // namespace

engine_v::engine_v() = default;

engine_v::~engine_v() {
    destroy_owned_queues();
    release(pending_compiled);
}

void engine_v::destroy_owned_queues() {
    release(frame_queue);
    release(block_copies);
    release(companion_copies_);
    release(frame_copies);
}

void engine_v::reset() {
    compile_state = 0;
    frame_holdback = reset_frame_holdback;
    emittable_frames = 0;
    segment_origin.reset(0.0);
    output_time_.reset(0.0);
    segment_counter = 0;
    release(pending_compiled);
    destroy_owned_queues();
    // The base reset runs last: it empties the base queues and rebuilds the front end.
    synth_engine::reset();
}

int32_t engine_v::load_database(const std::string&) {
    return 0;
}

void engine_v::set_sample_rate(double rate) {
    synth_engine::set_sample_rate(rate);
}

void engine_v::set_time_origin(double t) {
    output_time_.reset(t);
}

int32_t engine_v::step() {
    return 2;
}

const phoneme_categorizer* engine_v::categorizer() const {
    return nullptr;
}

voice_config engine_v::get_voice_config() const {
    return voice_config{};
}

void engine_v::discard_pipeline() {
    synth_engine::discard_pipeline();
    release(pending_compiled);
    destroy_owned_queues();
}

} // namespace tovek
