/*
 * Selects order statistics in place and builds medians on them. dsp_median_filter slides a window
 * that uses the sorting networks for widths 3, 5, 7, 9 and 25, and selection otherwise. The file
 * also provides a byte-wise transpose, a sort that places NaN last and reports original indices,
 * and a plain cross-correlation. Returned arrays belong to the caller.
 */
#include "dsp/dsp_select.h"

#include "dsp/dsp_median_networks.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

inline void swap_values(float* a, int i, int j) {
    const float t = a[i];
    a[i] = a[j];
    a[j] = t;
}

// Median of c values copied into scratch (reordered).
float median_of(float* scratch, int c) {
    // An even count averages ranks c/2 - 1 and c/2. The second selection works on whatever order
    // the first left, which selection allows.
    if (c % 2 != 0) return dsp_select_kth(scratch, c, c / 2);
    const float lo = dsp_select_kth(scratch, c, c / 2 - 1);
    const float hi = dsp_select_kth(scratch, c, c / 2);
    return (lo + hi) * 0.5f;
}

dsp_median_fn network_for(int w) {
    switch (w) {
        case 3:
            return dsp_median3;
        case 5:
            return dsp_median5;
        case 7:
            return dsp_median7;
        case 9:
            return dsp_median9;
        case 25:
            return dsp_median25;
        default:
            return nullptr;
    }
}

} // namespace

float dsp_select_kth(float* a, int n, int k) {
    // A rank outside the array would partition forever (k >= n) or read
    // before it (k < 0).
    if (n < 1) return std::numeric_limits<float>::quiet_NaN();
    k = std::clamp(k, 0, n - 1);
    // The partition of the recursive formulation, run in a loop so that
    // ordered or constant input cannot exhaust the stack.
    for (;;) {
        // Partitions around the last element: values not above the pivot move left, and the pivot
        // lands at i, its final rank. {5, 1, 4, 2, 3} with k 2 becomes {1, 2, 3, 5, 4}, i is 2,
        // and 3 is returned.
        const float pivot = a[n - 1];
        int i = 0;
        for (int j = 0; j < n - 1; ++j) {
            if (!(a[j] > pivot)) {
                swap_values(a, j, i);
                ++i;
            }
        }
        swap_values(a, n - 1, i);
        if (k == i) return pivot;
        if (k < i) {
            n = i;
        } else {
            a += i;
            n -= i;
            k -= i;
        }
    }
}

float* dsp_median_filter(const float* x, int n, int w) {
    if (n < 1) return dsp_alloc_array<float>(0);
    // Output i is the median of x[i - half .. i - half + w - 1], which is centred for odd w. The
    // first half outputs use x[0..i] and the last ones x[i..n-1], so with w 3 out[0] = x[0] and
    // out[n-1] = x[n-1]. Even widths never get a network.
    w = std::clamp(w, 1, n);
    const int half = w / 2;
    const dsp_median_fn network = network_for(w);
    float* out = dsp_alloc_array<float>(n);
    std::unique_ptr<float[], free_deleter> buf(dsp_alloc_array<float>(w));
    auto median_of_range = [&](int from, int count) {
        std::memcpy(buf.get(), x + from, static_cast<size_t>(count) * sizeof(float));
        return median_of(buf.get(), count);
    };
    for (int i = 0; i < half; ++i) out[i] = median_of_range(0, i + 1);
    for (int i = half; i <= n - half - 1; ++i) {
        if (network != nullptr) {
            std::memcpy(buf.get(), x + i - half, static_cast<size_t>(w) * sizeof(float));
            out[i] = network(buf.get());
        } else {
            out[i] = median_of_range(i - half, w);
        }
    }
    for (int i = std::max(n - half, half); i < n; ++i) out[i] = median_of_range(i, n - i);
    return out;
}

// Output column c gathers element c of every row, each element copied as size bytes. Sizes other
// than 1, 2, 4 or 8 print an error and return null. The zeroed column array lets a failed
// allocation free only the columns already made.
void** dsp_transpose(const void* const* rows, uint32_t nrows, uint32_t ncols, int size) {
    const int bits = size * 8;
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64) {
        std::fprintf(stderr, "Error: invalid element size '%d'.\n", size);
        return nullptr;
    }
    const size_t width = static_cast<size_t>(size);
    auto** out = static_cast<void**>(dsp_alloc_zeroed(ncols, sizeof(void*)));
    try {
        for (uint32_t c = 0; c < ncols; ++c) {
            auto* block =
                static_cast<unsigned char*>(dsp_alloc(static_cast<size_t>(nrows) * width));
            out[c] = block;
            for (uint32_t r = 0; r < nrows; ++r)
                std::memcpy(block + static_cast<size_t>(r) * width,
                            static_cast<const unsigned char*>(rows[r]) +
                                static_cast<size_t>(c) * width,
                            width);
        }
    } catch (...) {
        for (uint32_t c = 0; c < ncols; ++c) std::free(out[c]);
        std::free(out);
        throw;
    }
    return out;
}

// {2, NaN, 1, 2} gives {1, 2, 2, NaN} with indices {2, 0, 3, 1}. indices may be null.
float* dsp_sort_with_indices(const float* values, int n, int* indices) {
    if (n <= 0) return dsp_alloc_array<float>(0);
    struct record {
        float value;
        int32_t index;
    };
    std::unique_ptr<record[], free_deleter> recs(dsp_alloc_array<record>(n));
    for (int i = 0; i < n; ++i) recs[i] = {values[i], i};
    // A strict weak order: ascending, NaN after every number, ties by position.
    std::sort(recs.get(), recs.get() + n, [](const record& p, const record& q) {
        const bool pn = std::isnan(p.value), qn = std::isnan(q.value);
        if (pn != qn) return qn;
        if (!pn && p.value != q.value) return p.value < q.value;
        return p.index < q.index;
    });
    float* out = dsp_alloc_array<float>(n);
    for (int i = 0; i < n; ++i) out[i] = recs[i].value;
    if (indices != nullptr)
        for (int i = 0; i < n; ++i) indices[i] = recs[i].index;
    return out;
}

// Works on a copy, so values keeps its order. Empty input gives NaN.
float dsp_median(const float* values, int n) {
    if (n < 1) return std::numeric_limits<float>::quiet_NaN();
    std::unique_ptr<float[], free_deleter> copy(dsp_alloc_array<float>(n));
    std::memcpy(copy.get(), values, static_cast<size_t>(n) * sizeof(float));
    return median_of(copy.get(), n);
}

// r[k] is the sum of x[k + j] y[j] for j < n - k. Lags at or beyond n stay 0.
float* dsp_correlate(const float* x, const float* y, int n, int lags) {
    float* r = dsp_alloc_array_zeroed<float>(lags);
    for (int k = 0; k < lags && k < n; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < n - k; ++j) sum += x[k + j] * y[j];
        r[k] = sum;
    }
    return r;
}
