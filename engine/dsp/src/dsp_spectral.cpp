/*
 * Spectral analysis and resynthesis built on dsp_cfft over interleaved complex buffers, whose
 * frame sizes must be powers of two. dsp_spectral_envelope smooths a spectrum at the scale of a
 * fundamental, takes its log, lifters the cepstrum and returns the log envelope. dsp_stft cuts
 * windowed frames around given centres and returns magnitude and phase per bin. dsp_istft rebuilds
 * frames from such pairs and overlap-adds them. Scratch is held in std::free-releasing
 * unique_ptrs, and each returned array is released with std::free.
 */
#include "dsp/dsp_spectral.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_fft.h"
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Zero and negative sizes are rejected along with non-powers of two.
bool power_of_two(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

constexpr double k_pi = 3.141592653589793;

// Mean over a window 2w bins wide around each of the m bins of a, from the
// running sum of a padded with u end copies, read at the window edges.
float* smooth_spectrum(const float* a, int m, float w) {
    // Example: m = 5 and w = 2.5 give u = 2 and n = 9, and c holds the running sums of a0, a0, a0,
    // a1, a2, a3, a4, a4, a4.
    const int u = dsp_trunc_i32(w);
    const int n = m + 2 * u;
    const int h = m - 1;
    float_block c(dsp_alloc_array<float>(n));
    c[0] = a[0];
    for (int i = 1; i < n; ++i) {
        const float e = i <= u ? a[0] : (i <= u + h ? a[i - u] : a[h]);
        c[i] = c[i - 1] + e;
    }
    float_block x(dsp_alloc_array<float>(m));
    // The n running sums are spread evenly from -w to m + u and read at k + w and k - w for each
    // bin.
    const float lo = -w;
    const float hi = static_cast<float>(m + u);
    for (int k = 0; k < m; ++k) x[k] = static_cast<float>(k) + w;
    float* s = dsp_interp_uniform(lo, hi, c.get(), n, x.get(), m);
    for (int k = 0; k < m; ++k) x[k] = static_cast<float>(k) - w;
    float_block d;
    // The second read is inside try so the first result is freed if it throws.
    try {
        d.reset(dsp_interp_uniform(lo, hi, c.get(), n, x.get(), m));
    } catch (...) {
        std::free(s);
        throw;
    }
    // The difference of the running sums 2w apart, divided by 2w, is the mean over that window.
    for (int k = 0; k < m; ++k) s[k] = ((s[k] - d[k]) / w) * 0.5f;
    return s;
}

} // namespace

// f0 is a fraction of the sample rate, so p = f0 * fft_size is the fundamental in bins. The steps:
// fill bins below about p/2 by mirroring, smooth over 2p/3 bins, hold bins from harmonic_count - 2
// harmonics up flat, take the natural log, transform to a cepstrum, lifter it, and transform back.
// Returns fft_size floats of log envelope; cepstrum, when given, receives fft_size/2 + 1 values.
// An invalid size gives a zeroed array.
float* dsp_spectral_envelope(const float* spectrum, int fft_size, float f0, int harmonic_count,
                             float* cepstrum) {
    if (!power_of_two(fft_size) || fft_size < 2 || fft_size > (1 << 28))
        return dsp_alloc_array_zeroed<float>(fft_size);
    const int nn = fft_size;
    const int h = nn / 2;
    const int m = h + 1;
    const float fn = static_cast<float>(nn);
    // The fold and the smoothing need 0 < f <= 0.5.
    float f = f0;
    if (!(f > 0.0f)) f = 1.0f / fn;
    if (f > 0.5f) f = 0.5f;

    // One block holds a, c and a 2N-float transform buffer, so a single free covers every early
    // exit.
    float* block = dsp_alloc_array_zeroed<float>(4 * nn);
    float* a = block;          // working spectrum, then log spectrum, then envelope
    float* c = block + nn;     // cepstrum
    float* z = block + 2 * nn; // transform buffer
    try {
        std::memcpy(a, spectrum, static_cast<size_t>(m) * sizeof(float));

        const float p = f * fn;
        const int t = dsp_ceil_i32(p);
        // Example: p = 10.4 gives t = 11, and bins 0 to 4 take the values of bins 11 down to 7.
        for (int k = 0; k < t / 2; ++k) a[k] = a[t - k];

        // Equal to fn * f / 3, that is p / 3 bins, so the smoothing window is 2p/3 bins wide.
        const float w =
            static_cast<float>(static_cast<double>(fn) / (3.0 / static_cast<double>(f)));
        float_block s(smooth_spectrum(a, m, w));

        // Example: p = 10 and harmonic_count = 5 give r = 30, so bins 30 to h all take s[29]. r
        // outside 1..h leaves s unchanged.
        const int r = dsp_floor_i32(p * static_cast<float>(harmonic_count - 2));
        if (r >= 1 && r <= h)
            for (int k = r; k <= h; ++k) s[k] = s[r - 1];

        for (int k = 0; k < m; ++k)
            a[k] =
                0.6931472f * dsp_fast_log2(static_cast<float>(static_cast<double>(s[k]) + 1e-15));
        a[h] = a[h - 1];
        // Mirroring makes the log spectrum real and even, so its transform is real as well.
        for (int k = m; k < nn; ++k) a[k] = a[nn - k];

        for (int k = 0; k < nn; ++k) {
            z[2 * k] = a[k];
            z[2 * k + 1] = 0.0f;
        }
        dsp_cfft(2 * nn, 1, z);
        for (int k = 0; k < nn; ++k) c[k] = z[2 * k] / fn;

        const double two_pi_f = 6.283185307179586 * static_cast<double>(f);
        for (int q = 1; q <= h; ++q) {
            // Each quefrency q is scaled by sin(q f pi) / (q f pi) times 1.18 - 0.18 cos(2 pi q
            // f). Example: f = 0.01 and q = 50 give 0.637 * 1.36, about 0.866.
            const double angle = static_cast<double>(static_cast<float>(q) * f) * k_pi;
            const double l1 = static_cast<double>(dsp_fast_sin(static_cast<float>(angle))) / angle;
            const float g = static_cast<float>(static_cast<double>(q) * two_pi_f);
            const double l2 = 1.18 - 0.18 * static_cast<double>(dsp_fast_cos(g));
            c[q] = static_cast<float>(static_cast<double>(c[q]) * (l1 * l2));
        }
        c[h] = c[h - 1];
        for (int k = m; k < nn; ++k) c[k] = c[nn - k];

        for (int k = 0; k < nn; ++k) {
            z[2 * k] = c[k];
            z[2 * k + 1] = 0.0f;
        }
        dsp_cfft(2 * nn, -1, z);
        // Only real parts are kept, with no further scale since c already carries the 1/N.
        for (int k = 0; k < nn; ++k) a[k] = z[2 * k];
        if (cepstrum != nullptr) std::memcpy(cepstrum, c, static_cast<size_t>(m) * sizeof(float));
    } catch (...) {
        std::free(block);
        throw;
    }
    // Shrinking cannot fail in practice; keep the larger block if it does.
    void* shrunk = std::realloc(block, static_cast<size_t>(nn) * sizeof(float));
    return static_cast<float*>(shrunk != nullptr ? shrunk : block);
}

