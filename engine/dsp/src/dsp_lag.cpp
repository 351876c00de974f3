/*
 * Computes a row of lag values for each frame of a signal and maps such rows onto a frequency
 * axis. dsp_lag_functions builds double prefix sums of x and x squared once. Per frame it then
 * fills nlags entries of one kind: clipped normalized correlation (0), absolute difference (1),
 * squared difference (2), or squared difference normalized by its running mean (3).
 * dsp_lag_to_frequency reads each row by linear interpolation at lag rate / freq.
 */
#include "dsp/dsp_lag.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

void dsp_lag_functions(const float* x, int n, const int* centres, const int* lengths, int nframes,
                       int nlags, int kind, float** out) {
    if (nlags < 1) return;
    const int ns = std::max(n, 0);
    std::unique_ptr<double[], free_deleter> s(dsp_alloc_array_zeroed<double>(ns + 1));
    std::unique_ptr<double[], free_deleter> q(dsp_alloc_array_zeroed<double>(ns + 1));
    for (int k = 0; k < ns; ++k) {
        const double v = x[k];
        s[k + 1] = s[k] + v;
        q[k + 1] = q[k] + v * v;
    }
    for (int j = 0; j < nframes; ++j) {
        float* row = out[j];
        const int len = lengths[j];
        // The window starts len/2 before its centre, clamped into [0, n - 1]. Lag tau compares it
        // with the window starting tau later. A lag is evaluated only while that later window ends
        // before x[n-1]: n 100, start 40 and len 20 evaluate tau up to 39.
        int64_t start = static_cast<int64_t>(centres[j]) - len / 2;
        start = std::max<int64_t>(start, 0);
        start = std::min<int64_t>(start, static_cast<int64_t>(n) - 1);
        // No lag of an empty stretch or signal is evaluated.
        auto evaluated = [&](int tau) { return n >= 1 && len >= 1 && start + len + tau < n; };
        auto squared_difference = [&](int tau) {
            float d = 0.0f;
            for (int c = 0; c < len; ++c) {
                const float e = x[start + c] - x[start + tau + c];
                d += e * e;
            }
            return d;
        };
        // row[tau] is tau d(tau) divided by the sum of d over the evaluated lags 1 to tau. d is
        // floored at 1e-10 so that sum stays positive. For example, d(1) = 2 and d(2) = 4 give 1
        // and 8/6. Unevaluated lags read 1 and add nothing to the sum.
        if (kind == 3) {
            row[0] = 1.0f;
            float running = 0.0f;
            for (int tau = 1; tau < nlags; ++tau) {
                if (!evaluated(tau)) {
                    row[tau] = 1.0f;
                    continue;
                }
                double dd = squared_difference(tau);
                if (!(dd > 1e-10)) dd = 1e-10;
                const float d = static_cast<float>(dd);
                running = running + d;
                row[tau] = (static_cast<float>(tau) * d) / running;
            }
            continue;
        }
        for (int tau = 0; tau < nlags; ++tau) {
            if (!evaluated(tau)) {
                row[tau] = 0.0f;
                continue;
            }
            const int64_t a0 = start, b0 = start + tau;
            if (kind == 0) {
                const float sa = static_cast<float>(s[a0 + len] - s[a0]);
                const float sb = static_cast<float>(s[b0 + len] - s[b0]);
                const float qa = static_cast<float>(q[a0 + len] - q[a0]);
                const float qb = static_cast<float>(q[b0 + len] - q[b0]);
                float p = 0.0f;
                for (int c = 0; c < len; ++c) p += x[a0 + c] * x[b0 + c];
                const float lf = static_cast<float>(len);
                // Pearson correlation from the window sums and a direct dot product. Negative and
                // NaN results become 0, and the result is capped at 1.
                const float num = lf * p - sa * sb;
                const float prod = (lf * qa - sa * sa) * (lf * qb - sb * sb);
                float r = static_cast<float>(static_cast<double>(num) /
                                             std::sqrt(static_cast<double>(prod)));
                if (!(r >= 0.0f)) r = 0.0f;
                row[tau] = std::min(r, 1.0f);
            } else if (kind == 1) {
                float d = 0.0f;
                for (int c = 0; c < len; ++c) d += std::fabs(x[a0 + c] - x[b0 + c]);
                row[tau] = d;
            } else if (kind == 2) {
                row[tau] = squared_difference(tau);
            }
        }
    }
}

// Queries are built in reverse as rate / freqs[nfreqs - 1 - k], so ascending freqs give the
// ascending lags dsp_interp_linear needs. Results are written back reversed, so out[i][k] matches
// freqs[k]; rate 16000 and freq 200 read lag 80. With no lags every row stays zero.
float** dsp_lag_to_frequency(const float* const* rows, int nrows, int nlags, int rate,
                             const float* freqs, int nfreqs) {
    nrows = std::max(nrows, 0);
    nfreqs = std::max(nfreqs, 0);
    auto** out = static_cast<float**>(dsp_alloc_zeroed(static_cast<size_t>(nrows), sizeof(float*)));
    try {
        for (int i = 0; i < nrows; ++i) out[i] = dsp_alloc_array_zeroed<float>(nfreqs);
        if (nlags < 1) return out;
        std::unique_ptr<float[], free_deleter> axis(dsp_alloc_array<float>(nlags));
        for (int i = 0; i < nlags; ++i) axis[i] = static_cast<float>(i);
        std::unique_ptr<float[], free_deleter> queries(dsp_alloc_array<float>(nfreqs));
        const float fr = static_cast<float>(rate);
        for (int k = 0; k < nfreqs; ++k) queries[k] = fr / freqs[nfreqs - 1 - k];
        for (int i = 0; i < nrows; ++i) {
            std::unique_ptr<float[], free_deleter> values(
                dsp_interp_linear(axis.get(), rows[i], nlags, queries.get(), nfreqs));
            for (int k = 0; k < nfreqs; ++k) out[i][nfreqs - 1 - k] = values[k];
        }
    } catch (...) {
        for (int i = 0; i < nrows; ++i) std::free(out[i]);
        std::free(out);
        throw;
    }
    return out;
}
