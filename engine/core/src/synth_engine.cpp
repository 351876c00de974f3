/*
 * Runs the base engine: events and control points queue on input, produce_output either steps the
 * derived pipeline or hands one queued frame to the vocoder front end, and the reads drain its
 * samples after discarding its stream delay. Construction leaves the front end empty; reset and
 * set_sample_rate build it. An exception in produce_output latches the failed state, which only
 * reset clears.
 */
#include "tovek/synth_engine.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <utility>

namespace tovek {

namespace {

// Markers differ only in kind and duration: 0.5 s for the start, 0.1 s for the end.
phoneme_event marker(int32_t kind, double duration) {
    phoneme_event e;
    e.duration = duration;
    e.note = 60;
    e.jitter = 1.0;
    e.kind = kind;
    return e;
}

// The message of an exception, or its type's name when it brings none (the
// front end's conversion errors carry an empty text).
std::string describe(const std::exception& e) {
    std::string text = e.what();
    if (!text.empty()) return text;
    const char* mangled = typeid(e).name();
    int status = 0;
    // With a null buffer the result is allocated with malloc, hence the free below; on failure it
    // is null and the mangled name stands.
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    text = status == 0 && readable != nullptr ? readable : mangled;
    std::free(readable);
    return text;
}

template <typename T> void release(std::deque<T>& queue) {
    std::deque<T>().swap(queue);
}

} // namespace

synth_engine::synth_engine() = default;

synth_engine::~synth_engine() {
    clear_synthesis_queue();
    release(output_records);
    vocoder.reset();
    language.reset();
    release(control_points);
    release(events);
    release(compiled_queue);
}

void synth_engine::reset() {
    release(control_points);
    release(events);
    release(compiled_queue);
    clear_synthesis_queue();
    input_time.reset(0.0);
    synthesis_time.reset(0.0);
    kept_events = 0;
    failed_ = false;
    last_error_.clear();
    rebuild_vocoder();
}

void synth_engine::rebuild_vocoder() {
    // The new front end is built before the swap, so a throwing constructor leaves the old front
    // end and skip_samples in place.
    auto fresh = std::make_unique<vocoder::frontend>(settings);
    std::swap(vocoder, fresh);
    fresh.reset();
    skip_samples = vocoder->stream_delay();
}

void synth_engine::set_sample_rate(double rate) {
    if (!std::isfinite(rate) || !(rate > 0.0)) return;
    const double previous = settings.sample_rate;
    settings.sample_rate = rate;
    try {
        rebuild_vocoder();
    } catch (...) {
        // Restores the rate so that settings keep matching the front end still in use.
        settings.sample_rate = previous;
        throw;
    }
}

void synth_engine::set_time_origin(double t) {
    input_time.reset(t);
    synthesis_time.reset(t);
}

int32_t synth_engine::push_phoneme(phoneme_event event) {
    // Example: 3600 s is accepted, while 3600.5 s, 0, negatives and NaN are dropped.
    if (!std::isfinite(event.duration) || !(event.duration > 0.0) ||
        event.duration > max_event_duration)
        return 1;
    if (event.kind == event_kind::text && event.phonemes.empty()) event.kind = event_kind::rest;
    events.push_back(std::move(event));
    return 0;
}

void synth_engine::push_start_marker() {
    // The start marker goes in front of events already queued.
    events.push_front(marker(event_kind::start_marker, 0.5));
}

void synth_engine::push_end_marker() {
    events.push_back(marker(event_kind::end_marker, 0.1));
}

void synth_engine::clear_synthesis_queue() {
    release(synthesis_queue);
}

int32_t synth_engine::has_lookahead() const {
    // With the defaults 4 + 7 + 4 the need is 15, so the answer turns 1 at the sixteenth counted
    // event.
    const int64_t need = int64_t{left_context} + span_length + right_context;
    int64_t counted = 0;
    for (const phoneme_event& e : events) {
        if (event_kind::is_counted(e.kind)) ++counted;
        if (counted > need) return 1;
    }
    return 0;
}

bool synth_engine::push_control_point(double time, double f0, double rd_shift, double voiced_gain,
                                      double noise_gain, double formant_scale) {
    for (double v : {time, f0, rd_shift, voiced_gain, noise_gain, formant_scale})
        if (!std::isfinite(v)) return false;
    if (time < 0.0) return false;
    // An equal time is accepted, so several points may share a time.
    if (!control_points.empty() && time < control_points.back().time) return false;
    control_points.push_back({time, f0, rd_shift, voiced_gain, noise_gain, formant_scale});
    return true;
}

control_point synth_engine::interpolate_control(double t, std::size_t& cursor) const {
    if (control_points.empty()) return control_point{};
    if (cursor > control_points.size()) cursor = control_points.size();
    while (cursor < control_points.size() && t > control_points[cursor].time) ++cursor;
    // The loop leaves cursor at the first point not before t; stepping back makes a the point
    // before it, or the first point when t precedes all of them.
    if (cursor > 0) --cursor;
    const control_point& a = control_points[cursor];
    const control_point& b =
        cursor + 1 < control_points.size() ? control_points[cursor + 1] : control_points[cursor];
    // The 0.00001 keeps the divisor above 0 when a and b coincide. Example: a at 1.0 s, b at 1.1 s
    // and t at 1.05 s give w just under 0.5.
    double w = (t - a.time) / (0.00001 - a.time + b.time);
    w = std::max(w, 0.0);
    w = std::min(w, 1.0);
    // Across gaps over 50 ms a logistic of slope 20 reshapes w: 0.25 becomes about 0.007 while 0.5
    // stays, so the values hold near each point.
    if (b.time - a.time > 0.05) {
        const double e = std::exp(20.0 * (w - 0.5));
        w = e / (1.0 + e);
    }
    auto mix = [w](double bv, double av) { return bv * w + av * (1.0 - w); };
    control_point out;
    out.time = t;
    out.f0 = mix(b.f0, a.f0);
    out.rd_shift = mix(b.rd_shift, a.rd_shift);
    out.voiced_gain = mix(b.voiced_gain, a.voiced_gain);
    out.noise_gain = mix(b.noise_gain, a.noise_gain);
    out.formant_scale = mix(b.formant_scale, a.formant_scale);
    return out;
}

void synth_engine::drop_control_points(std::size_t& cursor) {
    const std::size_t n = std::min(cursor, control_points.size());
    control_points.erase(control_points.begin(), control_points.begin() + n);
    cursor = 0;
}

int32_t synth_engine::waiting_samples() const {
    if (!vocoder) return 0;
    // This is below 0 while the stream delay exceeds what is available, so the answer is then 0.
    const int64_t waiting = int64_t{vocoder->samples_available()} - skip_samples;
    return waiting > 0 ? static_cast<int32_t>(waiting) : 0;
}

int32_t synth_engine::produce_output() {
    if (failed_) return 2;
    try {
        // Without a front end no frame can become audio: only the pipeline
        // runs, and queued frames wait for the next reset.
        if (!vocoder || waiting_samples() >= output_gate || synthesis_queue.empty()) {
            // The pipeline also steps once output_gate (2048) samples wait past the skip, or when
            // no frame is queued.
            const int32_t status = step();
            // Step's 2 is passed on only when no frame is queued; otherwise 0 brings the caller
            // back.
            if (status == 2) return synthesis_queue.empty() ? 2 : 0;
            return status;
        }
        std::unique_ptr<vocstruct::frame> f = std::move(synthesis_queue.front());
        synthesis_queue.pop_front();
        // A null entry synthesises nothing but still advances the clock by one hop.
        if (f) vocoder->synthesize_frame(*f);
        f.reset();
        synthesis_time.add(settings.thop);
        return 0;
    } catch (const std::exception& e) {
        last_error_ = describe(e);
    } catch (...) {
        last_error_ = "unknown error";
    }
    // Output records and samples already in the front end are not discarded and can still be read.
    failed_ = true;
    discard_pipeline();
    return 2;
}

void synth_engine::discard_pipeline() {
    release(control_points);
    release(events);
    release(compiled_queue);
    clear_synthesis_queue();
}

// n read attempts; a sample pair still to be skipped is discarded. Nothing
// becomes ready while the loop runs, so the first empty read ends it.
template <typename Read> int32_t synth_engine::read_into(int32_t n, Read read) {
    if (!vocoder || n <= 0) return 0;
    int32_t stored = 0;
    for (int32_t attempt = 0; attempt < n; ++attempt) {
        if (!read(stored, skip_samples > 0)) break;
        // Skipped samples use up attempts: with skip_samples 3, n 5 and enough samples available,
        // 3 are discarded and 2 are stored.
        if (skip_samples > 0)
            --skip_samples;
        else
            ++stored;
    }
    return stored;
}

int32_t synth_engine::pull_samples(float* voice, float* aspiration, int32_t n) {
    // Both buffers need room for n samples, indexed by the stored count.
    return read_into(n, [&](int32_t i, bool discard) {
        float v = 0.0f;
        float a = 0.0f;
        if (!vocoder->read_sample_parts(v, a)) return false;
        if (!discard) {
            voice[i] = v;
            aspiration[i] = a;
        }
        return true;
    });
}

std::vector<float> synth_engine::read_samples(int32_t n) {
    std::vector<float> out;
    read_into(n, [&](int32_t, bool discard) {
        float sample = 0.0f;
        if (!vocoder->read_sample(sample)) return false;
        if (!discard) out.push_back(sample);
        return true;
    });
    return out;
}

int32_t synth_engine::read_samples_into(float* buffer, int32_t n) {
    return read_into(n, [&](int32_t i, bool discard) {
        float sample = 0.0f;
        if (!vocoder->read_sample(sample)) return false;
        if (!discard) buffer[i] = sample;
        return true;
    });
}

int32_t synth_engine::get_output_count(bool samples) const {
    if (!samples) return static_cast<int32_t>(output_records.size());
    return waiting_samples();
}

std::vector<compiled_event> synth_engine::pop_output_records() {
    std::vector<compiled_event> out(std::make_move_iterator(output_records.begin()),
                                    std::make_move_iterator(output_records.end()));
    release(output_records);
    return out;
}

} // namespace tovek
