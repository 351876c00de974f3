/*
 * Checks that get_version overwrites all three numbers and that the version line ends in them
 * joined with dots.
 */
#include <gtest/gtest.h>

#include <tovek/version.h>

TEST(get_version, WritesAllThreeNumbers) {
    // Start from values the call must overwrite.
    int major = -1, minor = -1, patch = -1;
    tovek::get_version(major, minor, patch);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(patch, 4);
}

TEST(get_version_line, JoinsTheNumbersWithDots) {
    EXPECT_EQ(tovek::get_version_line(), "Marovel Engine 2.0.4");
}
