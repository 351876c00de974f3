// The streaming synthesis engine as the render system drives it: input
// queues of phoneme events and control points, the vocoder front end and the
// queue of frames that feeds it, and the output side.
//
// The engine has no threads and takes no locks: one thread drives one engine
// at a time. The front end's streaming synthesiser guards its own rings.
#pragma once

#include "tovek/compiled_event.h"
#include "tovek/compiled_window.h"
#include "tovek/control_point.h"
#include "tovek/event_window.h"
#include "tovek/kahan_sum.h"
#include "tovek/phoneme_event.h"

#include "series/vocstruct.h"
#include "speech/analysis_settings.h"
#include "speech/vocoder_frontend.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace clf {
class environment;
}

namespace tovek {

class phoneme_categorizer;

class synth_engine {
public:
    // Longest event accepted by push_phoneme, in seconds.
    static constexpr double max_event_duration = 3600.0;
    // Samples waiting in the synthesiser above which produce_output steps
    // the pipeline instead of synthesising another frame.
    static constexpr int32_t output_gate = 2048;

    synth_engine();
    synth_engine(const synth_engine&) = delete;
    synth_engine& operator=(const synth_engine&) = delete;

    // Virtual operations in slot order.
    virtual ~synth_engine();
    // Drops all queued input and state and rebuilds the vocoder front end.
    virtual void reset();
    // Non-zero on success.
    virtual int32_t load_database(const std::string& path) = 0;
    // A rate that is not finite or not above 0 changes nothing.
    virtual void set_sample_rate(double rate);
    virtual void set_time_origin(double t);
    virtual int32_t zero_query() { return 0; }
    // 0 when it did work or waits for input, 2 when nothing is left.
    virtual int32_t compile_events();
    virtual int32_t step() = 0;
    // Synthesises one queued frame, or steps the pipeline when no frame is
    // queued or enough audio waits. Never throws: an exception below it puts
    // the engine into the failed state (failed(), last_error()), empties its
    // queues and makes this and every later call answer 2 until reset.
    virtual int32_t produce_output();
    // Fixes the record's phoneme durations: consonants keep their lengths
    // while vowel-like phonemes keep at least 30 % of the event, the caller's
    // scales apply, and the total becomes the event's duration.
    virtual void distribute_durations(compiled_event& record);
    virtual const phoneme_categorizer* categorizer() const = 0;

    // Input. push_phoneme answers 0 when the event is queued and 1 when it is
    // dropped: a duration that is not finite, not above 0 or above an hour.
    int32_t push_phoneme(phoneme_event event);
    void push_start_marker();
    void push_end_marker();
    void clear_synthesis_queue();
    // 1 once more counted events are queued than a compile pass needs.
    int32_t has_lookahead() const;

    // Control points. Refused (false) when a value is not finite, the time is
    // below 0, or the time is before the last queued point's.
    bool push_control_point(double time, double f0, double rd_shift, double voiced_gain,
                            double noise_gain, double formant_scale);
    // The values at time t. cursor is a queue index the caller owns; it is
    // moved to the point in effect.
    control_point interpolate_control(double t, std::size_t& cursor) const;
    // Removes the points before the cursor, which then designates the front.
    void drop_control_points(std::size_t& cursor);

    // Output. Each read makes n attempts and discards while samples are still
    // to be skipped; without a vocoder, or with n <= 0, nothing is read.
    int32_t pull_samples(float* voice, float* aspiration, int32_t n);
    std::vector<float> read_samples(int32_t n);
    int32_t read_samples_into(float* buffer, int32_t n);
    // Output records (false) or samples ready beyond those still skipped.
    int32_t get_output_count(bool samples) const;
    std::vector<compiled_event> pop_output_records();

    // Compilation. collect_window reads the queue without changing it;
    // compile_window and shift_onsets read the categorizer and language.
    // Without either every record is "sil" and the language is not asked.
    // Errors of the language front end pass out.
    event_window collect_window(int32_t kept, int32_t left, int32_t span, int32_t right) const;
    compiled_window compile_window(const event_window& window) const;
    // Moves the consonants in front of each record's first vowel to the end
    // of the record before it.
    void shift_onsets(compiled_window& window) const;

    bool failed() const { return failed_; }
    const std::string& last_error() const { return last_error_; }

protected:
    // Destroys everything queued between input and audio after a failure
    // (the queue-emptying steps of reset, without a new front end).
    virtual void discard_pipeline();
    // Builds a front end from settings, swaps it in, destroys the old one
    // and takes its stream delay as skip_samples.
    void rebuild_vocoder();
    // Samples the vocoder holds beyond those still to be skipped.
    int32_t waiting_samples() const;

    analysis_settings settings;
    int32_t right_context = 4;
    int32_t left_context = 4;
    int32_t span_length = 7;
    int32_t kept_events = 0;
    int32_t skip_samples = 0;
    int32_t compiled_queue_limit = 128;
    kahan_sum input_time;
    kahan_sum synthesis_time;
    std::deque<control_point> control_points;
    std::deque<phoneme_event> events;
    std::deque<compiled_event> compiled_queue;
    std::deque<std::unique_ptr<vocstruct::frame>> synthesis_queue;
    std::shared_ptr<clf::environment> language;
    std::unique_ptr<vocoder::frontend> vocoder;
    std::deque<compiled_event> output_records;

private:
    template <typename Read> int32_t read_into(int32_t n, Read read);

    bool failed_ = false;
    std::string last_error_;
};

} // namespace tovek
