// A two-layer network over one frame's noise levels that gives one random
// deviation in dB per band: normalised levels predict a latent Gaussian
// vector and per-band scales, the drawn vector goes through an orthonormal
// inverse DCT, and the result is scaled back to dB and clamped.
//
// render draws n values from the calling thread's dsp_rand (two per pair,
// the radius first), so any other use of dsp_rand on that thread shifts
// every later deviation. render only reads the network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/voice_config.h"
#include "models/dense_block.h"

namespace tovek::nn {

// About e^(v/2), built from the bit pattern of a float; finite for every
// finite v.
float half_exp(float v);

// An approximately normal pair (Box-Muller with approximate logarithm, sine
// and cosine) from two generator values, the radius value a first. The
// two-argument form draws them.
void draw_normal_pair(std::int32_t a, std::int32_t b, float& first, float& second);
void draw_normal_pair(float& first, float& second);

class render_network {
public:
    float upper_limit = 24.0f;
    float lower_limit = 24.0f; // not -24: limits are meant to be set after a load
    std::vector<float> norm_min;
    std::vector<float> norm_max;
    std::vector<float> offsets;
    std::vector<std::unique_ptr<dense_block>> layers; // hidden, output

    render_network();
    // Copies the arrays and layers; the copy's limits are 24 and 24.
    render_network(const render_network& source);
    render_network& operator=(const render_network&) = delete;
    ~render_network();

    // Loads folder + "/" + file (file alone when folder is empty) and sets
    // the entry's limits on success; on failure the limits stay.
    bool load_file(voice_config::network_entry entry, std::string folder);
    bool load_path(std::string path);

    // Reads [n, n minima, n maxima, n offsets, hidden block, output block].
    // False unless n is a power of two in 2..65536, the blocks end exactly at
    // the blob's end, the hidden block takes n values and the output block
    // takes the hidden block's rows and yields at least 3n values. A blob
    // too short for its arrays changes nothing.
    bool load_blob(std::vector<float> blob);

    // upper when above 0, else 0; lower when below 0, else 0 (NaN gives 0).
    void set_limits(float upper, float lower);

    // One deviation per band. Fewer than n levels give n zeros and draw
    // nothing; levels after the first n are not read.
    std::vector<float> render(std::vector<float> levels) const;
};

} // namespace tovek::nn
