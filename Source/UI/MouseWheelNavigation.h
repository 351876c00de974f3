#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ApplicationSettings;
class CoordinateSystem;

/** Turns wheel gestures into scrolling and zooming of a coordinate system,
    following the user's wheel bindings in the editor settings. */
class MouseWheelNavigation
{
public:
    /** Installs the default callbacks. Neither argument is owned; both must
        outlive this object. */
    MouseWheelNavigation (CoordinateSystem& coordinateSystem, ApplicationSettings& settings);

    /** Scrolls by a signed wheel amount; the owner may replace it. */
    std::function<void (double amount)> horizontalNavigation;
    std::function<void (double amount)> verticalNavigation;

    /** Zooms by a signed wheel amount around the mouse x, in view pixels. */
    std::function<void (double amount, float mouseX)> horizontalZoom;

    void handleWheel (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel);

    /** The bindings are read anew at each call, so a changed setting applies
        to the next gesture. */
    void handleWheel (juce::ModifierKeys modifiers, float mouseX, const juce::MouseWheelDetails& wheel);

    /** The binding name of a set of held keys: "Command", "Shift" or empty. */
    static juce::String getModifierName (juce::ModifierKeys modifiers);

private:
    CoordinateSystem& coordinates;
    ApplicationSettings& settings;

    JUCE_DECLARE_NON_COPYABLE (MouseWheelNavigation)
};
