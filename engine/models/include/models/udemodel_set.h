// A voice's unit models evaluated together on one window; two concatenated
// feature vectors compared by the mean of the members' distances.
#pragma once

#include "models/udemodel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tovek::nn {

class udemodel_set {
public:
    udemodel_set() = default;
    // Every member cloned, in order.
    udemodel_set(const udemodel_set& other);
    udemodel_set& operator=(const udemodel_set&) = delete;
    udemodel_set(udemodel_set&&) noexcept = default;
    udemodel_set& operator=(udemodel_set&&) noexcept = default;

    // The first member's; 0 for an empty set.
    int32_t window_length() const;
    int32_t feature_size() const;
    std::vector<float> evaluate_all(std::vector<int32_t> window) const;
    // Each member scores its own slice; the mean in double. NaN when empty.
    double mean_score(std::vector<float> a, std::vector<float> b) const;

    std::vector<std::unique_ptr<udemodel>> models;
};

} // namespace tovek::nn