// For frame i, takes lengths[i] samples centred on centres[i], zero outside x[0..n), windows them,
// optionally after removing their mean, and writes magnitude and phase of bins 0..nfft/2 to
// mags[i] and phases[i] when those are given. Requesting ola_gain or window_sum makes one window
// of lengths[0] shared by all frames and caps every frame at that length. A bad nfft returns with
// nothing written.
void dsp_stft(const float* x, int n, const int* centres, const int* lengths, int nframes, int nfft,
              const char* window, int remove_mean, int level, float* ola_gain, float* window_sum,
              float** mags, float** phases) {
    if (!power_of_two(nfft) || nfft > (1 << 28)) return;
    const int nn = nfft;
    const int bins = nn / 2 + 1;
    float_block work(dsp_alloc_array_zeroed<float>(5 * nn));
    float* buffer = work.get(); // 2N floats, interleaved
    float* z = buffer + 2 * nn;

    float_block shared;
    int shared_length = 0;
    if (ola_gain != nullptr || window_sum != nullptr) {
        shared_length = lengths[0];
        shared.reset(dsp_window(window, shared_length, level));
        if (window_sum != nullptr) {
            float sum = 0.0f;
            for (int i = 0; i < shared_length; ++i) sum += shared[i];
            *window_sum = sum;
        }
        if (ola_gain != nullptr) {
            float gain = 0.0f;
            // The hop comes from the first two centres in 64-bit. Example: a 1024-sample window
            // and hop 256 sum w[0], w[256], w[512] and w[768].
            if (nframes >= 2 && centres[1] - static_cast<int64_t>(centres[0]) > 0) {
                const int64_t hop = centres[1] - static_cast<int64_t>(centres[0]);
                for (int64_t i = 0; i < shared_length; i += hop) gain += shared[i];
            }
            *ola_gain = gain;
        }
    }
    for (int i = 0; i < nframes; ++i) {
        int len = std::min(lengths[i], nn);
        if (shared) len = std::min(len, shared_length);
        // A frame with no samples gets zeros in every bin instead of a transform.
        if (len < 1) {
            for (int k = 0; k < bins; ++k) {
                if (mags != nullptr) mags[i][k] = 0.0f;
                if (phases != nullptr) phases[i][k] = 0.0f;
            }
            continue;
        }
        const int half = len / 2;
        float_block frame(dsp_alloc_array<float>(len));
        // Example: len 5 around centre 10 reads samples 8 to 12, so half = 2 samples precede the
        // centre.
        const int64_t start = static_cast<int64_t>(centres[i]) - half;
        for (int k = 0; k < len; ++k) {
            const int64_t s = start + k;
            frame[k] = (s >= 0 && s < n) ? x[s] : 0.0f;
        }
        float_block own;
        const float* w = shared.get();
        if (!shared) {
            own.reset(dsp_window(window, len, level));
            w = own.get();
        }
        if (remove_mean != 0) {
            float sum = 0.0f;
            for (int k = 0; k < len; ++k) sum += frame[k];
            const float mean = sum / static_cast<float>(len);
            for (int k = 0; k < len; ++k) frame[k] = (frame[k] - mean) * w[k];
        } else {
            for (int k = 0; k < len; ++k) frame[k] = frame[k] * w[k];
        }
        std::fill(z, z + nn, 0.0f);
        // The centre sample goes to index 0 and earlier samples wrap to the end, so phases are
        // measured from the frame centre. With len 5, z[0..2] = frame[2..4] and z[nn-2..nn-1] =
        // frame[0..1].
        for (int k = 0; k < len - half; ++k) z[k] = frame[half + k];
        for (int k = 0; k < half; ++k) z[nn - half + k] = frame[k];
        for (int k = 0; k < nn; ++k) {
            buffer[2 * k] = z[k];
            buffer[2 * k + 1] = 0.0f;
        }
        dsp_cfft(2 * nn, -1, buffer);
        for (int k = 0; k < bins; ++k) {
            const float re = buffer[2 * k], im = buffer[2 * k + 1];
            if (mags != nullptr) mags[i][k] = std::sqrt(re * re + im * im);
            if (phases != nullptr) phases[i][k] = std::atan2(im, re);
        }
    }
}

