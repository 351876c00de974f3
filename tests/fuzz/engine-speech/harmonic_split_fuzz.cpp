// Feeds the pitch-synchronous split arbitrary frame tables: any positions
// (sorted or not) and raw f0 bit patterns (NaN, infinities, negatives, values
// above 2). Every input must finish without touching storage outside the arrays.
//
// Layout: u16 sample count (at most 16384), u8 frame count (at most 64), then
// per frame an i32 position and an f32 f0, then the samples as f32 (missing
// bytes read as zeros).
#include "speech/kvox_harmonic_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <typename T> T next() {
        T v{};
        uint8_t raw[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && at < size; ++i)
            raw[i] = data[at++];
        std::memcpy(&v, raw, sizeof(T));
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    const int32_t nsample = in.next<uint16_t>() % 16385;
    const int32_t nfrm = in.next<uint8_t>() % 65;
    std::vector<int32_t> positions(static_cast<size_t>(nfrm));
    std::vector<float> f0(static_cast<size_t>(nfrm));
    for (int32_t i = 0; i < nfrm; ++i) {
        positions[i] = in.next<int32_t>();
        f0[i] = in.next<float>();
    }
    std::vector<float> signal(static_cast<size_t>(nsample));
    for (auto& s : signal)
        s = in.next<float>();
    std::vector<float> noise(static_cast<size_t>(nsample)), harm(static_cast<size_t>(nsample));
    kvox_harmonic_noise_split(signal.data(), nsample, positions.data(), f0.data(), nfrm,
                              noise.data(), harm.data());
    return 0;
}
