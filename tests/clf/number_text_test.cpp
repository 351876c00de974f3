/*
 * Checks the two number formatters against fixed expected strings. double_to_string writes
 * scientific notation with six decimals and an exponent of at least two digits, and
 * fixed_to_string matches printf "%f". Neither output may change under a locale whose decimal
 * separator is a comma.
 */
#include "clf/number_text.h"

#include <clocale>
#include <gtest/gtest.h>

namespace {

TEST(double_to_string, writes_one_digit_six_decimals_and_a_signed_exponent) {
    const std::pair<double, const char*> rows[] = {
        {0.25, "2.500000e-01"},    {1e-12, "1.000000e-12"}, {0.0, "0.000000e+00"},
        {-0.5, "-5.000000e-01"},   {1.0, "1.000000e+00"},   {123456789.0, "1.234568e+08"},
        {1e-300, "1.000000e-300"}, {0.1f, "1.000000e-01"},  {9.9999996, "1.000000e+01"},
    };
    for (const auto& [value, text] : rows)
        EXPECT_EQ(clf::double_to_string(value), text) << value;
}

TEST(fixed_to_string, matches_printf_f) {
    const std::pair<double, const char*> rows[] = {
        {-0.0001, "-0.000100"},    {0.5, "0.500000"},       {-2.25, "-2.250000"},
        {12345.0, "12345.000000"}, {0.0000005, "0.000000"}, {0.0000015, "0.000002"},
    };
    for (const auto& [value, text] : rows)
        EXPECT_EQ(clf::fixed_to_string(value), text) << value;
}

TEST(double_to_string, ignores_the_locale) {
    // A locale with a decimal comma; scripts/setup generates de_DE.UTF-8.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        FAIL() << "no locale with a decimal comma (run scripts/setup)";
    EXPECT_EQ(clf::double_to_string(0.25), "2.500000e-01");
    EXPECT_EQ(clf::fixed_to_string(0.5), "0.500000");
    // Restores the saved locale so later tests run under the original one.
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
