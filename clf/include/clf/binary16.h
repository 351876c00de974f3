// Encoding into IEEE 754 binary16, the number format of the tokenizer model
// file (the library itself only decodes it, in float_resource).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace clf {

struct binary16 {
    // A value that binary16 cannot hold: NaN, or a magnitude above 65504.
    class range_error : public std::domain_error {
    public:
        using std::domain_error::domain_error;
    };

    // Rounds to the nearest half, ties to even; tiny values become (signed)
    // zero. Throws range_error for values that do not fit.
    static std::uint16_t encode(float value);

    // The values as little-endian binary16 words, two bytes each, no header.
    // Throws range_error, naming the position, before anything is returned.
    static std::string encode_all(const std::vector<float>& values);
};

} // namespace clf
