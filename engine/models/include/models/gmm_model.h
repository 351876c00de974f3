// The C-style record of a diagonal Gaussian mixture and its five functions.
// Arrays are calloc'd and released with free. A log constant of -1e16 marks
// constants that are not computed yet.
#pragma once

#include <cstdint>

struct gmm_model {
    float* means;         // K x D, component-major
    float* variances;     // K x D, component-major
    float* weights;       // K
    float* floor;         // K x D; copied, never read
    float* log_constants; // K; sum over d of -ln(2 pi variance)
    std::int32_t num_components;
    std::int32_t num_dims;
};

// The value that marks log constants as not computed.
inline constexpr float gmm_constants_not_computed = -1e16f;

// Zero-filled arrays, weights 1/K, constants not computed. Returns null for a
// negative K or D, for K or K x D beyond tovek::nn::max_blob_elements, and
// when memory is short.
gmm_model* gmm_create(std::int32_t num_components, std::int32_t num_dims);

// Accepts null.
void gmm_free(gmm_model* model);

// Means, variances, floor and weights copied; constants not computed. Null for
// a null source or when memory is short.
gmm_model* gmm_copy(const gmm_model* model);

// Fills the constants only when the first one is exactly -1e16.
void gmm_compute_log_constants(gmm_model* model);

// ln N(x; mean_k, diag(variance_k)) for x of D floats; -999 for NaN and for a
// k outside the mixture.
float gmm_component_log_likelihood(const gmm_model* model, const float* x, std::int32_t k);
