/*
 * Numeric solvers over float arrays: a Levinson recursion from autocorrelation to prediction
 * coefficients, a bracketed scalar root finder, complex polynomial evaluation with simultaneous
 * root iteration, and small column-major matrix routines. Element (r, c) of an n-by-n matrix is
 * stored at a[r + c * n]. dsp_matrix_pivot reorders rows and records each swap,
 * dsp_matrix_swap_rows replays such a record on another matrix, dsp_lu_decompose factors in place,
 * and dsp_lu_solve reads that in-place result. Returned arrays come from the dsp_alloc family and
 * are released with std::free, as the local deleter does.
 */
#include "dsp/dsp_solve.h"

#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {
// Lets unique_ptr release dsp_alloc scratch with std::free, so scratch is freed when a later step
// throws.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
} // namespace

// Levinson-Durbin recursion: each pass m gets a reflection k from r and the current coefficients,
// updates a[1..m], appends k as a[m+1] and shrinks the prediction error e by (1 - k*k). With count
// 2 and r = {1, 0.5}, k = -0.5 / 1.000001, so a is about {1, -0.5}. r must hold count values and
// r[0] must be nonzero.
float* dsp_levinson(const float* r, int count) {
    float* a = dsp_alloc_array_zeroed<float>(count);
    // A count below 1 returns the zeroed array untouched; a count of 1 gives just {1}.
    if (count < 1) return a;
    a[0] = 1.0f;
    if (count < 2) return a;
    std::unique_ptr<float[], free_deleter> t(dsp_alloc_array_zeroed<float>(count));
    // r[0] is lifted by one part per million, so e stays above zero when |r[1]| equals r[0].
    const double e0 = static_cast<double>(r[0]) * 1.000001;
    float k = static_cast<float>(-static_cast<double>(r[1]) / e0);
    a[1] = k;
    float e = static_cast<float>(e0 * static_cast<double>(1.0f - k * k));
    for (int m = 1; m <= count - 2; ++m) {
        float acc = r[m + 1];
        for (int j = 1; j <= m; ++j) acc += r[j] * a[m + 1 - j];
        k = -acc / e;
        // New values go to t first because the update reads a[m + 1 - j], which an in-place write
        // would already have changed.
        for (int j = 1; j <= m; ++j) t[j] = a[j] + k * a[m + 1 - j];
        for (int j = 1; j <= m; ++j) a[j] = t[j];
        a[m + 1] = k;
        const float k2 = k * k;
        e = static_cast<float>(static_cast<double>(e) * (1.0 - static_cast<double>(k2)));
    }
    return a;
}

