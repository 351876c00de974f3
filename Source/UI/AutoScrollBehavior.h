#pragma once

#include <juce_graphics/juce_graphics.h>

class CoordinateSystem;

/** A mix-in of editor components that scrolls their view while the mouse is
    held outside it during a drag.

    All live behaviours are served by one shared 33 ms timer, which exists
    exactly while at least one behaviour does. Message thread only.
*/
class AutoScrollBehavior
{
public:
    /** True while the owner wants scrolling (during a drag). */
    virtual bool isAutoScrollActive() = 0;

    /** The mouse position in the view's pixels. */
    virtual juce::Point<int> getMousePosition() = 0;

    /** Blicks per tick for a mouse `distance` blicks outside the view:
        2 x distance, at most one quarter note either way. */
    virtual double getTimeScrollSpeed (double distance);

    /** Value units per tick: 0.5 towards the side of the distance. */
    virtual double getValueScrollSpeed (double distance);

    /** Called after a tick that scrolled. */
    virtual void autoScrolled();

    /** One tick for every registered behaviour, in creation order. */
    static void tickAll();

    /** One tick for this behaviour. */
    void tick();

    /** Whether the shared timer exists now. */
    static bool isSharedTimerRunning();

    static constexpr int tickIntervalMs = 33;

protected:
    /** Registers the behaviour; the first one creates the shared timer. */
    explicit AutoScrollBehavior (CoordinateSystem& coordinateSystem);

    /** Deregisters the behaviour; the last one deletes the shared timer.
        Owners are deleted as their components, never through this base. */
    ~AutoScrollBehavior();

    CoordinateSystem& coordinates;

private:
    JUCE_DECLARE_NON_COPYABLE (AutoScrollBehavior)
};
