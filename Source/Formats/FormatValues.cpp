/*
 * Converts values read from project files into the model's integer, float and blick types,
 * saturating instead of wrapping, and repairs tempo, signature, measure, gain, pan and time-axis
 * data into usable ranges. The variant conversions share numberOf and leadingIntegerOf, so strings
 * are read the same way everywhere. installTimeMarks appends gathered marks and then calls
 * repairTimeAxis, which sorts, drops duplicate positions, fills empty lists with defaults and only
 * then recomputes the axis caches.
 */
#include "Formats/FormatValues.h"

#include "Model/TimeAxis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FormatValues
{
juce::int32 saturateToInt32 (double value) noexcept
{
    // NaN is the only value not equal to itself, so it gives 0 here, before any range comparison
    // could treat it as either bound.
    if (! (value == value))
        return 0;

    // Values inside the range truncate toward zero, so -2.9 gives -2, while 3e9 saturates to the
    // int32 maximum.
    if (value >= 2147483647.0)
        return std::numeric_limits<juce::int32>::max();

    if (value <= -2147483648.0)
        return std::numeric_limits<juce::int32>::min();

    return (juce::int32) value;
}

juce::int64 saturateToInt64 (double value) noexcept
{
    if (! (value == value))
        return 0;

    // 2^63 is the first double above the range.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<juce::int64>::max();

    // -2^63 is exactly the int64 minimum, so an equal value also lands here without any loss.
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<juce::int64>::min();

    return (juce::int64) value;
}

static double numberOf (const juce::var& value)
{
    // Strings give their leading number, as the variant does.
    return value.isString() ? value.toString().getDoubleValue() : (double) value;
}

/** A string's leading integer, as the variant reads a string as an integer
    (whitespace, an optional minus, digits; "1e3" gives 1), but saturating. */
static juce::int64 leadingIntegerOf (const juce::String& text)
{
    // limit is 2^63, one past the int64 maximum, so "-9223372036854775808" reaches limit and
    // returns the int64 minimum.
    constexpr auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max() + 1;
    auto s = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *s == '-';

    if (negative)
        ++s;

    juce::uint64 magnitude = 0;

    for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        magnitude = magnitude >= limit / 10 ? limit : std::min (limit, magnitude * 10 + (juce::uint64) (c - '0'));

    if (magnitude >= limit)
        return negative ? std::numeric_limits<juce::int64>::min() : std::numeric_limits<juce::int64>::max();

    // magnitude is below 2^63 here, so negating it cannot overflow.
    return negative ? -(juce::int64) magnitude : (juce::int64) magnitude;
}

juce::int64 parseLeadingInt (const juce::String& text)
{
    // The variant's reading takes no "+"; C's does, right before the digits.
    auto s = text.getCharPointer().findEndOfWhitespace();

    // Without a plus, leadingIntegerOf handles the whitespace and minus itself. After a plus the
    // digits must follow at once: "+42" gives 42, but "+ 5" and "+-5" give 0.
    if (*s != '+')
        return leadingIntegerOf (text);

    ++s;
    return juce::CharacterFunctions::isDigit (*s) ? leadingIntegerOf (juce::String (s)) : 0;
}

juce::int32 narrowToInt32 (juce::int64 value) noexcept
{
    return (juce::int32) juce::jlimit<juce::int64> (std::numeric_limits<juce::int32>::min(),
                                                    std::numeric_limits<juce::int32>::max(),
                                                    value);
}

juce::int64 saturatingMultiply (juce::int64 a, juce::int64 b) noexcept
{
    juce::int64 product = 0;

    if (! __builtin_mul_overflow (a, b, &product))
        return product;

    // On overflow the true product's sign follows the operand signs, so -2^40 * 2^40 saturates to
    // the minimum.
    return (a < 0) == (b < 0) ? std::numeric_limits<juce::int64>::max() : std::numeric_limits<juce::int64>::min();
}

juce::int64 saturatingAdd (juce::int64 a, juce::int64 b) noexcept
{
    juce::int64 sum = 0;

    if (! __builtin_add_overflow (a, b, &sum))
        return sum;

    // Addition overflows only when both operands share a sign, so the sign of a alone picks the
    // bound.
    return a < 0 ? std::numeric_limits<juce::int64>::min() : std::numeric_limits<juce::int64>::max();
}

Blick::Time clampBlick (juce::int64 value) noexcept
{
    return juce::jlimit (-blickLimit, blickLimit, value);
}

juce::int32 toInt32 (const juce::var& value)
{
    // Strings take their leading integer and are then clamped, so "1.9" gives 1 and "99999999999"
    // gives the int32 maximum.
    if (value.isString())
        return (juce::int32) juce::jlimit<juce::int64> (std::numeric_limits<juce::int32>::min(),
                                                        std::numeric_limits<juce::int32>::max(),
                                                        leadingIntegerOf (value.toString()));

    if (value.isInt() || value.isBool())
        return (int) value;

    if (value.isInt64())
        return (juce::int32) juce::jlimit<juce::int64> (std::numeric_limits<juce::int32>::min(),
                                                        std::numeric_limits<juce::int32>::max(),
                                                        (juce::int64) value);

    if (value.isDouble() || value.isString())
        return saturateToInt32 (numberOf (value));

    // Any other kind of variant gives 0.
    return 0;
}

juce::int64 toInt64 (const juce::var& value)
{
    if (value.isString())
        return leadingIntegerOf (value.toString());

    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    if (value.isDouble() || value.isString())
        return saturateToInt64 (numberOf (value));

    return 0;
}

Blick::Time toBlick (const juce::var& value)
{
    return juce::jlimit (-blickLimit, blickLimit, toInt64 (value));
}

double toDouble (const juce::var& value)
{
    // Strings go through getDoubleValue here, so "1e3" gives 1000, whereas toInt64 reads it as 1.
    if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble() || value.isString())
        return numberOf (value);

    return 0.0;
}

