/*
 * Allocates, copies, frees and evaluates a diagonal-covariance Gaussian mixture held as a plain
 * record of flat float arrays. Row k of means, variances and floor holds component k's num_dims
 * values. gmm_create sizes every array, sets uniform weights and marks the log constants as not
 * computed. gmm_compute_log_constants fills those constants once, and gmm_component_log_likelihood
 * reads them, so it must run after the variances are set and the constants computed. gmm_copy
 * builds its record through gmm_create, so a copy starts with its constants uncomputed.
 */
#include "models/gmm_model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "models/blob.h"

namespace {

constexpr double pi = 3.141592653589793;

float* zeroed(std::int64_t count) {
    // calloc(0) may give null; a one-float block keeps null meaning failure.
    return static_cast<float*>(
        std::calloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(float)));
}

} // namespace

gmm_model* gmm_create(std::int32_t num_components, std::int32_t num_dims) {
    if (num_components < 0 || num_dims < 0) return nullptr;
    const std::int64_t k = num_components;
    // The product is taken in 64 bits so two int32 sizes cannot wrap before the limit check; 65536
    // components by 65536 dims give 2^32 cells, which is refused rather than wrapped.
    const std::int64_t cells = k * num_dims;
    if (k > tovek::nn::max_blob_elements || cells > tovek::nn::max_blob_elements) return nullptr;
    // calloc leaves every array pointer null, so gmm_free can release a record whose later
    // allocations failed.
    auto* model = static_cast<gmm_model*>(std::calloc(1, sizeof(gmm_model)));
    if (!model) return nullptr;
    model->num_components = num_components;
    model->num_dims = num_dims;
    model->means = zeroed(cells);
    model->variances = zeroed(cells);
    model->weights = zeroed(k);
    model->floor = zeroed(cells);
    model->log_constants = zeroed(k);
    if (!model->means || !model->variances || !model->weights || !model->floor ||
        !model->log_constants) {
        gmm_free(model);
        return nullptr;
    }
    // Weights start uniform, e.g. 4 components get 0.25 each; with zero components the loop never
    // runs, so there is no division by zero.
    for (std::int64_t i = 0; i < k; ++i) {
        model->weights[i] = 1.0f / static_cast<float>(num_components);
        model->log_constants[i] = gmm_constants_not_computed;
    }
    return model;
}

void gmm_free(gmm_model* model) {
    if (!model) return;
    std::free(model->means);
    std::free(model->variances);
    std::free(model->floor);
    std::free(model->weights);
    std::free(model->log_constants);
    std::free(model);
}

gmm_model* gmm_copy(const gmm_model* model) {
    if (!model) return nullptr;
    gmm_model* copy = gmm_create(model->num_components, model->num_dims);
    if (!copy) return nullptr;
    // Log constants are not copied and keep gmm_create's marker, so the copy recomputes them from
    // its variances.
    const std::size_t cells = static_cast<std::size_t>(model->num_components) *
                              static_cast<std::size_t>(model->num_dims) * sizeof(float);
    if (cells != 0) {
        std::memcpy(copy->means, model->means, cells);
        std::memcpy(copy->variances, model->variances, cells);
        std::memcpy(copy->floor, model->floor, cells);
    }
    if (model->num_components > 0)
        std::memcpy(copy->weights, model->weights,
                    static_cast<std::size_t>(model->num_components) * sizeof(float));
    return copy;
}

void gmm_compute_log_constants(gmm_model* model) {
    if (!model || model->num_components <= 0) return;
    // Only the first entry is tested, so constants are computed once; variances changed later keep
    // the old constants until that marker is put back.
    if (model->log_constants[0] != gmm_constants_not_computed) return;
    const std::int64_t d_count = model->num_dims;
    // Each constant is minus the sum over dims of log(2π·variance), each term in double and
    // rounded to float; one dim with variance 1/(2π) gives log 1 = 0.
    for (std::int64_t k = 0; k < model->num_components; ++k) {
        float s = 0.0f;
        const float* variance = model->variances + k * d_count;
        for (std::int64_t d = 0; d < d_count; ++d)
            s = static_cast<float>(static_cast<double>(s) -
                                   std::log(2.0 * pi * static_cast<double>(variance[d])));
        model->log_constants[k] = s;
    }
}

float gmm_component_log_likelihood(const gmm_model* model, const float* x, std::int32_t k) {
    // x must hold at least num_dims floats; -999 flags a bad index here and a NaN result below.
    if (!model || k < 0 || k >= model->num_components) return -999.0f;
    const std::int64_t d_count = model->num_dims;
    const float* mean = model->means + k * d_count;
    const float* variance = model->variances + k * d_count;
    float q = 0.0f;
    for (std::int64_t d = 0; d < d_count; ++d) {
        const float diff = x[d] - mean[d];
        const float square = diff * diff;
        q = q + square / variance[d];
    }
    // Returns 0.5·(constant − Σ diff²/variance); with one dim, variance 1/(2π), constant 0 and x
    // one above the mean, q = 2π and the result is −π.
    const auto r = static_cast<float>(0.5 * static_cast<double>(model->log_constants[k]) -
                                      0.5 * static_cast<double>(q));
    return std::isnan(r) ? -999.0f : r;
}
