// A frame transformer with one fixed set of deltas, whatever the features.
#pragma once

#include <vector>

#include "models/transformer_base.h"
#include "series/vocstruct.h"

namespace tovek {

class simple_transformer : public transformer_base {
public:
    std::vector<float> vtmagn_delta;
    std::vector<float> psd_delta;
    float rd_delta = 0.0f;
    float voiced_count = 0.0f; // training counters, not stored
    float pair_count = 0.0f;

    simple_transformer() = default;

    // Reads [vtmagn_size, psd_size, source_f0, target_f0, rd_delta,
    // vtmagn_delta, psd_delta] and returns the position after what it read.
    // Fewer than 5 floats: begin, nothing changed. A negative size, or sizes
    // beyond the blob ceiling: the position after the header, nothing
    // changed. Otherwise both vectors are zero-filled and each is read only
    // when all its floats are present.
    const float* load_blob(const float* begin, const float* end);

    // The same layout, with the vectors' lengths as the two sizes.
    std::vector<float> save_blob() const;

    // Adds one pair of time-aligned frames, target minus source: the
    // noise-PSD levels, and for a voiced pair (both frames with vtmagn) the
    // vtmagn values, the warped Rd and the two f0 values. Each difference
    // runs over the shortest of the vectors involved.
    void accumulate(const vocstruct::kvox_frame& source, const vocstruct::kvox_frame& target);
    // Turns the sums into means (the f0 sums too) and resets the counts;
    // then, when above 0, smooths the delta vectors over smoothing x half
    // their length and scales every delta by 1 - decay.
    void finish(float smoothing, float decay);

    std::unique_ptr<transformer_base> clone() const override;
    vector_pair transform(std::vector<float> features) override;

protected:
    simple_transformer(const simple_transformer&) = default;
};

} // namespace tovek
