/*
 * Accumulates the statistics for re-estimating a Gaussian mixture. Each frame given to accumulate
 * gets soft posteriors over the components, and those posteriors weight the frame into
 * per-component sums of x, sums of x squared and occupancy, while frame_count counts frames. The
 * constructor fixes the shape, and every accumulate call needs a mixture of that same shape.
 */
#include "models/gmm_stats.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "gmm_posteriors.h"
#include "models/blob.h"

namespace tovek {

gmm_stats::gmm_stats(std::int32_t k, std::int32_t d) : num_components(k), num_dims(d) {
    if (k < 0 || d < 0) throw std::invalid_argument("statistics need non-negative sizes");
    const std::int64_t cells = static_cast<std::int64_t>(k) * d;
    // The 64-bit product keeps the cell count from wrapping; a size past the blob limit is refused
    // as an allocation failure.
    if (k > nn::max_blob_elements || cells > nn::max_blob_elements) throw std::bad_alloc();
    sum_x.assign(static_cast<std::size_t>(cells), 0.0f);
    sum_x2.assign(static_cast<std::size_t>(cells), 0.0f);
    occupancy.assign(static_cast<std::size_t>(k), 0.0f);
}

float gmm_stats::accumulate(const gmm& mixture, std::vector<float> x) {
    if (mixture.num_components() != num_components || mixture.num_dims() != num_dims)
        throw std::invalid_argument("statistics and mixture differ in shape");
    // Short frames are zero padded because the likelihood reads num_dims floats; values past
    // num_dims are never read.
    if (static_cast<std::int64_t>(x.size()) < num_dims)
        x.resize(static_cast<std::size_t>(num_dims), 0.0f);
    const gmm_model* model = mixture.record();
    detail::log_joint_terms terms;
    terms.joints.assign(static_cast<std::size_t>(num_components), 0.0f);
    terms.log_weights.resize(static_cast<std::size_t>(num_components));
    terms.log_likelihoods.resize(static_cast<std::size_t>(num_components));
    // m starts at -1e8, so when every joint lies far below it, e.g. at -1e8-1000, the float
    // exponentials are 0 and the double path in posteriors_from_log_joints decides.
    float m = -1e8f;
    for (std::int32_t k = 0; k < num_components; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // A zero weight gives a log of −inf, so that component's joint is −inf and its posterior
        // is 0.
        const float a = std::log(model->weights[k]);
        const float l = gmm_component_log_likelihood(model, x.data(), k);
        terms.log_weights[i] = a;
        terms.log_likelihoods[i] = l;
        terms.joints[i] = l + a;
        if (terms.joints[i] > m) m = terms.joints[i];
    }
    const std::vector<float> g = detail::posteriors_from_log_joints(terms, m);
    for (std::int32_t k = 0; k < num_components; ++k) {
        const float p = g[static_cast<std::size_t>(k)];
        const std::size_t row = static_cast<std::size_t>(k) * static_cast<std::size_t>(num_dims);
        for (std::int32_t d = 0; d < num_dims; ++d) {
            const float px = p * x[static_cast<std::size_t>(d)];
            sum_x[row + static_cast<std::size_t>(d)] += px;
            // px times x once more adds p·x² to the squared sums.
            sum_x2[row + static_cast<std::size_t>(d)] += px * x[static_cast<std::size_t>(d)];
        }
        occupancy[static_cast<std::size_t>(k)] += p;
    }
    frame_count += 1.0f;
    // Returns the largest joint, or -1e8 when all lie below it, as the frame's score.
    return m;
}

} // namespace tovek