// Output has offset + count * hop samples, starting at zero; out_length receives that count. The
// frame size is hop * factor1 * factor2 and must be a power of two up to 2^28, or the output stays
// silent. Each frame is rebuilt from bins 0..N/2, made conjugate-symmetric so the transform is
// real, scaled by 1/N, rotated, tapered at both ends, divided by divisor and added centred on
// offset + l * hop. Samples falling outside the output are dropped.
float* dsp_istft(const float* const* mags, const float* const* phases, int hop, int count,
                 int offset, int factor1, int factor2, int taper, float divisor, int* out_length) {
    const int64_t length = static_cast<int64_t>(offset) + static_cast<int64_t>(count) * hop;
    if (length < 0) {
        *out_length = 0;
        return dsp_alloc_array<float>(0);
    }
    // Lengths beyond int range are reported as an allocation failure.
    if (length > INT32_MAX) throw std::bad_alloc();
    const int len = static_cast<int>(length);
    *out_length = len;
    float* out = dsp_alloc_array_zeroed<float>(len);
    const int64_t n64 = static_cast<int64_t>(hop) * factor1 * factor2;
    if (n64 <= 0 || n64 > (int64_t{1} << 28) || (n64 & (n64 - 1)) != 0) return out;
    const int nn = static_cast<int>(n64);
    const int half = nn / 2;
    const int upper_half = nn - half; // ceil(N / 2)
    const int taper_n = std::min(taper, nn);
    try {
        float_block t(dsp_alloc_array<float>(taper_n));
        // Raised-cosine ramp: with taper 4 the divisor is 7, t[0] = 0 and t[3] is about 0.95.
        for (int j = 0; j < taper_n; ++j)
            t[j] = static_cast<float>(
                0.5 * (1.0 - std::cos((j * 6.283185307179586) / (2.0 * taper_n - 1.0))));
        float_block work(dsp_alloc_array<float>(3 * nn));
        float* z = work.get();
        float* frame = z + 2 * nn;
        for (int l = 0; l < count; ++l) {
            for (int k = 0; k <= half; ++k) {
                const float mag = mags[l][k], ph = phases[l][k];
                z[2 * k] = mag * dsp_fast_cos(ph);
                z[2 * k + 1] = mag * dsp_fast_sin(ph);
            }
            if (nn % 2 == 0) {
                // With an even size the Nyquist bin takes bin half-1's value instead of the one
                // read.
                z[2 * half] = z[2 * (half - 1)];
                z[2 * half + 1] = z[2 * (half - 1) + 1];
            }
            for (int k = half + 1; k < nn; ++k) {
                z[2 * k] = z[2 * (nn - k)];
                // Upper bins are conjugates of lower ones, which makes the transformed frame real.
                z[2 * k + 1] = -z[2 * (nn - k) + 1];
            }
            dsp_cfft(2 * nn, 1, z);
            const float fn = static_cast<float>(nn);
            // Rotates by half the frame; with nn = 8, frame[4] takes transform index 0, so time
            // zero lands mid-frame.
            for (int m = 0; m < nn; ++m) frame[m] = z[2 * ((m + upper_half) % nn)] / fn;
            for (int j = 0; j < taper_n; ++j) {
                frame[j] = frame[j] * t[j];
                frame[nn - 1 - j] = frame[nn - 1 - j] * t[j];
            }
            const int64_t base =
                static_cast<int64_t>(offset) + static_cast<int64_t>(l) * hop - half;
            for (int m = 0; m < nn; ++m) {
                const int64_t i = base + m;
                if (i >= 0 && i < len) out[i] = frame[m] / divisor + out[i];
            }
        }
    } catch (...) {
        std::free(out);
        throw;
    }
    return out;
}
