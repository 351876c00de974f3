// Reproducible test signals for the signal-processing benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// n values in [-1, 1) from a linear congruential generator started at seed.
inline std::vector<float> random_signal(int n, std::uint32_t seed) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::uint32_t s = seed;
    for (float& f : v) {
        s = s * 1664525u + 1013904223u;
        f = static_cast<float>(static_cast<std::int32_t>(s >> 8) - (1 << 23)) /
            static_cast<float>(1 << 23);
    }
    return v;
}
