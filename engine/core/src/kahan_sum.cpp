/*
 * Adds a term to the sum, keeping a correction term for the next add.
 */
#include "tovek/kahan_sum.h"

namespace tovek {

void kahan_sum::add(double x) {
    const double y = x - compensation;
    const double t = y + sum;
    compensation = (t - y) - sum;
    sum = t;
}

} // namespace tovek
