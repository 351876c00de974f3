// Acoustic feature frames of a voice database (voicing, f0, Rd, then two
// runs of coefficients), their blocks and the ranged view that the block
// loaders hand out.
#pragma once

#include "series/ranged_interface.h"
#include "series/timeseries.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tovek::acoustic {

class frame : public timeseries::framebase {
public:
    frame() = default;
    explicit frame(std::vector<float> v, int32_t coefs = 0, int32_t tails = 0)
        : coef_count(coefs), tail_count(tails), values(std::move(v)) {}

    std::unique_ptr<timeseries::framebase> clone() const override;
    int32_t size() const override { return static_cast<int32_t>(values.size()); }

    // Mean squared difference of the values raised to floor: over the
    // coefficients when coef_count is positive, else over all values (0/0
    // for two empty frames). Throws not_applicable_error when the value
    // counts differ.
    double distance(const frame& other, float floor) const;
    // Moves every value toward the other frame's: v += (o - v) * w.
    void lerp(const frame& other, float w);
    // f0 (when asked) then the coefficients.
    std::vector<float> get_features(bool with_f0) const;

    int32_t coef_count = 0; // coefficients after the three leading values
    int32_t tail_count = 0; // values after the coefficients
    std::vector<float> values;
};

class block : public timeseries {
public:
    block() = default;
    block(block&&) = default;
    block& operator=(block&&) = default;

    std::unique_ptr<timeseries> clone() const override;
    std::vector<float> flatten() const override;
    int32_t size() const override { return static_cast<int32_t>(frames.size()); }
    // Clamped into 0 .. size-1; null on an empty block.
    frame* get_frame(int32_t index) const override;
    // Clones of the clamped frames first .. last-1; empty when last <= first.
    std::unique_ptr<timeseries> slice(int32_t first, int32_t last) const override;
    // The other series must be an acoustic block: each entry of its frame
    // array is cloned once (a condensed block's stored frames, whatever their
    // durations). Throws not_applicable_error otherwise.
    void append(const timeseries& other) override;

    // The stored frames with their durations, so that alignment can walk a
    // condensed block by its runs; a plain block stores every frame once.
    virtual frame* get_stored_frame(int32_t index) const { return get_frame(index); }
    virtual double get_stored_duration(int32_t index) const;
    virtual int32_t stored_count() const { return size(); }
    virtual bool is_condensed() const { return false; }
    // slice of the frames at start / hop .. end / hop, truncated.
    virtual std::unique_ptr<block> slice_time(double start, double end) const;
    // Each time t (seconds) gives frame trunc(t / hop) moved toward the next
    // by the fraction; times before the start give frame 0, times after the
    // end the last frame.
    virtual std::unique_ptr<block> resample(std::vector<float> times) const;

    // Cuts the values into frames of frame_size values (both counts 0) and
    // appends them; values left over are dropped. Sets the hop.
    void from_values(std::vector<float> values, int32_t frame_size, double frame_hop);
    // The same with the two counts set on every new frame.
    void from_values(std::vector<float> values, int32_t frame_size, double frame_hop, int32_t coefs,
                     int32_t tails);
    // Clones of the bound companions of a vocal-structure series' frames;
    // an entry without an acoustic companion is null.
    static std::unique_ptr<block> from_bound_frames(const timeseries& source);
};

class ranged_block : public ranged_interface<block, frame> {
public:
    ranged_block(const block& source, int32_t first_frame, int32_t last_frame)
        : ranged_interface(source, first_frame, last_frame) {}
    explicit ranged_block(const block& source) : ranged_interface(source) {}

    std::unique_ptr<timeseries> clone() const override;

    // Moves the frames of the range into a new block; the view keeps its
    // range with nulls in it.
    std::unique_ptr<block> release_block();
};

} // namespace tovek::acoustic
