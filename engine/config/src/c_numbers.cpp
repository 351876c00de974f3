/*
 * Reads and prints numbers under one "C" locale object, created on first use and shared by every
 * later call, so the decimal point never follows the process locale. c_atof hands the text to
 * strtod_l with that locale. c_atoi parses the digits itself and saturates. c_snprintf switches
 * the calling thread to the shared locale for a single snprintf and then switches back.
 */
#include "c_numbers.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace tovek::detail {

namespace {

locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

double c_atof(const std::string& text) {
    return strtod_l(text.c_str(), nullptr, c_locale());
}

std::int32_t c_atoi(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the running value at the limit keeps a long digit run from overflowing 64 bits.
        // For example, "-99999999999" stays at 2147483648 and gives INT32_MIN, while "3000000000"
        // gives INT32_MAX.
        if (value > limit) value = limit;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

int c_snprintf(char* out, std::size_t capacity, const char* format, double value) {
    // uselocale changes only this thread's locale.
    const locale_t previous = uselocale(c_locale());
    const int result = std::snprintf(out, capacity, format, value);
    // The previous locale is restored even when snprintf reports an error, so the thread never
    // keeps the "C" locale.
    uselocale(previous);
    return result;
}

} // namespace tovek::detail
