/*
 * Tests CoordinateState, the plain record of both view axes, and CoordinateSystem, which wraps it
 * and posts an update event when it changes. RawState writes the stored fields with no update in
 * between, so update() can be checked on its own. update() clamps each axis into its limits,
 * raises the zoom when the limits are narrower than the view, and returns whether anything moved.
 * The fixture tests place the system under a registered root, so an EventLog can count the events
 * each setter sends.
 */
#include "UI/CoordinateSystem.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using layouttest::EventLog;
using layouttest::Root;

// A state whose fields are set directly, without an update in between.
struct RawState : CoordinateState
{
    RawState()
        : CoordinateState (copyEverything) {}

    void setRawTime (double min, double max, double pxPerUnit, double left)
    {
        timeMin = min;
        timeMax = max;
        timePxPerUnit = pxPerUnit;
        timeLeft = left;
    }

    void setRawValue (double min, double max, double pxPerUnit, double center)
    {
        valueMin = min;
        valueMax = max;
        valuePxPerUnit = pxPerUnit;
        valueCenter = center;
    }

    void setRawWidth (double w) { width = w; }
};

struct AxisCase
{
    const char* name;
    double min, max, pxPerUnit, position;
    double expectedStart, expectedEnd, expectedPxPerUnit;
    bool moved;
};

