// Locale-independent readers of the text model form's numbers: the values
// atoi and atof give for well-formed fields, without undefined behaviour on
// overflow.
#pragma once

#include <string>

namespace clf::detail {

int parse_int(const std::string& text);
double parse_double(const std::string& text);

} // namespace clf::detail
