/*
 * Adds zoom limits and change notification to CoordinateState. Each overridden setter runs the
 * base setter, which clamps through update, and then applies its own rule on whether to send an
 * EventUpdate holding a copy of the resulting state. zoomTimeAround changes the zoom and the left
 * edge directly and then runs update itself. The two-argument size setters let a caller resize
 * without notifying.
 */
#include "UI/CoordinateSystem.h"

#include <algorithm>
#include <cmath>

CoordinateSystem::CoordinateSystem (double minTimePxPerUnit, double maxTimePxPerUnit, double minValuePxPerUnit, double maxValuePxPerUnit)
    : CoordinateState (copyEverything)
    , minTimeZoom (minTimePxPerUnit)
    , maxTimeZoom (maxTimePxPerUnit)
    , minValueZoom (minValuePxPerUnit)
    , maxValueZoom (maxValuePxPerUnit)
{
    timePxPerUnit = minTimePxPerUnit;
    valuePxPerUnit = minValuePxPerUnit;
}

bool CoordinateSystem::isOfferedSnapDivision (int divisions) noexcept
{
    // A linear search of the offered divisions; 0 is accepted separately because it is not in the
    // list.
    return divisions == 0 || std::find (snapChoices.begin(), snapChoices.end(), divisions) != snapChoices.end();
}

bool CoordinateSystem::setHeight (double newHeight)
{
    return setHeight (newHeight, true);
}

bool CoordinateSystem::setWidth (double newWidth)
{
    return setWidth (newWidth, true);
}

bool CoordinateSystem::setWidth (double newWidth, bool notify)
{
    const double old = width;
    const bool moved = CoordinateState::setWidth (newWidth);

    // Example: setting -5 when the width is already 0 stores 0 again, so nothing is sent.
    if (notify && width != old)
        sendUpdate();

    return moved;
}

bool CoordinateSystem::setHeight (double newHeight, bool notify)
{
    const double old = height;
    const bool moved = CoordinateState::setHeight (newHeight);

    if (notify && height != old)
        sendUpdate();

    return moved;
}

bool CoordinateSystem::setTimeLimits (double minTime, double maxTime)
{
    const bool moved = CoordinateState::setTimeLimits (minTime, maxTime);

    if (moved)
        sendUpdate();

    return moved;
}

bool CoordinateSystem::setValueLimits (double minValue, double maxValue)
{
    const bool moved = CoordinateState::setValueLimits (minValue, maxValue);

    if (moved)
        sendUpdate();

    return moved;
}

bool CoordinateSystem::setTimeLeft (double newTimeLeft)
{
    const bool moved = CoordinateState::setTimeLeft (newTimeLeft);
    sendUpdate();
    return moved;
}

bool CoordinateSystem::setTimeRight (double newTimeRight)
{
    const bool moved = CoordinateState::setTimeRight (newTimeRight);
    sendUpdate();
    return moved;
}

bool CoordinateSystem::setTimeScale (double pixelsPerBlick)
{
    const bool moved = CoordinateState::setTimeScale (pixelsPerBlick);
    sendUpdate();
    return moved;
}

bool CoordinateSystem::setValueCenter (double newValueCenter)
{
    const bool moved = CoordinateState::setValueCenter (newValueCenter);
    sendUpdate();
    return moved;
}

bool CoordinateSystem::setValueScale (double pixelsPerValueUnit)
{
    const bool moved = CoordinateState::setValueScale (pixelsPerValueUnit);
    sendUpdate();
    return moved;
}

void CoordinateSystem::setSnapDivision (int divisions)
{
    CoordinateState::setSnapDivision (divisions);
    sendUpdate();
}

void CoordinateSystem::zoomTimeAround (double factor, double anchorTime)
{
    const double oldZoom = timePxPerUnit;
    // A factor of 2 at zoom 1 gives zoom 2 unless the maximum is lower; a shrinking factor stops
    // at the minimum.
    const double newZoom = juce::jlimit (minTimeZoom, maxTimeZoom, oldZoom * factor);

    if (std::isfinite (newZoom) && newZoom > 0)
    {
        timePxPerUnit = newZoom;
        // Keeps the anchor's pixel: anchor 400 with left 0 at zoom 1 sits at pixel 400; at zoom 2
        // the left edge becomes 200, and (400 - 200) x 2 is 400 again.
        timeLeft = anchorTime - (anchorTime - timeLeft) * (oldZoom / newZoom);
    }

    // update can still move the left edge back inside the time limits, so the anchor stays fixed
    // only where the limits allow it.
    update();
    sendUpdate();
}

void CoordinateSystem::sendUpdate()
{
    sendEvent (new EventUpdate (*this));
}
