#include "models/simple_transformer.h"

#include <algorithm>

#include "models/blob.h"

namespace tovek {

const float* simple_transformer::load_blob(const float* begin, const float* end) {
    const std::int64_t remaining = nn::blob_remaining(begin, end);
    if (remaining < 5) return begin;
    const std::int32_t vtmagn = nn::blob_count(begin[0]);
    const std::int32_t psd = nn::blob_count(begin[1]);
    const float* at = begin + 5;
    if (vtmagn < 0 || psd < 0 ||
        static_cast<std::int64_t>(vtmagn) + psd + 3 > nn::max_blob_elements)
        return at;
    vtmagn_size = vtmagn;
    psd_size = psd;
    source_f0 = begin[2];
    target_f0 = begin[3];
    rd_delta = begin[4];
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
    features.clear();
    vector_pair out;
    out.first = vtmagn_delta;
    out.second = psd_delta;
    out.scalar = rd_delta;
    return out;
}

} // namespace tovek
