/*
 * Neutral transformer: transform discards the features and returns zero vectors of vtmagn_size and
 * psd_size, with a negative size giving an empty vector.
 */
#include "models/transformer_base.h"

namespace tovek {

transformer_base::~transformer_base() = default;

std::unique_ptr<transformer_base> transformer_base::clone() const {
    return std::unique_ptr<transformer_base>(new transformer_base(*this));
}

vector_pair transformer_base::transform(std::vector<float> features) {
    features.clear();
    vector_pair out;
    out.first.assign(static_cast<std::size_t>(vtmagn_size > 0 ? vtmagn_size : 0), 0.0f);
    out.second.assign(static_cast<std::size_t>(psd_size > 0 ? psd_size : 0), 0.0f);
    return out;
}

} // namespace tovek
