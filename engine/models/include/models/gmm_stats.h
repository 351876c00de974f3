// Posterior-weighted statistics of frames under a Gaussian mixture: the
// occupancy of every component and the first and second moments.
#pragma once

#include <cstdint>
#include <vector>

#include "models/gmm.h"

namespace tovek {

class gmm_stats {
public:
    std::vector<float> sum_x;     // K x D, component-major
    std::vector<float> sum_x2;    // K x D, component-major
    std::vector<float> occupancy; // K
    float frame_count = 0.0f;
    std::int32_t num_components = 0;
    std::int32_t num_dims = 0;

    // Zero-filled. Throws std::invalid_argument for a negative K or D and
    // std::bad_alloc for more cells than the blob ceiling.
    gmm_stats(std::int32_t num_components, std::int32_t num_dims);

    // Adds one frame and returns its largest log joint (at least -1e8). The
    // mixture must be prepared and have the statistics' K and D, else
    // std::invalid_argument. A frame shorter than D counts its missing
    // elements as 0.
    float accumulate(const gmm& mixture, std::vector<float> x);
};

} // namespace tovek
