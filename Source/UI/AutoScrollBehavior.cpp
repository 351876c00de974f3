/*
 * Drives edge scrolling for editor views from one shared timer. Each behaviour adds itself to a
 * process-wide registry when built and removes itself when destroyed; the first registration
 * creates the timer and the last removal deletes it. On every tick each behaviour compares the
 * mouse with its view and moves its CoordinateSystem, whose setters announce the change.
 */
#include "UI/AutoScrollBehavior.h"

#include "Model/Blick.h"
#include "UI/CoordinateSystem.h"
#include "UI/FunctionalTimer.h"

#include <memory>
#include <vector>

namespace
{
struct Registry
{
    std::vector<AutoScrollBehavior*> behaviours;
    std::unique_ptr<FunctionalTimer> timer;
};

// Built on first use and never destroyed: the timer goes with the last
// behaviour, so nothing of it is left to run at exit.
Registry& getRegistry()
{
    static auto* registry = new Registry();
    return *registry;
}

// Reserved capacity that lets a few behaviours come and go without reallocating the registry.
constexpr size_t minimumRegistrySlots = 16;
} // namespace

AutoScrollBehavior::AutoScrollBehavior (CoordinateSystem& coordinateSystem)
    : coordinates (coordinateSystem)
{
    auto& registry = getRegistry();

    if (registry.behaviours.capacity() < minimumRegistrySlots)
        registry.behaviours.reserve (minimumRegistrySlots);

    registry.behaviours.push_back (this);

    if (registry.behaviours.size() == 1)
    {
        registry.timer = std::make_unique<FunctionalTimer> ([] { AutoScrollBehavior::tickAll(); });
        registry.timer->startTimer (tickIntervalMs);
    }
}

AutoScrollBehavior::~AutoScrollBehavior()
{
    auto& registry = getRegistry();
    auto& list = registry.behaviours;

    // Searches from the end; each behaviour is pushed once, so only the first match is erased.
    for (size_t i = list.size(); i > 0; --i)
    {
        if (list[i - 1] == this)
        {
            list.erase (list.begin() + (std::ptrdiff_t) (i - 1));
            break;
        }
    }

    // Shrinks only when more than 16 slots are reserved and under half are used, e.g. 10 of 32,
    // into a new vector of 16 slots.
    if (list.capacity() > minimumRegistrySlots && list.size() * 2 < list.capacity())
    {
        std::vector<AutoScrollBehavior*> smaller;
        smaller.reserve (std::max (minimumRegistrySlots, list.size()));
        smaller.assign (list.begin(), list.end());
        list.swap (smaller);
    }

    if (list.empty())
        registry.timer.reset();
}

double AutoScrollBehavior::getTimeScrollSpeed (double distance)
{
    // Example: 10 blicks left of the view gives -20 per tick; from half a quarter note out the
    // speed is clamped to a full quarter.
    return juce::jlimit ((double) -Blick::perQuarter, (double) Blick::perQuarter, 2.0 * distance);
}

double AutoScrollBehavior::getValueScrollSpeed (double distance)
{
    return distance < 0 ? -0.5 : 0.5;
}

void AutoScrollBehavior::autoScrolled()
{
}

void AutoScrollBehavior::tickAll()
{
    auto& list = getRegistry().behaviours;

    // By index: a behaviour may be deleted by a callback of the tick.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->tick();
}

void AutoScrollBehavior::tick()
{
    if (! isAutoScrollActive())
        return;

    const auto mouse = getMousePosition();
    const double left = coordinates.getTimeLeft();
    const double right = coordinates.getTimeRight();
    const double bottom = coordinates.getValueBottom();
    const double top = coordinates.getValueTop();

    const double t = mouse.x / coordinates.getTimePxPerUnit() + left;
    double timeSpeed = 0;

    if (t < left)
        timeSpeed = getTimeScrollSpeed (t - left);
    else if (t > right)
        timeSpeed = getTimeScrollSpeed (t - right);

    // Scrolling starts one unit inside the edges, so a drag can reach the
    // outermost row without leaving the view.
    const double v = top - mouse.y / coordinates.getValuePxPerUnit();
    const double lowerBound = bottom + 1;
    // The max keeps the upper bound at or above the lower one when the view spans under two units.
    // Example: bottom 0 and top 10 scroll below 1 or above 9; at value 0.5 the speed is -0.5, and
    // the centre moves down half a unit.
    const double upperBound = std::max (top - 1, bottom + 1);
    double valueSpeed = 0;

    if (v < lowerBound)
        valueSpeed = getValueScrollSpeed (v - lowerBound);
    else if (v > upperBound)
        valueSpeed = getValueScrollSpeed (v - upperBound);

    if (timeSpeed != 0)
        coordinates.setTimeLeft (left + timeSpeed);

    if (valueSpeed != 0)
        coordinates.setValueCenter (coordinates.getValueCenter() + valueSpeed);

    // Fires on any non-zero speed, whether or not update then clamped the move away.
    if (timeSpeed != 0 || valueSpeed != 0)
        autoScrolled();
}

bool AutoScrollBehavior::isSharedTimerRunning()
{
    return getRegistry().timer != nullptr;
}