// At width 800 the view spans 800 / pxPerUnit units. A left edge of 5000 in 0..1000 is pulled back
// until the right edge meets the limit, giving 200..1000. At 0.1 px the span of 8000 exceeds the
// 1000-unit range, so the zoom rises to 800 / 1000 = 0.8. A collapsed 5..5 range keeps its zoom
// and shows 5..805.
TEST (CoordinateState, UpdateKeepsTheTimeAxisInsideItsLimits)
{
    // Width 800.
    const AxisCase cases[] = {
        { "fits and stays", 0, 1000, 1, 0, 0, 800, 1, false },
        { "left past the right limit", 0, 1000, 1, 5000, 200, 1000, 1, true },
        { "left before the left limit", 0, 1000, 1, -50, 0, 800, 1, true },
        { "zoomed out past the range", 0, 1000, 0.1, 300, 0, 1000, 0.8, true },
        { "span equal to the range", 0, 800, 1, 100, 0, 800, 1, true },
        { "shifted limits", 1000, 5000, 0.5, 0, 1000, 2600, 0.5, true },
        { "collapsed range keeps the zoom", 5, 5, 1, 0, 5, 805, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawState state;
        state.setRawValue (-1000, 1000, 1, 0);
        // The value axis fits its wide limits, so it cannot change the result of update and only
        // the time axis is tested.
        state.setRawTime (c.min, c.max, c.pxPerUnit, c.position);

        EXPECT_EQ (state.update(), c.moved);
        EXPECT_DOUBLE_EQ (state.getTimeLeft(), c.expectedStart);
        EXPECT_DOUBLE_EQ (state.getTimeRight(), c.expectedEnd);
        EXPECT_DOUBLE_EQ (state.getTimePxPerUnit(), c.expectedPxPerUnit);
        EXPECT_TRUE (std::isfinite (state.x2t (400)));
        EXPECT_TRUE (std::isfinite (state.t2x (400)));
    }
}

// At height 600 and 1 px per unit the view shows 600 units. The 200-unit default range therefore
// forces 3 px per unit. A centre of 900 in -1000..1000 would put the top at 1200, so the view is
// pulled down to 400..1000. A collapsed 7..7 range is centred on 7 with its zoom kept, giving
// -293..307.
TEST (CoordinateState, UpdateKeepsTheValueAxisInsideItsLimits)
{
    // Height 600.
    const AxisCase cases[] = {
        { "default shows the whole range", -100, 100, 1, 0, -100, 100, 3, true },
        { "fits and stays", -1000, 1000, 1, 0, -300, 300, 1, false },
        { "above the top limit", -1000, 1000, 1, 900, 400, 1000, 1, true },
        { "below the bottom limit", -1000, 1000, 1, -900, -1000, -400, 1, true },
        { "collapsed range keeps the zoom", 7, 7, 1, 0, -293, 307, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawState state;
        state.setRawValue (c.min, c.max, c.pxPerUnit, c.position);

        EXPECT_EQ (state.update(), c.moved);
        EXPECT_DOUBLE_EQ (state.getValueBottom(), c.expectedStart);
        EXPECT_DOUBLE_EQ (state.getValueTop(), c.expectedEnd);
        EXPECT_DOUBLE_EQ (state.getValuePxPerUnit(), c.expectedPxPerUnit);
        EXPECT_DOUBLE_EQ (state.getValueCenter(), (c.expectedStart + c.expectedEnd) * 0.5);
        EXPECT_TRUE (std::isfinite (state.y2v (300)));
        EXPECT_TRUE (std::isfinite (state.v2y (0)));
    }
}

TEST (CoordinateState, DefaultStateAfterUpdate)
{
    CoordinateState state (0);
    state.update();

    EXPECT_EQ (state.getTimeViewRange(), juce::Range<double> (0, 800));
    EXPECT_EQ (state.getValueViewRange(), juce::Range<double> (-100, 100));
    EXPECT_DOUBLE_EQ (state.getValuePxPerUnit(), 3);
    EXPECT_DOUBLE_EQ (state.getValueCenter(), 0);

    // Larger values are drawn higher.
    EXPECT_DOUBLE_EQ (state.v2y (100), 0);
    EXPECT_DOUBLE_EQ (state.v2y (-100), 600);
    // Pixel y 300 is the middle of the 600-pixel height, where value 0 sits. Time equals x because
    // the left edge is 0 at 1 px per unit.
    EXPECT_EQ (state.xy2tv (200, 300), juce::Point<double> (200, 0));
    EXPECT_EQ (state.tv2xy (200, 0), juce::Point<double> (200, 300));
}

TEST (CoordinateState, CollapsedLimitsAndZeroSizesKeepConversionsFinite)
{
    CoordinateState state (0);
    // Reversed limits collapse to a single point at the lower bound, and the left edge is pulled
    // onto it.
    state.setTimeLimits (10, 5);
    EXPECT_EQ (state.getTimeLimits(), juce::Range<double> (5, 5));
    EXPECT_DOUBLE_EQ (state.getTimeLeft(), 5);

    state.setWidth (0);
    // The negative height is held at 0, and a zero or NaN scale still leaves a positive
    // pixels-per-unit. Every conversion below therefore stays finite even with nothing to show.
    state.setHeight (-20);
    state.setTimeScale (0);
    state.setValueScale (std::nan (""));
    state.setTimeLimits (0, 1000);
    state.setValueLimits (-10, 10);

    EXPECT_EQ (state.getWidth(), 0);
    EXPECT_EQ (state.getHeight(), 0);
    EXPECT_GT (state.getTimePxPerUnit(), 0);
    EXPECT_GT (state.getValuePxPerUnit(), 0);

    for (double x : { 0.0, 100.0 })
    {
        EXPECT_TRUE (std::isfinite (state.x2t (x)));
        EXPECT_TRUE (std::isfinite (state.y2v (x)));
        EXPECT_TRUE (std::isfinite (state.t2x (x)));
        EXPECT_TRUE (std::isfinite (state.v2y (x)));
    }
}

TEST (CoordinateState, SetTimeRightKeepsTheSpan)
{
    CoordinateState state (0);
    state.setTimeLimits (0, 10000);
    state.setTimeRight (5000);

    EXPECT_EQ (state.getTimeViewRange(), juce::Range<double> (4200, 5000));
}

TEST (CoordinateState, CopyFromTakesTheMaskedGroupsAndAlwaysTheSnapDivision)
{
    RawState source;
    source.setRawTime (0, 1e6, 2, 5000);
    source.setRawValue (-500, 500, 4, 40);
    source.setRawWidth (640);
    source.setHeight (480);
    source.setSnapDivision (8);

    // The table shows what each bit of the mask selects: 1 the time position and zoom, 2 the time
    // limits, 4 the width, 8 the value centre and zoom, 16 the value limits, and 32 the height;
    // 255 takes all six. The snap division of 8 arrives whatever the mask.
    struct MaskCase
    {
        int mask;
        double left, pxPerBlick, timeMax, width, center, pxPerValue, valueMax, height;
    };

    // Defaults: width 800, height 600, time 0..1000, values -100..100, 1 px.
    const MaskCase cases[] = {
        { 1, 5000, 2, 2e6, 800, 0, 1, 800, 600 },
        { 2, 0, 1, 1e6, 800, 0, 1, 800, 600 },
        { 4, 0, 1, 2e6, 640, 0, 1, 800, 600 },
        { 8, 0, 1, 2e6, 800, 40, 4, 800, 600 },
        { 16, 0, 1, 2e6, 800, 0, 1, 500, 600 },
        { 32, 0, 1, 2e6, 800, 0, 1, 800, 480 },
        { 255, 5000, 2, 1e6, 640, 40, 4, 500, 480 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mask);
        CoordinateState target (c.mask);

        // Limits wide enough that update leaves the copied values alone.
        target.setTimeLimits (0, 2e6);
        target.setValueLimits (-800, 800);
        target.setTimeScale (1);
        target.setValueScale (1);
        target.setTimeLeft (0);
        target.setValueCenter (0);

        target.copyFrom (source);

        EXPECT_EQ (target.getSnapDivision(), 8);
        EXPECT_DOUBLE_EQ (target.getTimeLeft(), c.left);
        EXPECT_DOUBLE_EQ (target.getTimePxPerUnit(), c.pxPerBlick);
        EXPECT_DOUBLE_EQ (target.getWidth(), c.width);
        EXPECT_DOUBLE_EQ (target.getValueCenter(), c.center);
        EXPECT_DOUBLE_EQ (target.getValuePxPerUnit(), c.pxPerValue);
        EXPECT_DOUBLE_EQ (target.getHeight(), c.height);
        EXPECT_DOUBLE_EQ (target.getTimeLimits().getEnd(), c.timeMax);
        EXPECT_DOUBLE_EQ (target.getValueLimits().getEnd(), c.valueMax);
    }
}

TEST (CoordinateState, SnapRoundsToTheGridWithTruncatingRemainders)
{
    struct SnapCase
    {
        int division;
        Blick::Time position, expected;
    };

    // For division 4 the cases show a grid step of 176400000. A position at exactly half a step
    // rounds up to the next line, and one blick less rounds down to 0. The negative positions,
    // even -200000000, end at 0 rather than at -176400000. Division 1 uses a step four times as
    // long. Divisions 0, -4 and 1000000000 return the position unchanged.
    const SnapCase cases[] = {
        { 4, 88200000, 176400000 },
        { 4, 88199999, 0 },
        { 4, 176400000, 176400000 },
        { 4, -100000000, 0 },
        { 4, -200000000, 0 },
        { 1, 400000000, 705600000 },
        { 0, 123, 123 },
        { -4, 88200000, 88200000 },
        { 1000000000, 88200000, 88200000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.division << " " << c.position);
        CoordinateState state (0);
        state.setSnapDivision (c.division);
        EXPECT_EQ (state.snap (c.position), c.expected);
    }

    // blickRoundDiv returns a count of steps, and blickRoundTo returns the snapped position. The
    // last line shows that a remainder of one blick is dropped.
    EXPECT_EQ (blickRoundTo (88200000, 176400000), 176400000);
    EXPECT_EQ (blickRoundDiv (88200000, 176400000), 1);
    EXPECT_EQ (blickRoundDiv (88199999, 176400000), 0);
    EXPECT_EQ (blickRoundDiv (-100000000, 176400000), 0);
    EXPECT_EQ (blickRoundDiv (20 * Blick::perQuarter + 1, Blick::perQuarter), 20);
}

//==============================================================================
class CoordinateSystemTest : public ::testing::Test
{
protected:
    // Members are built in declaration order: root must come before system, which binds to root's
    // child. log is built before root and destroyed after it.
    CoordinateSystemTest()
        : root (0.5, 2.0, 1.0, 10.0)
        , system (*root.child)
    {
    }

    EventLog log;
    Root<CoordinateSystem> root;
    CoordinateSystem& system;
};

TEST_F (CoordinateSystemTest, StartsAtTheMinimumZoomsWithoutAnUpdate)
{
    // Both zooms start at their lower bounds from the root's arguments, 0.5 and 1.0. At 1 px per
    // unit the 600-pixel height shows -300..300. Construction posts no event.
    EXPECT_EQ (system.getCopyMask(), 255);
    EXPECT_EQ (system.getSnapDivision(), 0);
    EXPECT_DOUBLE_EQ (system.getTimePxPerUnit(), 0.5);
    EXPECT_DOUBLE_EQ (system.getValuePxPerUnit(), 1.0);
    EXPECT_DOUBLE_EQ (system.getValueCenter(), 0);
    EXPECT_EQ (system.getValueViewRange(), juce::Range<double> (-300, 300));
    EXPECT_TRUE (log.entries.empty());
}

TEST_F (CoordinateSystemTest, SendingRulesOfTheSetters)
{
    system.setTimeLimits (0, 100000);
    system.setValueLimits (-1000, 1000);
    system.setTimeScale (1);
    log.take();

    struct SendCase
    {
        const char* name;
        std::function<void()> call;
        size_t expectedEvents;
    };

    // Limit changes send an event only when they move the view. Width and height send one only for
    // a new size with the notify flag left on. The position, zoom and snap setters send one even
    // when the value is unchanged. Every event comes from path 0/0, the root's only child.
    const SendCase cases[] = {
        { "limits that leave the view", [&] { system.setTimeLimits (0, 200000); }, 0 },
        { "limits that move the view", [&] { system.setTimeLimits (1000, 200000); }, 1 },
        { "value limits that leave the view", [&] { system.setValueLimits (-2000, 2000); }, 0 },
        { "left edge to its own value", [&] { system.setTimeLeft (system.getTimeLeft()); }, 1 },
        { "right edge to its own value", [&] { system.setTimeRight (system.getTimeRight()); }, 1 },
        { "zoom to its own value", [&] { system.setTimeScale (1); }, 1 },
        { "centre to its own value", [&] { system.setValueCenter (system.getValueCenter()); }, 1 },
        { "value zoom to its own value", [&] { system.setValueScale (system.getValuePxPerUnit()); }, 1 },
        { "snap division", [&] { system.setSnapDivision (0); }, 1 },
        { "same width", [&] { system.setWidth (800); }, 0 },
        { "new width", [&] { system.setWidth (900); }, 1 },
        { "new width unnotified", [&] { system.setWidth (1000, false); }, 0 },
        { "new height", [&] { system.setHeight (500); }, 1 },
        { "new height unnotified", [&] { system.setHeight (400, false); }, 0 },
        { "explicit update", [&] { system.sendUpdate(); }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.call();
        const auto entries = log.take();
        EXPECT_EQ (entries.size(), c.expectedEvents);

        for (const auto& e : entries)
            EXPECT_EQ (e, "0/0: update");
    }
}

TEST_F (CoordinateSystemTest, EventsCarryTheStateAfterTheChange)
{
    system.setTimeLimits (0, 100000);
    system.setSnapDivision (8);
    system.setTimeLeft (2500);

    // lastUpdate copies the state inside the latest event, so these checks show the event carried
    // the state as it stood after the setter ran.
    ASSERT_NE (log.lastUpdate, nullptr);
    EXPECT_DOUBLE_EQ (log.lastUpdate->getTimeLeft(), 2500);
    EXPECT_EQ (log.lastUpdate->getSnapDivision(), 8);
    EXPECT_EQ (log.lastUpdate->getCopyMask(), 255);
    EXPECT_EQ (log.lastUpdate->getTimeLimits(), juce::Range<double> (0, 100000));
}

TEST_F (CoordinateSystemTest, ZoomAroundKeepsTheAnchorUnderItsPixel)
{
    system.setTimeLimits (0, 100000);
    system.setTimeScale (1);
    log.take();

    // Before the call, time 400 lies at pixel 400. Doubling the zoom keeps it there, so the left
    // edge becomes 400 - 400 / 2 = 200.
    system.zoomTimeAround (2, 400);
    EXPECT_DOUBLE_EQ (system.getTimePxPerUnit(), 2);
    EXPECT_DOUBLE_EQ (system.getTimeLeft(), 200);
    EXPECT_DOUBLE_EQ (system.t2x (400), 400);
    EXPECT_EQ (log.take().size(), 1u);

    // At the maximum zoom nothing moves, and the update is still sent.
    system.zoomTimeAround (2, 1000);
    EXPECT_DOUBLE_EQ (system.getTimePxPerUnit(), 2);
    EXPECT_DOUBLE_EQ (system.getTimeLeft(), 200);
    EXPECT_EQ (log.take().size(), 1u);

    // A factor of 0 stops at the minimum zoom.
    system.zoomTimeAround (0, 1000);
    EXPECT_DOUBLE_EQ (system.getTimePxPerUnit(), 0.5);
}

TEST_F (CoordinateSystemTest, OfferedSnapDivisions)
{
    // isOfferedSnapDivision also accepts 0, which is not among the nine listed choices, and
    // rejects every other tested value.
    EXPECT_EQ (CoordinateSystem::snapChoices, (std::array<int, 9> { 1, 2, 4, 6, 8, 12, 16, 24, 32 }));

    for (int d : { 0, 1, 2, 4, 6, 8, 12, 16, 24, 32 })
        EXPECT_TRUE (CoordinateSystem::isOfferedSnapDivision (d)) << d;

    for (int d : { -3, 3, 5, 64, 999999999 })
        EXPECT_FALSE (CoordinateSystem::isOfferedSnapDivision (d)) << d;
}
} // namespace
