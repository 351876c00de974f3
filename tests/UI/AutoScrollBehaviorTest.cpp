/*
 * Checks the edge auto-scrolling that registered AutoScrollBehavior objects apply to a shared
 * CoordinateSystem. TestBehavior replaces the three hooks with plain fields, so each test sets the
 * pointer position and the active flag, calls the static tickAll, and then reads the moved view
 * and the count of autoScrolled calls. The fixture places the view far from its time and value
 * limits, so no clamping cuts an expected shift. The last two tests cover the registry: the shared
 * timer runs only while some behaviour exists, and removals leave the remaining behaviours
 * ticking.
 */
#include "UI/AutoScrollBehavior.h"
#include "UI/CoordinateSystem.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TestBehavior : public AutoScrollBehavior
{
public:
    explicit TestBehavior (CoordinateSystem& c)
        : AutoScrollBehavior (c) {}

    bool isAutoScrollActive() override { return active; }
    juce::Point<int> getMousePosition() override { return mouse; }
    void autoScrolled() override { ++scrolls; }

    bool active = true;
    juce::Point<int> mouse;
    // Counts autoScrolled calls; the tests expect exactly one per tick that moved the view and
    // none for a tick that moved nothing.
    int scrolls = 0;
};

class AutoScrollBehaviorTest : public ::testing::Test
{
protected:
    AutoScrollBehaviorTest()
    {
        coordinates.setTimeLimits (0, 1e12);
        coordinates.setValueLimits (-1000, 1000);
        coordinates.setTimeScale (1);
        coordinates.setValueScale (10);
        coordinates.setTimeLeft (1e11);
        coordinates.setValueCenter (0);
    }

    // The four arguments are the time and value zoom bounds, as the CoordinateSystem tests show:
    // 1e-6..100 and 1..100 pixels per unit, wide enough for the 1e-3 and 1 time scales used below.
    CoordinateSystem coordinates { 1e-6, 100.0, 1.0, 100.0 };
};

TEST_F (AutoScrollBehaviorTest, TimeSpeedFollowsTheDistanceUpToOneQuarterPerTick)
{
    struct TimeCase
    {
        const char* name;
        double pxPerBlick;
        int mouseX;
        double expectedShift;
    };

    // Width 800; the mouse y stays in the middle of the view.
    const TimeCase cases[] = {
        { "300 blicks left", 1, -300, -600 },
        { "300 blicks right", 1, 800 + 300, 600 },
        { "inside", 1, 400, 0 },
        { "10 quarter notes left", 1e-3, -7056000, -(double) Blick::perQuarter },
        { "10 quarter notes right", 1e-3, 800 + 7056000, (double) Blick::perQuarter },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        coordinates.setTimeScale (c.pxPerBlick);
        // The previous case's tick moved the left edge, so it is put back before each case.
        coordinates.setTimeLeft (1e11);
        TestBehavior behavior (coordinates);
        behavior.mouse = { c.mouseX, 300 };

        AutoScrollBehavior::tickAll();

        EXPECT_NEAR (coordinates.getTimeLeft() - 1e11, c.expectedShift, 1e-3);
        EXPECT_EQ (behavior.scrolls, c.expectedShift != 0 ? 1 : 0);
    }
}

TEST_F (AutoScrollBehaviorTest, ValueScrollStartsOneUnitInsideTheEdges)
{
    // 10 pixels per unit, height 600: the view shows -30..30.
    struct ValueCase
    {
        int mouseY;
        double expectedCenter;
    };

    // The band starts one unit inside each edge. At y 5 the value is 29.5, which is 0.5 beyond 29,
    // so the centre rises by 0.5. At y 15 the value is 28.5, still inside, so nothing moves. The
    // -100 and 900 cases lie much farther out but still move the centre by only 0.5.
    const ValueCase cases[] = {
        { 5, 0.5 },    // 29.5, above 29
        { 15, 0 },     // 28.5
        { 585, 0 },    // -28.5
        { 595, -0.5 }, // -29.5, below -29
        { -100, 0.5 },
        { 900, -0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mouseY);
        coordinates.setValueCenter (0);
        TestBehavior behavior (coordinates);
        behavior.mouse = { 400, c.mouseY };

        AutoScrollBehavior::tickAll();

        EXPECT_DOUBLE_EQ (coordinates.getValueCenter(), c.expectedCenter);
        EXPECT_DOUBLE_EQ (coordinates.getTimeLeft(), 1e11);
    }
}

TEST_F (AutoScrollBehaviorTest, InactiveBehavioursDoNotScroll)
{
    TestBehavior behavior (coordinates);
    behavior.active = false;
    behavior.mouse = { -300, 900 };

    AutoScrollBehavior::tickAll();

    EXPECT_DOUBLE_EQ (coordinates.getTimeLeft(), 1e11);
    EXPECT_DOUBLE_EQ (coordinates.getValueCenter(), 0);
    EXPECT_EQ (behavior.scrolls, 0);
}

TEST_F (AutoScrollBehaviorTest, TheSharedTimerLivesExactlyWhileABehaviourDoes)
{
    EXPECT_FALSE (AutoScrollBehavior::isSharedTimerRunning());

    {
        auto first = std::make_unique<TestBehavior> (coordinates);
        auto second = std::make_unique<TestBehavior> (coordinates);
        EXPECT_TRUE (AutoScrollBehavior::isSharedTimerRunning());

        first.reset();
        EXPECT_TRUE (AutoScrollBehavior::isSharedTimerRunning());
    }

    EXPECT_FALSE (AutoScrollBehavior::isSharedTimerRunning());

    // A new behaviour gets a new timer, and the timer drives the ticks.
    TestBehavior again (coordinates);
    EXPECT_TRUE (AutoScrollBehavior::isSharedTimerRunning());
    again.mouse = { -300, 300 };

    // Ticks now come only from the timer, so the message loop is pumped in 20 ms slices until a
    // scroll is seen or five seconds pass.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (again.scrolls == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_GT (again.scrolls, 0);
}

TEST_F (AutoScrollBehaviorTest, ManyBehavioursComeAndGo)
{
    std::vector<std::unique_ptr<TestBehavior>> behaviours;

    for (int i = 0; i < 40; ++i)
        behaviours.push_back (std::make_unique<TestBehavior> (coordinates));

    for (auto& b : behaviours)
        b->active = false;

    behaviours.back()->active = true;
    behaviours.back()->mouse = { -300, 300 };

    // Remove from the front: the registry shrinks and keeps the rest.
    while (behaviours.size() > 1)
        behaviours.erase (behaviours.begin());

    AutoScrollBehavior::tickAll();
    EXPECT_EQ (behaviours.back()->scrolls, 1);
    EXPECT_TRUE (AutoScrollBehavior::isSharedTimerRunning());
}
} // namespace