// Brent-style search: inverse quadratic interpolation or secant steps, with bisection whenever a
// step leaves the allowed range or shrinks too slowly. b is kept as the end with the smaller |f|
// and returned. It stops when |f(b)| or the bracket width falls to 1e-8.
float dsp_find_root(dsp_root_fn f, float a, float b, void* user) {
    constexpr float eps = 1e-8f;
    float fa = f(a, user);
    float fb = f(b, user);
    // A zero or positive product means no sign change is known, and the midpoint is returned
    // without searching.
    if (fa * fb >= 0.0f) return (a + b) * 0.5f;
    if (std::fabs(fb) > std::fabs(fa)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    // c is the previous b and d the one before it; bisected records whether the last step
    // bisected, which picks the step-size test below.
    float c = a, fc = fa, d = 0.0f;
    bool bisected = true;
    while (static_cast<double>(std::fabs(fb)) > static_cast<double>(eps) &&
           std::fabs(b - a) > eps) {
        float s;
        // Three distinct function values allow inverse quadratic interpolation; otherwise the
        // secant through a and b is used.
        if (fa != fc && fb != fc) {
            const float t1 = ((a * fb * fc) / (fa - fb)) / (fa - fc);
            const float t2 = ((b * fa * fc) / (fb - fa)) / (fb - fc);
            const float t3 = ((c * fa * fb) / (fc - fa)) / (fc - fb);
            s = t1 + t2 + t3;
        } else {
            s = b - ((b - a) * fb) / (fb - fa);
        }
        // An accepted s must lie between (3a + b) / 4 and b; with a = 0 and b = 4 that range is
        // [1, 4].
        const double m = (3.0 * static_cast<double>(a) + static_cast<double>(b)) / 4.0;
        const double lo = std::min(m, static_cast<double>(b));
        const double hi = std::max(m, static_cast<double>(b));
        const double sd = s;
        const double step = std::fabs(s - b);
        const bool bisect = !(sd >= lo && sd <= hi) ||
                            (bisected && step >= static_cast<double>(std::fabs(b - c)) / 2.0) ||
                            (!bisected && step >= static_cast<double>(std::fabs(c - d)) / 2.0) ||
                            (bisected && std::fabs(b - c) < eps) ||
                            (!bisected && std::fabs(c - d) < eps);
        if (bisect) {
            s = (a + b) * 0.5f;
            if (s == a || s == b) break; // the bracket cannot be split further
            bisected = true;
        } else {
            bisected = false;
        }
        const float fs = f(s, user);
        // The old b becomes c before the bracket changes, so the next step compares against it.
        d = c;
        c = b;
        fc = fb;
        // Whichever end s replaces, a and b keep opposite signs of f.
        if (fa * fs < 0.0f) {
            b = s;
            fb = fs;
        } else {
            a = s;
            fa = fs;
        }
        if (std::fabs(fb) > std::fabs(fa)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
    }
    return b;
}

namespace {

inline dsp_complex cmul(dsp_complex x, dsp_complex y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
inline float cabs(dsp_complex x) {
    return std::sqrt(x.re * x.re + x.im * x.im);
}

// Coarse sine for |x| <= pi.
inline float coarse_sin(float x) {
    const float y = (1.2732395f - 0.40528473f * std::fabs(x)) * x;
    return y * (0.77633023f + 0.2230851f * std::fabs(y));
}

} // namespace

// Coefficients run from highest degree down: the result is a[n-1] + a[n-2] z + ... + a[0] z^(n-1),
// with powers of z built up one product per term. For n = 2 it is a[1] + a[0] z.
dsp_complex dsp_cpoly_eval(const dsp_complex* a, int n, dsp_complex z) {
    if (n < 1) return {0.0f, 0.0f};
    dsp_complex sum = a[n - 1];
    dsp_complex power = z;
    for (int k = 1; k < n; ++k) {
        const dsp_complex t = cmul(a[n - 1 - k], power);
        sum.re = sum.re + t.re;
        sum.im = sum.im + t.im;
        power = cmul(z, power);
    }
    return sum;
}

// Durand-Kerner iteration for the n - 1 roots of the polynomial in dsp_cpoly_eval's order. Each
// sweep moves every estimate by p(z_l) divided by the product of its distances to the others, all
// from the previous sweep's values. Up to 50 sweeps run, stopping once the largest |p(z)| is below
// 1e-6. a[0] must be nonzero, and the returned array of n - 1 values is the caller's to free; n
// below 2 returns null.
dsp_complex* dsp_cpoly_roots(const dsp_complex* a, int n) {
    if (n < 2) return nullptr;
    const int nr = n - 1;
    std::unique_ptr<dsp_complex[], free_deleter> b(dsp_alloc_array<dsp_complex>(n));
    std::unique_ptr<dsp_complex[], free_deleter> z(dsp_alloc_array<dsp_complex>(nr));
    const dsp_complex c = a[0];
    const float q = c.re * c.re + c.im * c.im;
    float radius = 0.0f;
    for (int i = 0; i < n; ++i) {
        // Divides by the leading coefficient through multiplication by its conjugate over |c|^2,
        // making the polynomial monic.
        b[i] = {(c.re * a[i].re + c.im * a[i].im) / q, (c.re * a[i].im - c.im * a[i].re) / q};
        radius = std::max(radius, cabs(b[i]));
    }
    // Estimates that drift outside this radius are pulled back onto it after each sweep.
    radius = 1.0f + radius;
    z[0] = {1.0f, 0.0f};
    if (n == 3) {
        z[1] = {0.4f, 0.6f};
    } else if (n >= 4) {
        // sin(pi - u) is sin u and sin(pi/2 - u) is cos u, so each guess is the previous one
        // rotated by u = 2 pi / (n - 1); for n = 5 the guesses are about 1, i, -1, -i.
        const float u = static_cast<float>(6.283185307179586 / static_cast<double>(n - 1));
        const float s = coarse_sin(3.1415927f - u);
        const float co = coarse_sin(1.5707964f - u);
        for (int k = 1; k < nr; ++k) {
            const dsp_complex p = z[k - 1];
            z[k] = {co * p.re - s * p.im, p.re * s + p.im * co};
        }
    }
    dsp_complex* next =
        static_cast<dsp_complex*>(dsp_alloc_zeroed(static_cast<size_t>(nr), sizeof(dsp_complex)));
    for (int sweep = 0; sweep < 50; ++sweep) {
        float worst = 0.0f;
        for (int l = 0; l < nr; ++l) {
            const dsp_complex v = dsp_cpoly_eval(b.get(), n, z[l]);
            worst = std::max(worst, cabs(v));
            dsp_complex p{1.0f, 0.0f};
            for (int m = 0; m < nr; ++m)
                if (m != l) p = cmul(p, {z[l].re - z[m].re, z[l].im - z[m].im});
            const float pp = p.re * p.re + p.im * p.im;
            // Complex division v / p, multiplying by p's conjugate over |p|^2.
            next[l] = {z[l].re - (v.re * p.re + v.im * p.im) / pp,
                       z[l].im - (v.im * p.re - v.re * p.im) / pp};
        }
        // The residuals belong to z before this sweep's update, so on exit next already holds one
        // further, unclamped step.
        if (static_cast<double>(worst) < 1e-6) break;
        for (int m = 0; m < nr; ++m) {
            const float mag = cabs(next[m]);
            if (mag > radius) {
                const float f = radius / mag;
                next[m].re *= f;
                next[m].im *= f;
            }
            z[m] = next[m];
        }
    }
    return next;
}

// For each column i, finds the row at or below i with the largest magnitude in that column, taking
// the first on ties and i itself when all are zero. It records that row and swaps the whole row
// pair. Only rows move; no elimination is done. The n-entry record is the caller's to free.
int* dsp_matrix_pivot(float* a, int n) {
    int* record = dsp_alloc_array<int>(n);
    for (int i = 0; i < n; ++i) {
        float best = 0.0f;
        int e = i;
        for (int r = i; r < n; ++r) {
            const float v = std::fabs(a[r + i * n]);
            if (v > best) {
                best = v;
                e = r;
            }
        }
        record[i] = e;
        if (e != i)
            for (int c = 0; c < n; ++c) std::swap(a[i + c * n], a[e + c * n]);
    }
    return record;
}

// Replays a pivot record in order on a, skipping self-swaps and out-of-range rows. Elements move
// as raw 4-byte patterns, so every float value, NaN included, arrives bit for bit.
void dsp_matrix_swap_rows(float* a, const int* pivots, int count, int n) {
    if (n <= 0) return;
    for (int i = 0; i < count && i < n; ++i) {
        const int e = pivots[i];
        // A record naming a row outside the matrix is not applied.
        if (e == i || e < 0 || e >= n) continue;
        for (int c = 0; c < n; ++c) {
            uint32_t x, y;
            std::memcpy(&x, a + i + c * n, 4);
            std::memcpy(&y, a + e + c * n, 4);
            std::memcpy(a + i + c * n, &y, 4);
            std::memcpy(a + e + c * n, &x, 4);
        }
    }
}

void dsp_lu_decompose(float* a, int n) {
    auto at = [&](int r, int c) -> float& { return a[r + c * n]; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float s = 0.0f;
            if (j < i) {
                for (int k = 0; k < j; ++k) s += at(k, j) * at(i, k);
                at(i, j) = (at(i, j) - s) / at(j, j);
            } else {
                for (int k = 0; k < i; ++k) s += at(k, j) * at(i, k);
                at(i, j) = at(i, j) - s;
            }
        }
}

// Forward substitution with unit-diagonal L, then back substitution with U, overwriting b with the
// solution. b is used in lu's row order; no pivot record is applied here.
void dsp_lu_solve(const float* lu, float* b, int n) {
    for (int i = 0; i < n - 1; ++i)
        for (int k = i + 1; k < n; ++k) b[k] = b[k] - lu[k + i * n] * b[i];
    for (int i = n - 1; i >= 0; --i) {
        b[i] = b[i] / lu[i + i * n];
        for (int k = 0; k < i; ++k) b[k] = b[k] - lu[k + i * n] * b[i];
    }
}

// c (m by n) = a (m by k) times b (k by n), all column-major, building each column of c as a sum
// of a's columns weighted by b(j, i). Each column of c is cleared before it is read, so c must not
// overlap a or b.
void dsp_matrix_multiply(const float* a, const float* b, float* c, int m, int k, int n) {
    if (m <= 0 || n <= 0) return;
    for (int i = 0; i < n; ++i) {
        float* col = c + static_cast<size_t>(i) * m;
        for (int l = 0; l < m; ++l) col[l] = 0.0f;
        for (int j = 0; j < k; ++j) {
            const float bj = b[j + static_cast<size_t>(i) * k];
            const float* aj = a + static_cast<size_t>(j) * m;
            for (int l = 0; l < m; ++l) col[l] = bj * aj[l] + col[l];
        }
    }
}

// y = A x for a column-major m-by-n A. y is cleared first, so it must not overlap A or x.
void dsp_matrix_vector_multiply(const float* a, const float* x, float* y, int m, int n) {
    if (m <= 0) return;
    for (int l = 0; l < m; ++l) y[l] = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float* aj = a + static_cast<size_t>(j) * m;
        for (int l = 0; l < m; ++l) y[l] = x[j] * aj[l] + y[l];
    }
}
