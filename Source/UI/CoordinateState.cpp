/*
 * Keeps a two-axis editor view consistent: setters store raw values, then update clamps the view
 * to the limits and recomputes a zoom when the view has to be pinned to them. Time position is
 * held as a left edge and value position as a centre, with spans derived from the pixel size and
 * the zoom. copyFrom lets a view take chosen groups from another state by its own mask, and snap
 * rounds blick positions to the division grid.
 */
#include "UI/CoordinateState.h"

#include <cmath>

namespace
{
double validSize (double size)
{
    // NaN, infinities, 0 and negatives all become 0, which update treats as a zero span that keeps
    // the old zoom.
    return std::isfinite (size) && size > 0 ? size : 0.0;
}

bool isValidZoom (double pixelsPerUnit)
{
    return std::isfinite (pixelsPerUnit) && pixelsPerUnit > 0;
}
} // namespace

CoordinateState::CoordinateState (int mask)
    : copyMask (mask)
{
}

bool CoordinateState::setHeight (double newHeight)
{
    height = validSize (newHeight);
    return update();
}

bool CoordinateState::setWidth (double newWidth)
{
    width = validSize (newWidth);
    return update();
}

bool CoordinateState::setTimeLimits (double minTime, double maxTime)
{
    // Example: (10, 5) stores 5..5, an empty range that update pins the view to.
    timeMin = minTime > maxTime ? maxTime : minTime;
    timeMax = maxTime;
    return update();
}

bool CoordinateState::setValueLimits (double minValue, double maxValue)
{
    valueMin = minValue > maxValue ? maxValue : minValue;
    valueMax = maxValue;
    return update();
}

bool CoordinateState::setTimeLeft (double newTimeLeft)
{
    timeLeft = newTimeLeft;
    return update();
}

bool CoordinateState::setTimeRight (double newTimeRight)
{
    // Shifts by the current span: left 0 and right 800, moved to 1000, gives left 200.
    timeLeft = newTimeRight - (getTimeRight() - timeLeft);
    return update();
}

bool CoordinateState::setTimeScale (double pixelsPerBlick)
{
    if (! isValidZoom (pixelsPerBlick))
        return false;

    timePxPerUnit = pixelsPerBlick;
    return update();
}

bool CoordinateState::setValueCenter (double newValueCenter)
{
    valueCenter = newValueCenter;
    return update();
}

bool CoordinateState::setValueScale (double pixelsPerValueUnit)
{
    if (! isValidZoom (pixelsPerValueUnit))
        return false;

    valuePxPerUnit = pixelsPerValueUnit;
    return update();
}

void CoordinateState::setSnapDivision (int divisions)
{
    snapDivision = divisions;
}

bool CoordinateState::update()
{
    const double oldLeft = timeLeft;
    const double oldRight = getTimeRight();
    const double oldBottom = getValueBottom();
    const double oldTop = getValueTop();

    // Time axis.
    double newLeft, newRight;
    {
        const double range = timeMax - timeMin;
        const double span = oldRight - oldLeft;

        // The view is at least as wide as the limits, so it is pinned to them: width 1200 at zoom
        // 1 with limits 0..1000 changes the zoom to 1.2 pixels per blick.
        if (range <= span)
        {
            newLeft = timeMin;
            newRight = timeMax;
        }
        else
        {
            // Otherwise the span is kept and the view is slid inside: left 500 with span 800 in
            // 0..1000 becomes 200.
            newLeft = oldLeft < timeMin ? timeMin : std::min (oldLeft, timeMax - span);
            newRight = std::max (newLeft, newLeft + span);
        }

        const double newSpan = newRight - newLeft;

        if (newSpan != span && newSpan > 0 && width > 0)
            timePxPerUnit = width / newSpan;

        timeLeft = newLeft;
    }

    // Value axis.
    double newBottom, newTop;
    {
        const double range = valueMax - valueMin;
        const double span = oldTop - oldBottom;

        if (range <= span)
        {
            newBottom = valueMin;
            newTop = valueMax;
        }
        else
        {
            newBottom = oldBottom < valueMin ? valueMin : std::min (oldBottom, valueMax - span);
            newTop = std::max (newBottom, oldTop + (newBottom - oldBottom));
        }

        const double newSpan = newTop - newBottom;

        if (newSpan != span && newSpan > 0 && height > 0)
            valuePxPerUnit = height / newSpan;

        // The centre is rewritten only when an edge moved, so a centre that is already in range
        // stays exactly as it was set.
        if (newBottom != oldBottom || newTop != oldTop)
            valueCenter = (newTop + newBottom) * 0.5;
    }

    return newLeft != oldLeft || newRight != oldRight || newBottom != oldBottom || newTop != oldTop;
}

bool CoordinateState::copyFrom (const CoordinateState& other)
{
    // The snap division is taken whatever the mask says.
    snapDivision = other.snapDivision;

    if ((copyMask & copyTimePosition) != 0)
    {
        timeLeft = other.timeLeft;
        timePxPerUnit = other.timePxPerUnit;
    }

    if ((copyMask & copyTimeLimits) != 0)
    {
        timeMin = other.timeMin;
        timeMax = other.timeMax;
    }

    if ((copyMask & copyWidth) != 0)
        width = other.width;

    if ((copyMask & copyValuePosition) != 0)
    {
        valueCenter = other.valueCenter;
        valuePxPerUnit = other.valuePxPerUnit;
    }

    if ((copyMask & copyValueLimits) != 0)
    {
        valueMin = other.valueMin;
        valueMax = other.valueMax;
    }

    if ((copyMask & copyHeight) != 0)
        height = other.height;

    // update runs on this state's own limits and size, so copied positions are clamped again.
    return update();
}

Blick::Time CoordinateState::snap (Blick::Time b) const noexcept
{
    if (snapDivision == 0)
        return b;

    const Blick::Time step = Blick::perQuarter / snapDivision;

    // A negative division, or one finer than a blick, has no grid to snap to.
    if (step <= 0)
        return b;

    return blickRoundTo (b, step);
}
