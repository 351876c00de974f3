/*
 * Exercises FormatValues conversions of juce::var and text to int32, int64, double, float and
 * blicks, each held at its type's range. It also covers the saturating integer helpers and
 * repairTimeAxis, which sorts, deduplicates and fills the measure and tempo marks.
 */
#include "Formats/FormatValues.h"
#include "Model/TimeAxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr auto int32Max = std::numeric_limits<juce::int32>::max();
constexpr auto int32Min = std::numeric_limits<juce::int32>::min();
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();

// Integers truncate toward zero (1.9 to 1, -1.9 to -1) and clamp instead of wrapping: 1 << 40 fits
// int64 but reads as the int32 maximum. "1e3" gives 1 as an integer, since only the leading digits
// count, yet 1000 as a double.
TEST (FormatValues, ConversionsFollowTheVariantButSaturate)
{
    struct Case
    {
        juce::var value;
        juce::int32 asInt32;
        juce::int64 asInt64;
        double asDouble;
    };

    const Case cases[] = {
        { 42, 42, 42, 42.0 },
        { 1.9, 1, 1, 1.9 },
        { -1.9, -1, -1, -1.9 },
        { 1e300, int32Max, int64Max, 1e300 },
        { -1e300, int32Min, std::numeric_limits<juce::int64>::min(), -1e300 },
        { (juce::int64) 1 << 40, int32Max, (juce::int64) 1 << 40, 1099511627776.0 },
        { "12abc", 12, 12, 12.0 },
        { "abc", 0, 0, 0.0 },
        // Integers take a string's leading integer, as the variant does, but saturate.
        { "1e3", 1, 1, 1000.0 },
        { " -12.9x", -12, -12, -12.9 },
        { "99999999999999999999", int32Max, int64Max, 1e20 },
        { "-99999999999999999999", int32Min, std::numeric_limits<juce::int64>::min(), -1e20 },
        { juce::var(), 0, 0, 0.0 },
        { true, 1, 1, 1.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0, 0, std::numeric_limits<double>::quiet_NaN() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        EXPECT_EQ (FormatValues::toInt32 (c.value), c.asInt32);
        EXPECT_EQ (FormatValues::toInt64 (c.value), c.asInt64);

        // NaN never compares equal to itself, so that case is checked with isnan instead.
        if (std::isnan (c.asDouble))
            EXPECT_TRUE (std::isnan (FormatValues::toDouble (c.value)));
        else
            EXPECT_EQ (FormatValues::toDouble (c.value), c.asDouble);
    }
}

// Leading blanks are skipped and one sign is allowed, but a sign followed by a space or by a
// second sign gives 0. Too many digits saturate, while the exact int64 limits still parse.
TEST (FormatValues, LeadingIntegersReadAsCDoesButSaturate)
{
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();

    struct Case
    {
        const char* text;
        juce::int64 value;
    };

    const Case cases[] = {
        { "480", 480 },
        { "  \t-12x", -12 },
        { "+7", 7 },
        { " +7", 7 },
        { "+-7", 0 },
        { "+ 7", 0 },
        { "-+7", 0 },
        { "- 7", 0 },
        { "1e3", 1 },
        { "", 0 },
        { "x12", 0 },
        { "123456789012345678901234567890", int64Max },
        { "-123456789012345678901234567890", int64Min },
        { "+9223372036854775807", int64Max },
        { "-9223372036854775808", int64Min },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FormatValues::parseLeadingInt (c.text), c.value) << c.text;

    EXPECT_EQ (FormatValues::narrowToInt32 (int64Max), int32Max);
    EXPECT_EQ (FormatValues::narrowToInt32 (int64Min), int32Min);
    EXPECT_EQ (FormatValues::narrowToInt32 (-5), -5);
    // int64Max / 2 times 3 overflows, so the product holds at the maximum; with -3 it holds at the
    // minimum, following the sign of the true result.
    EXPECT_EQ (FormatValues::saturatingMultiply (int64Max / 2, 3), int64Max);
    EXPECT_EQ (FormatValues::saturatingMultiply (int64Max / 2, -3), int64Min);
    EXPECT_EQ (FormatValues::saturatingMultiply (-4, -5), 20);
    EXPECT_EQ (FormatValues::saturatingAdd (int64Max, 1), int64Max);
    EXPECT_EQ (FormatValues::saturatingAdd (int64Min, -1), int64Min);
    EXPECT_EQ (FormatValues::saturatingAdd (-4, 9), 5);
    // The blick range is symmetric: the lowest int64 is raised to the negative of blickLimit.
    EXPECT_EQ (FormatValues::clampBlick (int64Min), -FormatValues::blickLimit);
}

TEST (FormatValues, BlicksAndFloatsStayInsideTheirRanges)
{
    EXPECT_EQ (FormatValues::toBlick (1e300), FormatValues::blickLimit);
    EXPECT_EQ (FormatValues::toBlick (-1e300), -FormatValues::blickLimit);
    EXPECT_EQ (FormatValues::toBlick ((juce::int64) 705600000), 705600000);

    // Infinity, whether parsed from text or given as a double, becomes NaN, while a finite 1e300
    // too large for float is held at the float maximum.
    EXPECT_TRUE (std::isnan (FormatValues::toFloat ("inf")));
    EXPECT_TRUE (std::isnan (FormatValues::toFloat (std::numeric_limits<double>::infinity())));
    EXPECT_EQ (FormatValues::toFloat (1e300), std::numeric_limits<float>::max());
    EXPECT_EQ (FormatValues::toFloat (0.1), 0.1f);
}

TEST (FormatValues, MarksAreSortedDeduplicatedAndNeverLeftEmpty)
{
    // Marks are added out of order, with two at measure 4, so repair must both sort them and drop
    // a duplicate.
    TimeAxis axis;
    axis.clearTempoMarks();
    axis.clearMeasureMarks();
    axis.measureMarks.add (new MeasureMark { 4, 3, 4 });
    axis.measureMarks.add (new MeasureMark { 0, 4, 4 });
    axis.measureMarks.add (new MeasureMark { 4, 6, 8 });

    FormatValues::repairTimeAxis (axis);

    ASSERT_EQ (axis.getNumMeasureMarks(), 2);
    EXPECT_EQ (axis.getMeasureMark (0)->position, 0);
    EXPECT_EQ (axis.getMeasureMark (1)->position, 4);
    // Of the two marks at measure 4, the first one added (3/4) is kept and the 6/8 one is dropped.
    EXPECT_EQ (axis.getMeasureMark (1)->numerator, 3);
    // positionBlick is recomputed from the marks before it: four 4/4 bars from measure 0.
    EXPECT_EQ (axis.getMeasureMark (1)->positionBlick, 4 * TimeAxis::getMeasureLength (4, 4));

    // With the tempo list cleared, repair is expected to supply one 120 bpm mark at position 0.
    ASSERT_EQ (axis.getNumTempoMarks(), 1);
    EXPECT_EQ (axis.getTempoMark (0)->position, 0);
    EXPECT_EQ (axis.getTempoMark (0)->bpm, 120.0);
}
} // namespace
