// Number reading and printing in the "C" locale, whatever locale the process
// has set: the configuration, rule and label text forms share these.
#pragma once

#include <cstdint>
#include <string>

namespace tovek::detail {

// The C library's atof: leading white space, the longest numeric prefix,
// 0 when there is none.
double c_atof(const std::string& text);

// The C library's atoi, saturating at the 32-bit limits instead of
// overflowing.
std::int32_t c_atoi(const std::string& text);

// snprintf of one double in the "C" locale; a negative result on error.
int c_snprintf(char* out, std::size_t capacity, const char* format, double value);

} // namespace tovek::detail
