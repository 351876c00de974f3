/*
 * Owns a mixture record made by gmm_create or gmm_copy and freed by gmm_free, with copy and move
 * keeping one record per object. Parameters travel as a flat float blob: K, D, K weights, K*D
 * means and K*D variances. load_blob reads this blob and to_blob writes it. posterior forms each
 * component's log weight plus a scaled log likelihood and hands them, with their maximum, to
 * posteriors_from_log_joints.
 */
#include "models/gmm.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "gmm_posteriors.h"
#include "models/blob.h"

namespace tovek {

namespace {

gmm_model* checked(gmm_model* model) {
    // A null record from creation or copy is reported as bad_alloc.
    if (!model) throw std::bad_alloc();
    return model;
}

std::int64_t cells_of(const gmm_model* model) {
    // The product is taken in 64 bits so K*D cannot wrap.
    return model ? static_cast<std::int64_t>(model->num_components) * model->num_dims : 0;
}

// x padded with zeros to D, so the record's functions never read past it.
void pad_frame(std::vector<float>& x, std::int32_t d) {
    if (static_cast<std::int64_t>(x.size()) < d) x.resize(static_cast<std::size_t>(d), 0.0f);
}

} // namespace

gmm::gmm(gmm_model* model) : model_(model) {}

gmm::gmm(std::int32_t num_components, std::int32_t num_dims) : model_(nullptr) {
    if (num_components < 0 || num_dims < 0)
        throw std::invalid_argument("a mixture needs non-negative sizes");
    model_ = checked(gmm_create(num_components, num_dims));
    // Uniform weights (e.g. 0.25 for four components), zero means, unit variances and a 0.0001
    // floor.
    const float weight = 1.0f / static_cast<float>(num_components);
    for (std::int32_t k = 0; k < num_components; ++k) model_->weights[k] = weight;
    const std::int64_t cells = cells_of(model_);
    for (std::int64_t i = 0; i < cells; ++i) {
        model_->means[i] = 0.0f;
        model_->variances[i] = 1.0f;
        model_->floor[i] = 0.0001f;
    }
}

gmm::gmm(const gmm& other) : model_(other.model_ ? checked(gmm_copy(other.model_)) : nullptr) {}

gmm::gmm(gmm&& other) noexcept : model_(std::exchange(other.model_, nullptr)) {}

gmm& gmm::operator=(const gmm& other) {
    if (this == &other) return *this;
    // The copy is made before the old record is freed, so a failing copy leaves this object as it
    // was.
    gmm_model* copy = other.model_ ? checked(gmm_copy(other.model_)) : nullptr;
    gmm_free(model_);
    model_ = copy;
    return *this;
}

gmm& gmm::operator=(gmm&& other) noexcept {
    if (this != &other) {
        gmm_free(model_);
        model_ = std::exchange(other.model_, nullptr);
    }
    return *this;
}

gmm::~gmm() {
    gmm_free(model_);
}

const float* gmm::load_blob(const float* position, const float* end) {
    const std::int64_t remaining = nn::blob_remaining(position, end);
    // Returns the position where reading stopped. Negative or oversized counts consume only the
    // header and keep the old mixture. E.g. K 2 and D 3 need 2 + 2 + 12 = 16 floats in all.
    if (remaining < 2) return position;
    const std::int32_t k = nn::blob_count(position[0]);
    const std::int32_t d = nn::blob_count(position[1]);
    const float* const weights_at = position + 2;
    if (k < 0 || d < 0 || k > nn::max_blob_elements ||
        static_cast<std::int64_t>(k) * d > nn::max_blob_elements)
        return weights_at;
    // The old mixture is replaced from here on, even when the data stops.
    gmm_model* fresh = checked(gmm_create(k, d));
    gmm_free(model_);
    model_ = fresh;
    // With too few floats for the weights, the fresh record stays as gmm_create made it and only
    // the header is consumed.
    if (k > remaining - 2) return weights_at;
    if (k > 0)
        std::memcpy(model_->weights, weights_at, static_cast<std::size_t>(k) * sizeof(float));
    const float* const means_at = weights_at + k;
    const std::int64_t cells = static_cast<std::int64_t>(k) * d;
    // Means and variances are read only when both fit; the blob neither reads nor writes the
    // floor.
    if (k <= 0 || 2 * cells > remaining - 2 - k) return means_at;
    if (cells > 0) {
        std::memcpy(model_->means, means_at, static_cast<std::size_t>(cells) * sizeof(float));
        std::memcpy(model_->variances, means_at + cells,
                    static_cast<std::size_t>(cells) * sizeof(float));
    }
    return means_at + 2 * cells;
}

std::vector<float> gmm::to_blob() const {
    const std::int32_t k = num_components();
    const std::int64_t cells = cells_of(model_);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(2 + k + 2 * cells));
    out.push_back(static_cast<float>(k));
    out.push_back(static_cast<float>(num_dims()));
    // Without a record, the blob is just the two zero counts.
    if (!model_) return out;
    out.insert(out.end(), model_->weights, model_->weights + k);
    out.insert(out.end(), model_->means, model_->means + cells);
    out.insert(out.end(), model_->variances, model_->variances + cells);
    return out;
}

