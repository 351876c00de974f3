#pragma once

#include "Model/Blick.h"

#include <juce_core/juce_core.h>

#include <map>
#include <utility>

class TimeAxis;

/** Conversions of values read from files. They follow the framework's
    variant conversions (a string gives its leading number, null gives 0),
    but numbers outside the target type saturate instead of wrapping, and
    NaN gives 0. */
namespace FormatValues
{
/** Blick positions read from files stay inside this, so that the sum of
    two of them (onset + duration, offset + onset) cannot overflow: 2^62
    itself would, as 2^62 + 2^62 is one past the largest int64. */
constexpr Blick::Time blickLimit = ((Blick::Time) 1 << 62) - 1;

juce::int32 saturateToInt32 (double value) noexcept;
juce::int64 saturateToInt64 (double value) noexcept;

juce::int32 toInt32 (const juce::var& value);
juce::int64 toInt64 (const juce::var& value);

/** A text's leading integer as C's atoi reads it (white space, an optional
    sign, digits; 0 when there are none), but saturating instead of
    overflowing. */
juce::int64 parseLeadingInt (const juce::String& text);

/** An int64 narrowed to int32, saturating. */
juce::int32 narrowToInt32 (juce::int64 value) noexcept;

/** A product of two int64 values, saturating. */
juce::int64 saturatingMultiply (juce::int64 a, juce::int64 b) noexcept;

/** A sum of two int64 values, saturating. */
juce::int64 saturatingAdd (juce::int64 a, juce::int64 b) noexcept;

/** Clamped to ±blickLimit. */
Blick::Time clampBlick (juce::int64 value) noexcept;

/** toInt64 clamped to ±blickLimit. */
Blick::Time toBlick (const juce::var& value);

double toDouble (const juce::var& value);

/** Narrowed to float, saturating at the float range; not finite gives NaN. */
float toFloat (const juce::var& value);

//==============================================================================
/** Tempo: not finite or not above 0 gives 120, else clamped to 1..10,000. */
double repairTempo (double bpm) noexcept;

/** Numerator or denominator: below 1 gives 4, above 1,024 gives 1,024. */
juce::int32 repairSignatureValue (juce::int32 value) noexcept;

/** Measure of a measure mark: clamped to 0..1,000,000. */
juce::int32 repairMeasure (juce::int32 measure) noexcept;

/** Mixer gain in dB: clamped to -100..24; not finite gives 0. */
double repairGain (double decibels) noexcept;

/** Mixer pan: clamped to -1..1; not finite gives 0. */
double repairPan (double pan) noexcept;

/** Sorts both mark lists stably by position, keeps the first of equal
    positions, adds 120 bpm at blick 0 or 4/4 at measure 0 to a list left
    empty, and recomputes the caches. */
void repairTimeAxis (TimeAxis& timeAxis);

/** Marks gathered while reading, the first at a position kept. */
struct TimeMarks
{
    std::map<Blick::Time, double> tempos;
    std::map<juce::int32, std::pair<juce::int32, juce::int32>> signatures;
};

/** Adds the marks to the time axis in one go (adding them one by one would
    recompute the caches each time), then repairs it. */
void installTimeMarks (TimeAxis& timeAxis, const TimeMarks& marks);
} // namespace FormatValues
