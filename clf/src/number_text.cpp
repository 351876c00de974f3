#include "clf/number_text.h"

#include <charconv>

namespace clf {

std::string double_to_string(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    return std::string(buffer, result.ptr);
}

std::string fixed_to_string(double value) {
    // Large enough for the longest double in fixed form (309 digits).
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

} // namespace clf
