#pragma once

#include "Model/Blick.h"

/** The snapping grid and time zoom of an editor view, as the selection edits
    need them. Callers make it from their view's coordinate state. */
struct BlickGrid
{
    /** Grid lines per quarter note; 0, or anything the grid step cannot
        divide, means no snapping. */
    int snapDivision = 0;

    /** The view's horizontal zoom. */
    double timePixelsPerBlick = 1.0;

    bool isSnapping() const noexcept { return snapDivision >= 1 && snapDivision <= Blick::perQuarter; }

    /** One grid step; only meaningful while snapping. */
    Blick::Time getStep() const noexcept { return isSnapping() ? Blick::perQuarter / snapDivision : 0; }

    /** The nearest grid line, a tie going to the later one; unchanged
        without snapping. */
    Blick::Time snap (Blick::Time b) const noexcept { return isSnapping() ? blickRoundTo (b, getStep()) : b; }
};
