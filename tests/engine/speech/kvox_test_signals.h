// Synthetic test signals, the row tables the analysis stages fill and owners
// of analysis objects, shared by the speech analysis tests.
#pragma once

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace kvox_test {

struct options_deleter {
    void operator()(kvox_conf_options* o) const { kvox_conf_options_free(o); }
};
using options_ptr = std::unique_ptr<kvox_conf_options, options_deleter>;

struct set_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};
using set_ptr = std::unique_ptr<kvox_frameset, set_deleter>;

constexpr double k_2pi = 6.283185307179586;

// x folded into [-pi, pi].
inline double wrap(double x) {
    return x - k_2pi * std::round(x / k_2pi);
}

// sum_k amps[k] cos(2 pi (k + 1) f0 j / fs + phases[k]) for j = 0 .. n - 1.
inline std::vector<float> harmonic_sum(int n, double f0, double fs, const std::vector<double>& amps,
                                       const std::vector<double>& phases) {
    std::vector<float> x(n, 0.0f);
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (size_t k = 0; k < amps.size(); ++k)
            s += amps[k] * std::cos(k_2pi * static_cast<double>(k + 1) * f0 * j / fs + phases[k]);
        x[j] = static_cast<float>(s);
    }
    return x;
}

// A table of nrow rows of ncol floats with the row pointers the stages take.
struct table {
    std::vector<std::vector<float>> rows;
    std::vector<float*> ptr;
    table(int nrow, int ncol, float fill = 0.0f)
        : rows(static_cast<size_t>(nrow), std::vector<float>(static_cast<size_t>(ncol), fill)) {
        for (auto& r : rows) ptr.push_back(r.data());
    }
    float* const* out() { return ptr.data(); }
    const float* const* in() const { return const_cast<const float* const*>(ptr.data()); }
};

} // namespace kvox_test
