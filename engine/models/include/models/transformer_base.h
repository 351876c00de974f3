// The neutral frame transformer, base of the transformer family: its deltas
// are zero. Transformers are owned through base pointers and cloned for each
// engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "models/vector_pair.h"

namespace tovek {

class transformer_base {
public:
    float source_f0 = 0.0f;
    float target_f0 = 0.0f; // the set orders and blends transformers by it
    std::int32_t vtmagn_size = 0;
    std::int32_t psd_size = 0;

    transformer_base() = default;
    virtual ~transformer_base();

    // A new transformer of the same class.
    virtual std::unique_ptr<transformer_base> clone() const;

    // Zeros of the two sizes and 0; the features are not looked at.
    virtual vector_pair transform(std::vector<float> features);

protected:
    transformer_base(const transformer_base&) = default;
    transformer_base& operator=(const transformer_base&) = default;
};

} // namespace tovek
