// Helpers for the signal-processing tests: bit-exact float comparison,
// guarded buffers and double-precision reference transforms.
#pragma once

#include <bit>
#include <complex>
#include <cstdint>
#include <vector>

inline uint32_t float_bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// A float buffer with canary zones before and after the usable range.
class guarded_buffer {
public:
    static constexpr int guard = 64;
    static constexpr float canary = -7.25e11f;

    explicit guarded_buffer(int n) : n_(n), storage_(static_cast<size_t>(n + 2 * guard), canary) {}
    float* data() { return storage_.data() + guard; }
    int size() const { return n_; }
    bool guards_intact() const {
        for (int i = 0; i < guard; ++i)
            if (float_bits(storage_[i]) != float_bits(canary) ||
                float_bits(storage_[guard + n_ + i]) != float_bits(canary))
                return false;
        return true;
    }

private:
    int n_;
    std::vector<float> storage_;
};

// X[k] = sum x[j] e^(sign 2 pi i jk/N), in double precision.
std::vector<std::complex<double>> reference_dft(const std::vector<std::complex<double>>& x,
                                                int sign);

// Relative RMS difference of interleaved float data against a reference.
double relative_rms(const float* data, const std::vector<std::complex<double>>& ref);

// Interleaved pseudo-random data in [-1, 1), reproducible per seed.
std::vector<float> random_interleaved(int count, uint32_t seed);
std::vector<std::complex<double>> to_complex(const float* data, int count);
