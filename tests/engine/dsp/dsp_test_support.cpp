/*
 * Implements the double-precision references and data helpers declared in dsp_test_support.h.
 * These are a direct or recursive DFT, the relative RMS error of interleaved floats against it, a
 * seeded pseudo-random generator, and conversion of interleaved pairs to complex values.
 */
#include "dsp_test_support.h"

#include <cmath>
#include <numbers>

namespace {

// Textbook recursive radix-2 transform in double precision.
void fft_double(std::vector<std::complex<double>>& x, int sign) {
    const size_t n = x.size();
    // The recursion splits even and odd samples, so results are only correct for power-of-two
    // lengths.
    if (n <= 1) return;
    std::vector<std::complex<double>> even(n / 2), odd(n / 2);
    for (size_t i = 0; i < n / 2; ++i) {
        even[i] = x[2 * i];
        odd[i] = x[2 * i + 1];
    }
    fft_double(even, sign);
    fft_double(odd, sign);
    // Butterfly: the twiddle e^(sign 2 pi i k/n) times odd[k] is added for bin k and subtracted
    // for bin k + n/2.
    for (size_t k = 0; k < n / 2; ++k) {
        const double angle =
            sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        const std::complex<double> t = std::polar(1.0, angle) * odd[k];
        x[k] = even[k] + t;
        x[k + n / 2] = even[k] - t;
    }
}

} // namespace

std::vector<std::complex<double>> reference_dft(const std::vector<std::complex<double>>& x,
                                                int sign) {
    const size_t n = x.size();
    // Sizes above 64 go through the recursive transform, and smaller ones use the direct O(n^2)
    // sum.
    if (n > 64) {
        std::vector<std::complex<double>> y = x;
        fft_double(y, sign);
        return y;
    }
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing j·k modulo n keeps the angle within one turn before it reaches the sine and
            // cosine.
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) /
                                 static_cast<double>(n);
            sum += x[j] * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

double relative_rms(const float* data, const std::vector<std::complex<double>>& ref) {
    double err = 0.0, norm = 0.0;
    for (size_t k = 0; k < ref.size(); ++k) {
        const std::complex<double> got(data[2 * k], data[2 * k + 1]);
        err += std::norm(got - ref[k]);
        norm += std::norm(ref[k]);
    }
    // When the reference is all zeros, the absolute RMS is returned so no division by zero
    // happens.
    return norm > 0.0 ? std::sqrt(err / norm) : std::sqrt(err);
}

std::vector<float> random_interleaved(int count, uint32_t seed) {
    std::vector<float> v(static_cast<size_t>(count));
    // The seed is mixed by one multiply-add, then each step advances a 32-bit linear congruential
    // state. The top 24 bits, offset by 2^23, map to [-1, 1) in steps of 2^-23.
    uint32_t s = seed * 2654435761u + 12345u;
    for (float& f : v) {
        s = s * 1664525u + 1013904223u;
        f = static_cast<float>(static_cast<int32_t>(s >> 8) - (1 << 23)) /
            static_cast<float>(1 << 23);
    }
    return v;
}

std::vector<std::complex<double>> to_complex(const float* data, int count) {
    // An odd count leaves the last float unread.
    std::vector<std::complex<double>> x(static_cast<size_t>(count / 2));
    for (int k = 0; k < count / 2; ++k) x[k] = {data[2 * k], data[2 * k + 1]};
    return x;
}