std::int32_t gmm::num_components() const {
    return model_ ? model_->num_components : 0;
}

std::int32_t gmm::num_dims() const {
    return model_ ? model_->num_dims : 0;
}

void gmm::prepare() {
    gmm_compute_log_constants(model_);
}

float gmm::component_log_likelihood(std::vector<float> x, std::int32_t k) const {
    // x is taken by value, so the padding does not touch the caller's vector.
    pad_frame(x, num_dims());
    return gmm_component_log_likelihood(model_, x.data(), k);
}

std::vector<float> gmm::posterior(std::vector<float> x, double scale) const {
    const std::int32_t k_count = num_components();
    pad_frame(x, num_dims());
    detail::log_joint_terms terms;
    terms.joints.assign(static_cast<std::size_t>(k_count), 0.0f);
    terms.log_weights.resize(static_cast<std::size_t>(k_count));
    terms.log_likelihoods.resize(static_cast<std::size_t>(k_count));
    terms.scale = scale;
    // m tracks the largest joint, starting at -1e8; e.g. weight 0.25, log likelihood -10 and scale
    // 0.5 give -1.386 - 5 = -6.386.
    float m = -1e8f;
    for (std::int32_t k = 0; k < k_count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const float a = std::log(model_->weights[k]);
        const float l = gmm_component_log_likelihood(model_, x.data(), k);
        terms.log_weights[i] = a;
        terms.log_likelihoods[i] = l;
        terms.joints[i] =
            static_cast<float>(static_cast<double>(a) + static_cast<double>(l) * scale);
        if (terms.joints[i] > m) m = terms.joints[i];
    }
    return detail::posteriors_from_log_joints(terms, m);
}

gmm gmm::sub_mixture(std::int32_t first, std::int32_t count) const {
    const std::int32_t d = num_dims();
    // The picked dimensions first..first+count-1 must lie within D; the sum is taken in 64 bits.
    if (first < 0 || count < 0 || static_cast<std::int64_t>(first) + count > d)
        throw std::invalid_argument("sub-mixture dimensions lie outside the mixture");
    const std::int32_t k_count = num_components();
    // The floor stays at the constructor's 0.0001 rather than being copied.
    gmm out(k_count, count);
    for (std::int32_t k = 0; k < k_count; ++k) {
        out.model_->weights[k] = model_->weights[k];
        for (std::int32_t j = 0; j < count; ++j) {
            const std::int64_t to = static_cast<std::int64_t>(k) * count + j;
            // E.g. D 4, first 1, count 2: component 1 copies cells 5 and 6 into cells 2 and 3.
            const std::int64_t from = static_cast<std::int64_t>(k) * d + first + j;
            out.model_->means[to] = model_->means[from];
            out.model_->variances[to] = model_->variances[from];
        }
    }
    return out;
}

} // namespace tovek
