#pragma once

#include "Model/Blick.h"

#include <juce_graphics/juce_graphics.h>

/** The view of one two-dimensional editor: its size in pixels, the limits of
    its time axis (blicks, horizontal) and value axis (vertical), the left
    edge, the vertical centre, the zoom of both axes and the snapping grid.

    Every setter that moves the view runs update, which keeps the view inside
    the limits. A value type: views keep their own copies and refresh them
    with copyFrom. Not meant to be deleted through a base pointer.
*/
class CoordinateState
{
public:
    /** The groups that copyFrom takes, one bit each. */
    enum CopyMask
    {
        copyTimePosition = 1, ///< timeLeft and timePxPerUnit
        copyTimeLimits = 2,
        copyWidth = 4,
        copyValuePosition = 8, ///< valueCenter and valuePxPerUnit
        copyValueLimits = 16,
        copyHeight = 32,
        copyEverything = 255
    };

    /** 800 x 600 pixels, time 0..1000, values -100..100, one pixel per unit,
        no snapping. */
    explicit CoordinateState (int copyMask);
    CoordinateState (const CoordinateState&) = default;
    CoordinateState& operator= (const CoordinateState&) = default;

    /** A negative or non-finite size is stored as 0. Answers whether the
        view moved. */
    virtual bool setHeight (double newHeight);
    virtual bool setWidth (double newWidth);

    /** A minimum above the maximum is taken as the maximum. */
    virtual bool setTimeLimits (double minTime, double maxTime);
    virtual bool setValueLimits (double minValue, double maxValue);

    virtual bool setTimeLeft (double newTimeLeft);

    /** Moves the view so that its right edge is at `newTimeRight`, keeping
        the span. */
    virtual bool setTimeRight (double newTimeRight);

    /** A zoom that is not finite or not above 0 is ignored. */
    virtual bool setTimeScale (double pixelsPerBlick);
    virtual bool setValueCenter (double newValueCenter);

    /** A zoom that is not finite or not above 0 is ignored. */
    virtual bool setValueScale (double pixelsPerValueUnit);

    /** Grid divisions per quarter note, 0 for no snapping. Stored as given;
        the view does not move. */
    virtual void setSnapDivision (int divisions);

    /** Brings the view back inside the limits and answers whether its left,
        right, bottom or top edge moved. Zero sizes or spans keep the old zoom,
        so the conversions stay finite. */
    bool update();

    /** Takes the snap division and the groups that this state's own copy mask
        selects, then runs update and answers its result. */
    bool copyFrom (const CoordinateState& other);

    double getWidth() const noexcept { return width; }
    double getHeight() const noexcept { return height; }
    juce::Range<double> getTimeLimits() const noexcept { return { timeMin, timeMax }; }
    juce::Range<double> getValueLimits() const noexcept { return { valueMin, valueMax }; }
    double getTimeLeft() const noexcept { return timeLeft; }
    double getValueCenter() const noexcept { return valueCenter; }
    double getTimePxPerUnit() const noexcept { return timePxPerUnit; }
    double getValuePxPerUnit() const noexcept { return valuePxPerUnit; }
    int getSnapDivision() const noexcept { return snapDivision; }
    int getCopyMask() const noexcept { return copyMask; }

    /** (timeLeft, right edge). */
    juce::Range<double> getTimeViewRange() const noexcept { return { timeLeft, getTimeRight() }; }

    /** (bottom, top). */
    juce::Range<double> getValueViewRange() const noexcept { return { getValueBottom(), getValueTop() }; }

    double getTimeSpan() const noexcept { return width / timePxPerUnit; }
    double getTimeRight() const noexcept { return std::max (timeLeft, timeLeft + getTimeSpan()); }
    double getValueHalfSpan() const noexcept { return height / valuePxPerUnit * 0.5; }
    double getValueBottom() const noexcept { return valueCenter - getValueHalfSpan(); }
    double getValueTop() const noexcept { return std::max (valueCenter + getValueHalfSpan(), valueCenter - getValueHalfSpan()); }

    double t2x (double t) const noexcept { return (t - timeLeft) * timePxPerUnit; }
    double x2t (double x) const noexcept { return x / timePxPerUnit + timeLeft; }

    /** y grows downwards: larger values are drawn higher. */
    double v2y (double v) const noexcept { return (getValueTop() - v) * valuePxPerUnit; }
    double y2v (double y) const noexcept { return getValueTop() - y / valuePxPerUnit; }
    juce::Point<double> tv2xy (double t, double v) const noexcept { return { t2x (t), v2y (v) }; }
    juce::Point<double> xy2tv (double x, double y) const noexcept { return { x2t (x), y2v (y) }; }

    /** The grid position nearest to `b`, rounded as blickRoundTo rounds
        (negative positions towards zero). Unchanged without a grid, and for a
        division that gives a grid step of 0 or less. */
    Blick::Time snap (Blick::Time b) const noexcept;

protected:
    double width = 800;
    double height = 600;
    double timeMin = 0;
    double timeMax = 1000;
    double valueMin = -100;
    double valueMax = 100;
    double timeLeft = 0;
    double valueCenter = 0;
    double timePxPerUnit = 1;
    double valuePxPerUnit = 1;
    int copyMask;
    int snapDivision = 0;
};
