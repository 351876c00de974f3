// The accumulator of every engine clock.
#pragma once

namespace tovek {

// The compensation is formed as (t - y) - sum, which leaves the sum in effect
// uncompensated; the engine's clocks are pinned to that arithmetic.
struct kahan_sum {
    kahan_sum() = default;
    explicit kahan_sum(double x) : sum(x) {}

    void reset(double x) {
        sum = x;
        compensation = 0.0;
    }
    void add(double x);

    double sum = 0.0;
    double compensation = 0.0;
};

} // namespace tovek
