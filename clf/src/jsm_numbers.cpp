/*
 * Reads decimal integers and floating-point numbers from text. Each reader skips leading
 * whitespace and one sign, then saturates rather than overflowing. parse_int adds up digits in 64
 * bits and stops at the int limit for its sign. parse_double hands the unsigned rest to
 * std::from_chars and turns out-of-range results into infinity or zero according to the exponent.
 */
#include "jsm_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace clf::detail {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int parse_int(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // The negative limit is one above INT_MAX (2147483648 for a 32-bit int), so "-2147483648"
    // gives INT_MIN exactly. "99999999999" stops at 2147483647, and digits after the saturation
    // point are ignored.
    const std::int64_t limit = negative
                                   ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                   : std::numeric_limits<int>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) {
            value = limit; // saturate
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

double parse_double(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double value = 0.0;
    // Parsing stops at the first character that cannot continue the number, so trailing text is
    // ignored.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a double: a large exponent overflows, anything
        // else is too small to represent.
        bool large = true;
        for (const char* p = first; p != end; ++p) {
            if (*p == 'e' || *p == 'E') {
                // An exponent not followed by '-', as in "1e400", counts as large and becomes
                // HUGE_VAL. "1e-400" becomes 0.0, and a mantissa with no exponent counts as large.
                large = p + 1 != end && p[1] != '-';
                break;
            }
        }
        value = large ? HUGE_VAL : 0.0;
    } else if (error != std::errc()) {
        // Input with no number after the sign, such as "abc", reads as 0.0.
        value = 0.0;
    }
    return negative ? -value : value;
}

} // namespace clf::detail
