// A frame transformer whose deltas depend on the frame: the posteriors of a
// Gaussian mixture over the features weigh per-component deltas.
//
// transform fills the mixture's log constants on first use, so one voice
// transformer serves one thread at a time; every engine works on its own
// clones.
#pragma once

#include <cstdint>
#include <vector>

#include "models/gmm.h"
#include "models/transformer_base.h"
#include "series/vocstruct.h"

namespace tovek {

class voice_transformer : public transformer_base {
public:
    std::vector<std::vector<float>> vtmagn_deltas; // K entries of vtmagn_size
    std::vector<std::vector<float>> psd_deltas;    // K entries of psd_size
    std::vector<float> rd_deltas;                  // K
    std::vector<float> voiced_weights;             // K, training sums
    std::vector<float> pair_weights;               // K, training sums
    std::int32_t voiced_pairs = 0;
    float likelihood_scale = 1.0f; // factor on the log-likelihoods, set by the loader
    gmm mixture{1, 0};

    voice_transformer() = default;
    // Zero sums of the given sizes for each of the mixture's components,
    // the mixture prepared. Negative sizes throw std::invalid_argument.
    voice_transformer(gmm trained, std::int32_t vtmagn_size, std::int32_t psd_size);

    // Reads the mixture block, then [vtmagn_size, psd_size, source_f0,
    // target_f0, K Rd deltas, K x vtmagn_size deltas, K x psd_size deltas],
    // stopping at the first part that does not fit and returning the position
    // reached. Once the four base fields are read, every per-component
    // container holds K entries, zero where nothing was read. A negative size,
    // or containers beyond the blob ceiling, stop the record after those four
    // fields with nothing built or changed.
    const float* load_blob(const float* begin, const float* end);

    // The mixture block, the first component's two lengths (the size fields
    // when there is no entry), source_f0, target_f0 and every delta.
    std::vector<float> save_blob() const;

    // Adds one pair, each component's differences weighed by its posterior
    // over the features (log-likelihoods scaled by 1 / D). Features shorter
    // than D add nothing.
    void accumulate(std::vector<float> features, const vocstruct::kvox_frame& source,
                    const vocstruct::kvox_frame& target);
    // Turns every component's sums into means and the f0 sums into means
    // over the voiced pairs; resets the weights and returns the voiced pairs
    // counted before.
    std::int32_t finish();

    std::unique_ptr<transformer_base> clone() const override;

    // Deltas weighed by the posteriors, skipping components below 0.001.
    // Only components present in every container take part; a feature vector
    // shorter than the mixture's dimension gives zero deltas.
    vector_pair transform(std::vector<float> features) override;
};

} // namespace tovek
