/*
 * Turns a time axis's tempo marks and measure marks into plain vectors, in index order. Tests can
 * then compare a whole axis with one EXPECT_EQ and see every row printed when they differ.
 */
#pragma once

#include "Model/TimeAxis.h"

#include <tuple>
#include <utility>
#include <vector>

/** What the import tests compare of a time axis. */
using TempoRows = std::vector<std::pair<juce::int64, double>>; // position, bpm
using SignatureRows = std::vector<std::tuple<int, int, int>>;  // measure, numerator, denominator

inline TempoRows temposOf (const TimeAxis& axis)
{
    TempoRows rows;

    for (int i = 0; i < axis.getNumTempoMarks(); ++i)
        rows.emplace_back (axis.getTempoMark (i)->position, axis.getTempoMark (i)->bpm);

    return rows;
}

inline SignatureRows signaturesOf (const TimeAxis& axis)
{
    SignatureRows rows;

    for (int i = 0; i < axis.getNumMeasureMarks(); ++i)
    {
        const auto* m = axis.getMeasureMark (i);
        rows.emplace_back (m->position, m->numerator, m->denominator);
    }

    return rows;
}
