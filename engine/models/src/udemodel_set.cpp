/*
 * Combines several models that read the same input window into one model whose output is the
 * models' outputs laid end to end. feature_size gives the total output length. mean_score uses
 * each model's feature_size to cut two such combined vectors back into per-model slices, in model
 * order, and averages the scores. Null entries are skipped, and copying clones every model.
 */
#include "models/udemodel_set.h"

#include <algorithm>
#include <limits>

namespace tovek::nn {

udemodel_set::udemodel_set(const udemodel_set& o) {
    models.reserve(o.models.size());
    for (const auto& m : o.models) models.push_back(m ? m->clone() : nullptr);
}

int32_t udemodel_set::window_length() const {
    // Only the first model sets the window length, and an empty set or a null first model gives 0.
    return models.empty() || !models.front() ? 0 : models.front()->window_length();
}

int32_t udemodel_set::feature_size() const {
    int32_t sum = 0;
    for (const auto& m : models)
        if (m) sum += m->feature_size();
    return sum;
}

std::vector<float> udemodel_set::evaluate_all(std::vector<int32_t> window) const {
    std::vector<float> out;
    for (const auto& m : models) {
        if (!m) continue;
        const std::vector<float> part = m->evaluate(window);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

double udemodel_set::mean_score(std::vector<float> a, std::vector<float> b) const {
    // A null model takes no slice and adds no score, but it still counts in the divisor below.
    if (models.empty()) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    size_t offset = 0;
    // A slice reaches only as far as each vector does; the rest counts as 0.
    auto slice = [&](const std::vector<float>& v, size_t w) {
        // Clamping to each vector's size keeps a short vector from being read past its end. For
        // example, with widths 3 and 2 and a vector of 4 entries, the second model gets only entry
        // 3.
        const size_t from = std::min(offset, v.size());
        const size_t to = std::min(offset + w, v.size());
        return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                  v.begin() + static_cast<std::ptrdiff_t>(to));
    };
    for (const auto& m : models) {
        if (!m) continue;
        // A negative feature size counts as width 0.
        const auto w = static_cast<size_t>(std::max(m->feature_size(), 0));
        sum += static_cast<double>(m->score(slice(a, w), slice(b, w)));
        offset += w;
    }
    return sum / static_cast<double>(models.size());
}

} // namespace tovek::nn
