// What the transformers' training reads of one pair of time-aligned frames,
// and the small vector steps of their sums and means.
#pragma once

#include "models/transformer_base.h"
#include "series/vocstruct.h"
#include "speech/vocoder_frontend.h"

#include <algorithm>
#include <vector>

namespace tovek::detail {

struct pair_values {
    std::vector<float> psd_source, psd_target, vt_source, vt_target;
    bool voiced;
    float rd_difference;
};

inline pair_values read_pair(const vocstruct::kvox_frame& source,
                             const vocstruct::kvox_frame& target) {
    pair_values v;
    // A frame without a noise model gives no levels, so no PSD difference.
    v.psd_source = source.get_noise_psd();
    v.psd_target = target.get_noise_psd();
    v.vt_source = source.get_vtmagn();
    v.vt_target = target.get_vtmagn();
    v.voiced = !v.vt_source.empty() && !v.vt_target.empty();
    v.rd_difference = vocoder::warp_rd(target.get_rd()) - vocoder::warp_rd(source.get_rd());
    return v;
}

// delta[j] += (t[j] - s[j]) * weight over the shortest of the three.
inline void add_differences(std::vector<float>& delta, const std::vector<float>& s,
                            const std::vector<float>& t, float weight) {
    const size_t n = std::min({delta.size(), s.size(), t.size()});
    for (size_t j = 0; j < n; ++j) delta[j] += (t[j] - s[j]) * weight;
}

inline void add_differences(std::vector<float>& delta, const std::vector<float>& s,
                            const std::vector<float>& t) {
    const size_t n = std::min({delta.size(), s.size(), t.size()});
    for (size_t j = 0; j < n; ++j) delta[j] += t[j] - s[j];
}

inline void add_f0(transformer_base& t, const vocstruct::kvox_frame& source,
                   const vocstruct::kvox_frame& target) {
    t.source_f0 =
        static_cast<float>(static_cast<double>(t.source_f0) + static_cast<double>(source.get_f0()));
    t.target_f0 =
        static_cast<float>(static_cast<double>(t.target_f0) + static_cast<double>(target.get_f0()));
}

inline void divide(std::vector<float>& v, float by) {
    for (float& x : v) x /= by;
}

inline void scale_in_double(std::vector<float>& v, double factor) {
    for (float& x : v) x = static_cast<float>(static_cast<double>(x) * factor);
}

} // namespace tovek::detail
