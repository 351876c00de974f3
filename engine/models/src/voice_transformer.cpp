/*
 * Learns, for each component of a Gaussian mixture, the mean changes of vtmagn, psd and Rd between
 * source and target frames, and applies them weighted by the mixture posterior. Training builds
 * the transformer from a trained mixture, calls accumulate once per frame pair, and then calls
 * finish to turn the weighted sums into means. save_blob writes the mixture, a four-float header,
 * then the rd, vtmagn and psd deltas in that order, and load_blob reads them back in the same
 * order.
 */
#include "models/voice_transformer.h"

#include <algorithm>

#include "frame_pair.h"
#include "models/blob.h"
#include <stdexcept>

namespace tovek {

const float* voice_transformer::load_blob(const float* begin, const float* end) {
    const float* at = mixture.load_blob(begin, end);
    // If the four header values are missing, the position just after the mixture is returned and
    // the previous state is kept.
    if (nn::blob_remaining(at, end) < 4) return at;
    const std::int32_t vtmagn = nn::blob_count(at[0]);
    const std::int32_t psd = nn::blob_count(at[1]);
    const float f0_source = at[2];
    const float f0_target = at[3];
    at += 4;
    // Sizes are checked before anything is allocated. For example, 8 components with vtmagn 1025
    // and psd 128 need 8 × (1025 + 128 + 3) = 9248 elements, which must not exceed
    // max_blob_elements. On rejection the header is consumed but no state changes.
    const std::int64_t k_count = mixture.num_components();
    if (vtmagn < 0 || psd < 0 ||
        k_count * (static_cast<std::int64_t>(vtmagn) + psd + 3) > nn::max_blob_elements)
        return at;
    vtmagn_size = vtmagn;
    psd_size = psd;
    source_f0 = f0_source;
    target_f0 = f0_target;

    const auto k = static_cast<std::size_t>(k_count);
    // Every delta array is resized and zeroed before reading, so data that stops early leaves the
    // unread deltas at 0.
    vtmagn_deltas.assign(k, std::vector<float>(static_cast<std::size_t>(vtmagn), 0.0f));
    psd_deltas.assign(k, std::vector<float>(static_cast<std::size_t>(psd), 0.0f));
    rd_deltas.assign(k, 0.0f);
    pair_weights.assign(k, 0.0f);
    voiced_weights.assign(k, 0.0f);

    if (k_count > end - at) return at;
    std::copy(at, at + k_count, rd_deltas.begin());
    at += k_count;
    for (std::vector<float>& entry : vtmagn_deltas) {
        if (vtmagn > end - at) return at;
        std::copy(at, at + vtmagn, entry.begin());
        at += vtmagn;
    }
    for (std::vector<float>& entry : psd_deltas) {
        if (psd > end - at) return at;
        std::copy(at, at + psd, entry.begin());
        at += psd;
    }
    return at;
}

std::vector<float> voice_transformer::save_blob() const {
    std::vector<float> out = mixture.to_blob();
    // The stored vector length takes precedence over the size field, which keeps the header
    // matched to the data written after it.
    out.push_back(vtmagn_deltas.empty() ? static_cast<float>(vtmagn_size)
                                        : static_cast<float>(vtmagn_deltas.front().size()));
    out.push_back(psd_deltas.empty() ? static_cast<float>(psd_size)
                                     : static_cast<float>(psd_deltas.front().size()));
    out.push_back(source_f0);
    out.push_back(target_f0);
    out.insert(out.end(), rd_deltas.begin(), rd_deltas.end());
    for (const std::vector<float>& entry : vtmagn_deltas)
        out.insert(out.end(), entry.begin(), entry.end());
    for (const std::vector<float>& entry : psd_deltas)
        out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

// The accumulation state (weights and voiced_pairs) is copied as well, so a copy taken
// mid-training can be finished on its own.
std::unique_ptr<transformer_base> voice_transformer::clone() const {
    auto copy = std::make_unique<voice_transformer>();
    copy->source_f0 = source_f0;
    copy->target_f0 = target_f0;
    copy->vtmagn_size = vtmagn_size;
    copy->psd_size = psd_size;
    copy->vtmagn_deltas = vtmagn_deltas;
    copy->psd_deltas = psd_deltas;
    copy->rd_deltas = rd_deltas;
    copy->voiced_weights = voiced_weights;
    copy->pair_weights = pair_weights;
    copy->voiced_pairs = voiced_pairs;
    copy->likelihood_scale = likelihood_scale;
    copy->mixture = mixture;
    return copy;
}

namespace {

// Only the shorter length is updated; any extra delta entries are ignored.
void add_weighted(std::vector<float>& into, float weight, const std::vector<float>& deltas) {
    const std::size_t n = std::min(into.size(), deltas.size());
    for (std::size_t j = 0; j < n; ++j) into[j] = into[j] + weight * deltas[j];
}

} // namespace

vector_pair voice_transformer::transform(std::vector<float> features) {
    vector_pair out;
    // The outputs are sized before the input check, so features shorter than the mixture dimension
    // give zero vectors of the configured sizes.
    out.first.assign(static_cast<std::size_t>(vtmagn_size > 0 ? vtmagn_size : 0), 0.0f);
    out.second.assign(static_cast<std::size_t>(psd_size > 0 ? psd_size : 0), 0.0f);
    if (static_cast<std::int64_t>(features.size()) < mixture.num_dims()) return out;

    mixture.prepare();
    // The likelihood is scaled per feature. For example, a likelihood_scale of 1 with 40 features
    // passes 0.025 to posterior.
    const float scale = likelihood_scale / static_cast<float>(features.size());
    const std::vector<float> p = mixture.posterior(features, static_cast<double>(scale));
    const std::size_t present =
        std::min({p.size(), vtmagn_deltas.size(), psd_deltas.size(), rd_deltas.size()});
    for (std::size_t i = 0; i < present; ++i) {
        // Components with a posterior below 0.001 are left out of the sum.
        if (static_cast<double>(p[i]) < 0.001) continue;
        add_weighted(out.second, p[i], psd_deltas[i]);
        add_weighted(out.first, p[i], vtmagn_deltas[i]);
        out.scalar = out.scalar + p[i] * rd_deltas[i];
    }
    return out;
}

voice_transformer::voice_transformer(gmm trained, std::int32_t vtmagn, std::int32_t psd) {
    if (vtmagn < 0 || psd < 0)
        throw std::invalid_argument("voice_transformer: negative delta sizes");
    mixture = trained;
    vtmagn_size = vtmagn;
    psd_size = psd;
    // A negative component count gives empty tables.
    const auto k_count = static_cast<size_t>(std::max(mixture.num_components(), 0));
    vtmagn_deltas.assign(k_count, std::vector<float>(static_cast<size_t>(vtmagn), 0.0f));
    psd_deltas.assign(k_count, std::vector<float>(static_cast<size_t>(psd), 0.0f));
    rd_deltas.assign(k_count, 0.0f);
    pair_weights.assign(k_count, 0.0f);
    voiced_weights.assign(k_count, 0.0f);
    mixture.prepare();
}

void voice_transformer::accumulate(std::vector<float> features, const vocstruct::kvox_frame& source,
                                   const vocstruct::kvox_frame& target) {
    const std::int32_t d = mixture.num_dims();
    // Short feature vectors are ignored completely: they add no weight and are not counted as
    // voiced pairs.
    if (static_cast<std::int64_t>(features.size()) < d) return;
    const detail::pair_values v = detail::read_pair(source, target);
    mixture.prepare();
    // A mixture over no dimension has no likelihood to scale.
    const double scale = d > 0 ? 1.0 / static_cast<double>(d) : 1.0;
    const std::vector<float> p = mixture.posterior(std::move(features), scale);
    const size_t k_count = std::min({p.size(), pair_weights.size(), voiced_weights.size(),
                                     psd_deltas.size(), vtmagn_deltas.size(), rd_deltas.size()});
    for (size_t k = 0; k < k_count; ++k) {
        const float pk = p[k];
        // Psd deltas accumulate over every pair, but vtmagn and Rd deltas only over voiced pairs.
        // Each has its own weight, so finish divides each by the matching total.
        pair_weights[k] += pk;
        detail::add_differences(psd_deltas[k], v.psd_source, v.psd_target, pk);
        if (v.voiced) {
            voiced_weights[k] += pk;
            detail::add_differences(vtmagn_deltas[k], v.vt_source, v.vt_target, pk);
            rd_deltas[k] += v.rd_difference * pk;
        }
    }
    if (v.voiced) {
        // finish divides source_f0 and target_f0 by voiced_pairs, so until then they hold sums.
        detail::add_f0(*this, source, target);
        ++voiced_pairs;
    }
}

std::int32_t voice_transformer::finish() {
    const size_t k_count = std::min({pair_weights.size(), voiced_weights.size(), psd_deltas.size(),
                                     vtmagn_deltas.size(), rd_deltas.size()});
    for (size_t k = 0; k < k_count; ++k) {
        // A component that received no weight keeps its zero sums and is not divided. For example,
        // a psd sum of 5 with a pair weight of 2.5 becomes 2.
        if (pair_weights[k] > 0) detail::divide(psd_deltas[k], pair_weights[k]);
        if (voiced_weights[k] > 0) {
            detail::divide(vtmagn_deltas[k], voiced_weights[k]);
            rd_deltas[k] /= voiced_weights[k];
        }
        // The weights and voiced_pairs are reset, so calling finish again without new accumulation
        // divides nothing.
        pair_weights[k] = 0;
        voiced_weights[k] = 0;
    }
    if (voiced_pairs > 0) {
        source_f0 /= static_cast<float>(voiced_pairs);
        target_f0 /= static_cast<float>(voiced_pairs);
    }
    // Returns the number of voiced pairs accumulated since the previous finish.
    const std::int32_t counted = voiced_pairs;
    voiced_pairs = 0;
    return counted;
}

} // namespace tovek
