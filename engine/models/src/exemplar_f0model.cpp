#include "models/exemplar_f0model.h"

#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tovek {

float exemplar_f0model::window_mean(int32_t index, int32_t before, int32_t after) const {
    constexpr float not_a_mean = std::numeric_limits<float>::quiet_NaN();
    if (curves == nullptr || anchors == nullptr || anchors->value == nullptr) return not_a_mean;
    if (index < 0 || static_cast<size_t>(index) >= curves->children.size() ||
        index >= anchors->value->size())
        return not_a_mean;
    auto* curve = dynamic_cast<const dnni::comp_matrix*>(curves->children[index].get());
    if (curve == nullptr || curve->value == nullptr) return not_a_mean;
    const dnni::matrix& m = *curve->value;

    const int32_t rows = m.rows();
    const int32_t a = dsp_trunc_i32(anchors->value->get(index));
    if (a < 0 || a > rows) return not_a_mean;
    const int32_t nb = std::min(before, a);
    const int32_t na = static_cast<int32_t>(std::min<int64_t>(after, int64_t{rows} - a));
    float sum = 0.0f;
    if (nb > 0)
        for (int32_t r = a - nb; r < a; ++r) sum += m.get(r, 1);
    if (na > 0)
        for (int32_t r = a; r < a + na; ++r) sum += m.get(r, 1);
    // Formed in 64 bits: both counts may be far below zero.
    return sum / static_cast<float>(int64_t{nb} + na);
}

std::vector<exemplar_candidate>
exemplar_f0model::rank_candidates(const std::vector<float>& distances, int32_t k) {
    const auto n = static_cast<int32_t>(distances.size());
    const int32_t count = std::clamp(k, 0, n);
    std::vector<int32_t> order(distances.size());
    std::iota(order.begin(), order.end(), 0);
    // NaN ranks after every number, so the rule stays a strict weak order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const float da = distances[static_cast<size_t>(a)];
        const float db = distances[static_cast<size_t>(b)];
        if (std::isnan(db)) return !std::isnan(da);
        return da < db;
    });
    std::vector<exemplar_candidate> out;
    out.reserve(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) {
        const int32_t i = order[static_cast<size_t>(j)];
        out.push_back({i, distances[static_cast<size_t>(i)]});
    }
    return out;
}

} // namespace tovek
