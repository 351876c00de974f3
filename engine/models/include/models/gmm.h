// A diagonal Gaussian mixture as a value: owns one gmm_model record and deep
// copies it on assignment. prepare() fills the log constants that likelihoods
// and posteriors need; only prepare, load_blob and assignment write.
#pragma once

#include <cstdint>
#include <vector>

#include "models/gmm_model.h"

namespace tovek {

class gmm {
public:
    // Weights 1/K, means 0, variances 1, floor 0.0001. Throws
    // std::invalid_argument for a negative K or D and std::bad_alloc when the
    // record cannot be made.
    gmm(std::int32_t num_components, std::int32_t num_dims);
    gmm(const gmm& other);
    gmm(gmm&& other) noexcept;
    gmm& operator=(const gmm& other);
    gmm& operator=(gmm&& other) noexcept;
    ~gmm();

    // Reads [K, D, K weights, K x D means, K x D variances] and returns the
    // position after what it consumed. A header with a negative K or D, or
    // with more cells than the blob ceiling, returns position + 2 and leaves
    // the mixture as it was; any other header replaces the mixture even when
    // the data stops early (position + 2, or past the weights).
    const float* load_blob(const float* position, const float* end);
    std::vector<float> to_blob() const;

    std::int32_t num_components() const;
    std::int32_t num_dims() const;

    void prepare();

    // Frames shorter than D count their missing elements as 0. A k outside
    // the mixture gives -999.
    float component_log_likelihood(std::vector<float> x, std::int32_t k) const;

    // Posterior of every component, the log-likelihoods scaled by scale. When
    // every log joint underflows, the exponentials are taken again relative
    // to the largest finite one; with none finite the result is all zeros.
    std::vector<float> posterior(std::vector<float> x, double scale) const;

    // The same K components over dimensions first .. first + count - 1.
    // Throws std::invalid_argument for a range outside the mixture.
    gmm sub_mixture(std::int32_t first, std::int32_t count) const;

    // The owned record; a moved-from mixture has none and reads as K = D = 0.
    const gmm_model* record() const { return model_; }
    gmm_model* record() { return model_; }

private:
    explicit gmm(gmm_model* model);
    gmm_model* model_;
};

} // namespace tovek
