/*
 * Turns a wheel event into one of three callbacks, which the constructor points at the coordinate
 * system and an owner may replace. The bindings are read at each call: the one-axis path sends the
 * vertical delta to the action bound to the held key's name, and the two-axis path sends each
 * delta to navigation on its own axis.
 */
#include "UI/MouseWheelNavigation.h"

#include "Application/Base/ApplicationSettings.h"
#include "UI/CoordinateSystem.h"

#include <cmath>

namespace
{
// Smaller deltas come from touchpads at rest and would jitter the view.
constexpr float deadZone = 0.001f;
constexpr double wheelFactor = 4.0;
} // namespace

MouseWheelNavigation::MouseWheelNavigation (CoordinateSystem& coordinateSystem, ApplicationSettings& applicationSettings)
    : coordinates (coordinateSystem)
    , settings (applicationSettings)
{
    // Moves by a tenth of the visible span per unit: with 8 s visible, amount 1.0 moves the left
    // edge 0.8 s earlier.
    horizontalNavigation = [this] (double amount) {
        const double span = coordinates.getTimeRight() - coordinates.getTimeLeft();
        coordinates.setTimeLeft (coordinates.getTimeLeft() - span * amount * 0.1);
    };

    verticalNavigation = [this] (double amount) {
        coordinates.setValueCenter (coordinates.getValueCenter() + amount);
    };

    // Amount 1.0 zooms by 1.2 and -1.0 by 0.8, around the time under the mouse.
    horizontalZoom = [this] (double amount, float mouseX) {
        coordinates.zoomTimeAround (1.0 + 0.2 * amount, coordinates.x2t (mouseX));
    };
}

juce::String MouseWheelNavigation::getModifierName (juce::ModifierKeys modifiers)
{
    // Command is tested first, so Command held with Shift gives "Command".
    if (modifiers.isCommandDown())
        return "Command";

    if (modifiers.isShiftDown())
        return "Shift";

    return {};
}

void MouseWheelNavigation::handleWheel (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    handleWheel (event.mods, event.position.x, wheel);
}

void MouseWheelNavigation::handleWheel (juce::ModifierKeys modifiers, float mouseX, const juce::MouseWheelDetails& wheel)
{
    const auto bindings = settings.getMouseWheelModifiers();
    const bool anyModifier = modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown();

    if (! bindings.mode2DMouseWheel || anyModifier)
    {
        if (std::abs (wheel.deltaY) < deadZone)
            return;

        const double amount = wheelFactor * wheel.deltaY;
        const auto name = getModifierName (modifiers);

        // The first matching binding wins, in this order; with no key held the name is empty and
        // matches a binding set to empty.
        if (bindings.modHNavigation == name)
        {
            if (horizontalNavigation)
                horizontalNavigation (bindings.modHNavigationReversed ? -amount : amount);
        }
        else if (bindings.modHZooming == name)
        {
            if (horizontalZoom)
                horizontalZoom (bindings.modHZoomingReversed ? -amount : amount, mouseX);
        }
        else if (bindings.modVNavigation == name)
        {
            if (verticalNavigation)
                verticalNavigation (bindings.modVNavigationReversed ? -amount : amount);
        }

        return;
    }

    // Each axis passes the dead zone on its own, so a diagonal swipe can scroll both ways at once.
    if (std::abs (wheel.deltaX) >= deadZone && horizontalNavigation)
    {
        const double amount = wheelFactor * wheel.deltaX;
        horizontalNavigation (bindings.modHNavigationReversed ? -amount : amount);
    }

    if (std::abs (wheel.deltaY) >= deadZone && verticalNavigation)
    {
        const double amount = wheelFactor * wheel.deltaY;
        verticalNavigation (bindings.modVNavigationReversed ? -amount : amount);
    }
}
