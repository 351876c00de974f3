/*
 * Learns one fixed correction from pairs of source and target frames and replays it. accumulate
 * sums per-pair differences: psd differences for every pair, and vtmagn, rd and f0 only for voiced
 * pairs. finish turns those sums into means, then optionally smooths and shrinks them. transform
 * then returns the stored deltas whatever features it is given. load_blob and save_blob share one
 * flat float record: vtmagn size, psd size, source_f0, target_f0, rd_delta, then the vtmagn deltas
 * and the psd deltas.
 */
#include "models/simple_transformer.h"

#include <algorithm>

#include "frame_pair.h"
#include "models/blob.h"
#include "models/smooth_vector.h"

namespace tovek {

const float* simple_transformer::load_blob(const float* begin, const float* end) {
    const std::int64_t remaining = nn::blob_remaining(begin, end);
    // With fewer than five header words nothing is read and begin is returned, so a caller can
    // tell that no progress was made.
    if (remaining < 5) return begin;
    const std::int32_t vtmagn = nn::blob_count(begin[0]);
    const std::int32_t psd = nn::blob_count(begin[1]);
    const float* at = begin + 5;
    // Negative sizes, or a total above nn::max_blob_elements, consume the five header words but
    // change no field.
    if (vtmagn < 0 || psd < 0 ||
        static_cast<std::int64_t>(vtmagn) + psd + 3 > nn::max_blob_elements)
        return at;
    vtmagn_size = vtmagn;
    psd_size = psd;
    source_f0 = begin[2];
    target_f0 = begin[3];
    rd_delta = begin[4];
    // The vectors are sized and zeroed before the bounds checks. A truncated blob therefore leaves
    // full-length vectors with zeros where data was missing, and the returned pointer stops where
    // the data ran out.
    vtmagn_delta.assign(static_cast<std::size_t>(vtmagn), 0.0f);
    psd_delta.assign(static_cast<std::size_t>(psd), 0.0f);
    if (vtmagn > end - at) return at;
    std::copy(at, at + vtmagn, vtmagn_delta.begin());
    at += vtmagn;
    if (psd > end - at) return at;
    std::copy(at, at + psd, psd_delta.begin());
    return at + psd;
}

std::vector<float> simple_transformer::save_blob() const {
    std::vector<float> out;
    // The layout mirrors load_blob, so 3 vtmagn and 2 psd deltas give 10 floats.
    out.reserve(5 + vtmagn_delta.size() + psd_delta.size());
    out.push_back(static_cast<float>(vtmagn_delta.size()));
    out.push_back(static_cast<float>(psd_delta.size()));
    out.push_back(source_f0);
    out.push_back(target_f0);
    out.push_back(rd_delta);
    out.insert(out.end(), vtmagn_delta.begin(), vtmagn_delta.end());
    out.insert(out.end(), psd_delta.begin(), psd_delta.end());
    return out;
}

std::unique_ptr<transformer_base> simple_transformer::clone() const {
    return std::unique_ptr<transformer_base>(new simple_transformer(*this));
}

vector_pair simple_transformer::transform(std::vector<float> features) {
    // The input is ignored; the result is the stored deltas, with rd_delta as the scalar.
    features.clear();
    vector_pair out;
    out.first = vtmagn_delta;
    out.second = psd_delta;
    out.scalar = rd_delta;
    return out;
}

void simple_transformer::accumulate(const vocstruct::kvox_frame& source,
                                    const vocstruct::kvox_frame& target) {
    const detail::pair_values v = detail::read_pair(source, target);
    pair_count += 1.0f;
    detail::add_differences(psd_delta, v.psd_source, v.psd_target);
    // Unvoiced pairs count only toward pair_count and psd.
    if (!v.voiced) return;
    voiced_count += 1.0f;
    detail::add_differences(vtmagn_delta, v.vt_source, v.vt_target);
    rd_delta += v.rd_difference;
    detail::add_f0(*this, source, target);
}

void simple_transformer::finish(float smoothing, float decay) {
    if (voiced_count > 0) {
        detail::divide(vtmagn_delta, voiced_count);
        rd_delta /= voiced_count;
        // The set orders and blends transformers by target_f0: a frequency,
        // not a sum, belongs there.
        source_f0 /= voiced_count;
        target_f0 /= voiced_count;
    }
    // Each delta is divided by its own count: with 4 pairs of which 1 is voiced, psd is divided by
    // 4 and vtmagn and rd by 1.
    if (pair_count > 0) detail::divide(psd_delta, pair_count);
    voiced_count = 0;
    pair_count = 0;
    if (smoothing > 0) {
        // Each width is taken before its vector moves into the call.
        const float vtmagn_width = static_cast<float>(vtmagn_delta.size()) * (0.5f * smoothing);
        vtmagn_delta = smooth_vector(std::move(vtmagn_delta), vtmagn_width);
        const float psd_width = static_cast<float>(psd_delta.size()) * (0.5f * smoothing);
        psd_delta = smooth_vector(std::move(psd_delta), psd_width);
    }
    if (decay > 0) {
        // A decay of 0.25 keeps 75% of each delta, with the product taken in double; source_f0 and
        // target_f0 are not scaled.
        const double keep = 1.0 - static_cast<double>(decay);
        detail::scale_in_double(vtmagn_delta, keep);
        detail::scale_in_double(psd_delta, keep);
        rd_delta = static_cast<float>(static_cast<double>(rd_delta) * keep);
    }
}

} // namespace tovek
