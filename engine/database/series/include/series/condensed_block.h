// A run-length acoustic block: each stored frame stands for a run of
// frames, its duration. To consumers it is a block of size() frames in which
// frame i is the stored frame whose run holds i.
#pragma once

#include "series/acoustic.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tovek::acoustic {

class condensed_block : public block {
public:
    condensed_block() = default;
    condensed_block(condensed_block&&) = default;
    condensed_block& operator=(condensed_block&&) = default;

    std::unique_ptr<timeseries> clone() const override;
    // [N, then per stored frame: its value count, its duration, its values].
    std::vector<float> flatten() const override;
    // The total length, truncated.
    int32_t size() const override;
    // The stored frame whose run holds index (the first or last run outside
    // them); null with no stored frame.
    frame* get_frame(int32_t index) const override;
    // Positions first .. last-1 as runs: the first run starts at first, the
    // last one ends at last (stretched when last lies beyond the end).
    std::unique_ptr<timeseries> slice(int32_t first, int32_t last) const override;
    // Appends the runs of another condensed block; throws
    // not_applicable_error for any other series.
    void append(const timeseries& other) override;
    // Dropping frames would put the runs out of step: both throw
    // not_applicable_error.
    void drop_front(int32_t n) override;
    void drop_back(int32_t n) override;
    frame* get_stored_frame(int32_t index) const override;
    double get_stored_duration(int32_t index) const override;
    int32_t stored_count() const override { return static_cast<int32_t>(frames.size()); }
    bool is_condensed() const override { return true; }
    // Throws not_applicable_error.
    std::unique_ptr<block> resample(std::vector<float> times) const override;

    // Appends one stored frame standing for duration frames. A duration that
    // is not a positive finite number is refused: the frame is deleted,
    // nothing changes and the result is false.
    bool append_run(std::unique_ptr<frame> f, double duration);
    // Fills the block from the flat form of flatten. False on a truncated or
    // malformed record (a negative count, a duration that is not a positive
    // whole number); the records before it stay.
    bool load_flat(std::vector<float> flat);

    // One per stored frame: the frames it stands for.
    std::vector<double> durations;
    // Start position of each run -> its stored index, and the end marker
    // (total length -> -1) as the largest key.
    std::map<double, int32_t> starts{{0.0, -1}};
};

} // namespace tovek::acoustic