float toFloat (const juce::var& value)
{
    const auto d = toDouble (value);

    // Infinities become NaN rather than saturating.
    if (! std::isfinite (d))
        return std::numeric_limits<float>::quiet_NaN();

    constexpr auto largest = (double) std::numeric_limits<float>::max();
    // Finite doubles beyond the float range clamp to its edge, so 1e300 gives the largest float.
    return (float) juce::jlimit (-largest, largest, d);
}

//==============================================================================
double repairTempo (double bpm) noexcept
{
    // 0, negatives, NaN and infinities give 120, while 0.5 clamps to 1 and 20000 clamps to 10000.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return 120.0;

    return juce::jlimit (1.0, 10000.0, bpm);
}

juce::int32 repairSignatureValue (juce::int32 value) noexcept
{
    // For example, 0 gives 4 and 2048 gives 1024.
    return value < 1 ? 4 : std::min (value, 1024);
}

juce::int32 repairMeasure (juce::int32 measure) noexcept
{
    return juce::jlimit (0, 1000000, measure);
}

double repairGain (double decibels) noexcept
{
    return std::isfinite (decibels) ? juce::jlimit (-100.0, 24.0, decibels) : 0.0;
}

double repairPan (double pan) noexcept
{
    return std::isfinite (pan) ? juce::jlimit (-1.0, 1.0, pan) : 0.0;
}

template <typename Mark>
static void sortKeepingFirst (juce::OwnedArray<Mark>& marks)
{
    auto less = [] (const Mark* a, const Mark* b) { return a->position < b->position; };

    // The stable sort keeps file order among equal positions, which is what lets the pass below
    // keep the first one.
    if (! std::is_sorted (marks.begin(), marks.end(), less))
        std::stable_sort (marks.begin(), marks.end(), less);

    // Walking backwards means a removal never shifts an index still to be visited: positions 0,
    // 480, 480, 960 become 0, 480, 960, keeping the earlier 480.
    for (int i = marks.size() - 1; i > 0; --i)
        if (marks.getUnchecked (i)->position == marks.getUnchecked (i - 1)->position)
            marks.remove (i);
}

void repairTimeAxis (TimeAxis& timeAxis)
{
    sortKeepingFirst (timeAxis.tempoMarks);
    sortKeepingFirst (timeAxis.measureMarks);

    if (timeAxis.tempoMarks.isEmpty())
        timeAxis.tempoMarks.add (new TempoMark { 0, 120.0 });

    if (timeAxis.measureMarks.isEmpty())
        timeAxis.measureMarks.add (new MeasureMark { 0, 4, 4 });

    // The caches are rebuilt only after both lists are final.
    timeAxis.recomputeTempoCache();
    timeAxis.recomputeMeasureCache();
}

void installTimeMarks (TimeAxis& timeAxis, const TimeMarks& marks)
{
    // The maps give sorted, unique keys, but the axis may already hold marks, so repairTimeAxis
    // still sorts and de-duplicates the combined lists.
    for (const auto& [position, bpm] : marks.tempos)
        timeAxis.tempoMarks.add (new TempoMark { position, bpm });

    for (const auto& [measure, signature] : marks.signatures)
        timeAxis.measureMarks.add (new MeasureMark { measure, signature.first, signature.second });

    repairTimeAxis (timeAxis);
}
} // namespace FormatValues
