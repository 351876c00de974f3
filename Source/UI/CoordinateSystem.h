#pragma once

#include "Model/NestedObject.h"
#include "UI/CoordinateState.h"

#include <array>

/** The shared, observable view of an editor, owned by its model.

    Every change is announced with an EventUpdate that carries a full
    snapshot, so listeners never read the live object.
*/
class CoordinateSystem : public CoordinateState,
                         public NestedObject
{
public:
    /** Sent after a change, with the state as it is afterwards. */
    class EventUpdate : public juce::Message
    {
    public:
        explicit EventUpdate (const CoordinateState& snapshot)
            : state (snapshot) {}
        const CoordinateState state;
    };

    /** Both zooms start at their minima; copy mask 255, no snapping. The
        view is not brought inside the limits until the first change. */
    CoordinateSystem (double minTimePxPerUnit, double maxTimePxPerUnit, double minValuePxPerUnit, double maxValuePxPerUnit);

    /** Sends an update when the stored size changed, even if the view did
        not move. */
    bool setHeight (double newHeight) override;
    bool setWidth (double newWidth) override;

    /** Sends an update only when the view moved. */
    bool setTimeLimits (double minTime, double maxTime) override;
    bool setValueLimits (double minValue, double maxValue) override;

    /** These always send an update. */
    bool setTimeLeft (double newTimeLeft) override;
    bool setTimeRight (double newTimeRight) override;
    bool setTimeScale (double pixelsPerBlick) override;
    bool setValueCenter (double newValueCenter) override;
    bool setValueScale (double pixelsPerValueUnit) override;
    void setSnapDivision (int divisions) override;

    /** Stores the size; sends an update only with `notify` set and a changed
        value. */
    bool setWidth (double newWidth, bool notify);
    bool setHeight (double newHeight, bool notify);

    /** Multiplies the time zoom by `factor` within the zoom limits, keeping
        `anchorTime` under the same pixel, and always sends an update. */
    void zoomTimeAround (double factor, double anchorTime);

    /** Sends an update with the current state. */
    void sendUpdate();

    double getMinTimePxPerUnit() const noexcept { return minTimeZoom; }
    double getMaxTimePxPerUnit() const noexcept { return maxTimeZoom; }
    double getMinValuePxPerUnit() const noexcept { return minValueZoom; }
    double getMaxValuePxPerUnit() const noexcept { return maxValueZoom; }

    /** The grid divisions offered to the user, in menu order. */
    static constexpr std::array<int, 9> snapChoices { 1, 2, 4, 6, 8, 12, 16, 24, 32 };

    /** True for 0 (no snapping) and for each offered choice. */
    static bool isOfferedSnapDivision (int divisions) noexcept;

private:
    const double minTimeZoom, maxTimeZoom, minValueZoom, maxValueZoom;

    JUCE_DECLARE_NON_COPYABLE (CoordinateSystem)
};
