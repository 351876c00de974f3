// Number texts of the model exports, independent of the locale.
#pragma once

#include <string>

namespace clf {

// Scientific form with six digits after the point and at least two exponent
// digits: 0.25 -> "2.500000e-01", 0 -> "0.000000e+00".
std::string double_to_string(double value);

// Fixed form with six digits after the point, as printf's "%f": -2.25 ->
// "-2.250000".
std::string fixed_to_string(double value);

} // namespace clf
