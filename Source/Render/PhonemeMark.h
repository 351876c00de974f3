#pragma once

#include <juce_core/juce_core.h>

namespace LRS
{

/** Where a rendered phoneme starts, labelled "previous current". */
struct PhonemeMark
{
    /** Seconds on the render job's time line. */
    double start = 0.0;

    juce::String label;
};

} // namespace LRS
