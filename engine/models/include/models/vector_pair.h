// The deltas a frame transformer gives for one frame: vtmagn deltas in
// `first`, noise-PSD deltas in `second`, the warped-Rd delta in `scalar`.
#pragma once

#include <vector>

namespace tovek {

struct vector_pair {
    std::vector<float> first;
    std::vector<float> second;
    float scalar = 0.0f;

    // Every element and the scalar times factor.
    vector_pair scaled(float factor) const;

    // Element-wise sums over this record's lengths; elements the other record
    // lacks count as 0.
    vector_pair add(const vector_pair& other) const;
};

} // namespace tovek
