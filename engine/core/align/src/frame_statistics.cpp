/*
 * Per-frame helpers for unit concatenation over the layout of three leading values, then
 * coefficient_count coefficients, then extra values. They build a blank frame of that layout, take
 * the mean and variance of each value over a set of frames, score a frame against those statistics
 * with bit-pattern log and exp, and find the nearest frame by floored distance. Statistics and
 * likelihood both raise values to settings.floor before use: statistics only in the coefficient
 * slots when structured, likelihood in every scored slot.
 */
#include "tovek/frame_statistics.h"

#include "fast_math.h"

#include <algorithm>

namespace tovek {

namespace {

int32_t count_of(int32_t n) {
    return std::max(n, 0);
}

} // namespace

std::unique_ptr<acoustic::frame> make_blank_frame(const dtw_settings& settings) {
    const int32_t coefs = count_of(settings.coefficient_count);
    const int32_t extras = count_of(settings.extra_count);
    std::vector<float> values(3, 0.0f);
    values.insert(values.end(), static_cast<size_t>(coefs), -12.0f);
    values.insert(values.end(), static_cast<size_t>(extras), 1.0f);
    // The frame gets its values together with the two clamped counts, so the layout matches the
    // values.
    return std::make_unique<acoustic::frame>(std::move(values), coefs, extras);
}

frame_gaussian frame_statistics(const dtw_settings& settings,
                                std::vector<const acoustic::frame*> frames) {
    const auto size = static_cast<size_t>(count_of(settings.frame_size));
    // Summed in 64 bits so a coefficient count near the int32 limit does not overflow when 3 is
    // added.
    const int64_t coef_end = int64_t{settings.coefficient_count} + 3;
    std::vector<float> sums(size, 0.0f);
    // Starting the squares at 0.001 adds 0.001 / n to the mean square, before the variance floor
    // below.
    std::vector<float> squares(size, 0.001f);
    for (const acoustic::frame* f : frames) {
        if (f == nullptr) continue;
        // Values past frame_size are ignored, and a shorter frame adds nothing to the slots it
        // lacks.
        const size_t count = std::min(f->values.size(), size);
        for (size_t i = 0; i < count; ++i) {
            float x = f->values[i];
            const bool coefficient =
                static_cast<int64_t>(i) >= 3 && static_cast<int64_t>(i) < coef_end;
            // When structured, only the coefficient slots are floored; otherwise every value is.
            if (!settings.structured || coefficient) x = std::max(settings.floor, x);
            sums[i] += x;
            squares[i] += x * x;
        }
    }
    // The divisor is the full list size, null entries included; an empty list divides by 1. Two
    // frames with 2 and 4 in a slot give sum 6, squares 20.001, mean 3, variance 1.0005.
    const auto n = static_cast<float>(std::max<size_t>(frames.size(), 1));
    frame_gaussian g;
    g.mean.reserve(size);
    g.variance.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const float mean = sums[i] / n;
        g.mean.push_back(mean);
        g.variance.push_back(std::max(0.001f, squares[i] / n - mean * mean));
    }
    return g;
}

float frame_likelihood(const dtw_settings& settings, const frame_gaussian& gaussian,
                       const acoustic::frame& frame) {
    int64_t first = 0;
    int64_t end = settings.frame_size;
    if (settings.structured) {
        first = 3;
        end = int64_t{settings.coefficient_count} + 3;
    }
    // Only what both hold is read.
    end = std::min({end, static_cast<int64_t>(frame.values.size()),
                    static_cast<int64_t>(gaussian.mean.size()),
                    static_cast<int64_t>(gaussian.variance.size())});
    // With no slot that both hold, the result is 0 rather than exp of an empty mean.
    if (end <= first) return 0.0f;
    constexpr float two_pi = 6.28318530717958647692f;
    float sum = 0.0f;
    for (int64_t i = first; i < end; ++i) {
        const auto k = static_cast<size_t>(i);
        const float mu = gaussian.mean[k];
        const float v = gaussian.variance[k];
        const float x = std::max(settings.floor, frame.values[k]);
        const float dx = x - mu;
        // Each slot adds minus the approximate log of 2 pi v and minus half the squared distance
        // from the mean in units of the variance.
        sum += -detail::fast_log(two_pi * v) - dx * dx / v * 0.5f;
    }
    // Averaging before the exponential makes the result the geometric mean of the per-slot terms,
    // so frames with different slot counts stay comparable.
    const float z = sum / static_cast<float>(end - first);
    return detail::fast_exp(z);
}

double frame_distance(const dtw_settings& settings, const acoustic::frame& a,
                      const acoustic::frame& b) {
    return a.distance(b, settings.floor);
}

const acoustic::frame* nearest_frame(const dtw_settings& settings,
                                     std::vector<const acoustic::frame*> candidates,
                                     const acoustic::frame& target) {
    if (candidates.empty()) return nullptr;
    // The answer starts as the first entry, so when every candidate is null, or no distance falls
    // below 1e10, that first entry, possibly null, is returned.
    const acoustic::frame* answer = candidates.front();
    double best = 1e10;
    for (const acoustic::frame* c : candidates) {
        if (c == nullptr) continue;
        const double d = target.distance(*c, settings.floor);
        // Strictly less keeps the earlier candidate on ties, and a distance that is not a number
        // never wins.
        if (d < best) answer = c;
        best = std::min(best, d);
    }
    return answer;
}

bool has_value_above_floor(const dtw_settings& settings, const acoustic::frame& frame) {
    const auto& v = frame.values;
    if (frame.coef_count > 0) {
        // Slots 3 .. coef_count + 2, cut to the values actually stored.
        const size_t end = std::min(v.size(), static_cast<size_t>(frame.coef_count) + 3);
        for (size_t i = 3; i < end; ++i)
            if (v[i] > settings.floor) return true;
        return false;
    }
    return std::any_of(v.begin(), v.end(), [&](float x) { return x > settings.floor; });
}

} // namespace tovek
