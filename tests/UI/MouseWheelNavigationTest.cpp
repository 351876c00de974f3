/*
 * Checks how MouseWheelNavigation turns a wheel event into horizontal scrolling, vertical
 * scrolling or a zoom, depending on modifier bindings and flags read from the editor section of
 * ApplicationSettings. The first test swaps the three callbacks for loggers and tries one settings
 * combination per case. The second keeps the default callbacks and measures how far they move the
 * CoordinateSystem.
 */
#include "UI/MouseWheelNavigation.h"
#include "TemporaryRoots.h"
#include "UI/CoordinateSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Mods = juce::ModifierKeys;

juce::MouseWheelDetails wheel (float dx, float dy)
{
    // The smooth, inertial and reversed flags are all false, so the cases differ only in the two
    // deltas.
    juce::MouseWheelDetails details {};
    details.deltaX = dx;
    details.deltaY = dy;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

class MouseWheelNavigationTest : public TemporaryRoots
{
protected:
    void SetUp() override
    {
        TemporaryRoots::SetUp();
        settings = std::make_unique<ApplicationSettings>();
        coordinates = std::make_unique<CoordinateSystem> (0.01, 10.0, 1.0, 100.0);
        coordinates->setTimeLimits (0, 1000000);
        coordinates->setValueLimits (-1000, 1000);
        coordinates->setTimeScale (1);
        navigation = std::make_unique<MouseWheelNavigation> (*coordinates, *settings);
    }

    // navigation was built from the settings and coordinates objects, so it goes first, and the
    // base tear-down runs last, the reverse of SetUp.
    void TearDown() override
    {
        navigation.reset();
        coordinates.reset();
        settings.reset();
        TemporaryRoots::TearDown();
    }

    // Replaces the callbacks with ones that log "h", "v" or "z" and the amount.
    void record()
    {
        // Amounts are printed to two decimals and the zoom's mouse x to none, giving entries such
        // as "z -0.40 @120".
        navigation->horizontalNavigation = [this] (double a) { calls.push_back ("h " + juce::String (a, 2).toStdString()); };
        navigation->verticalNavigation = [this] (double a) { calls.push_back ("v " + juce::String (a, 2).toStdString()); };
        navigation->horizontalZoom = [this] (double a, float x) { calls.push_back ("z " + juce::String (a, 2).toStdString() + " @" + juce::String (x, 0).toStdString()); };
    }

    std::unique_ptr<ApplicationSettings> settings;
    std::unique_ptr<CoordinateSystem> coordinates;
    std::unique_ptr<MouseWheelNavigation> navigation;
    std::vector<std::string> calls;
};

TEST_F (MouseWheelNavigationTest, BindingsDecideWhatTheWheelDoes)
{
    struct WheelCase
    {
        const char* name;
        std::vector<std::pair<const char*, juce::var>> editorSettings;
        int modifiers;
        float dx, dy;
        std::vector<std::string> expected;
    };

    // The amount is four times the delta: dy 0.1 gives 0.40 and dx 0.05 gives 0.20, while 0.0005
    // falls in a dead zone. When two bindings match, horizontal navigation is chosen over
    // vertical; with control and shift held, the zoom is chosen. In 2-D mode an unmodified wheel
    // moves both axes, horizontal first, and alt or shift returns to the bindings.
    const WheelCase cases[] = {
        { "plain wheel scrolls vertically", {}, 0, 0, 0.1f, { "v 0.40" } },
        { "shift scrolls horizontally", {}, Mods::shiftModifier, 0, 0.1f, { "h 0.40" } },
        { "control zooms", {}, Mods::ctrlModifier, 0, -0.1f, { "z -0.40 @120" } },
        { "control wins over shift", {}, Mods::ctrlModifier | Mods::shiftModifier, 0, 0.1f, { "z 0.40 @120" } },
        { "alt alone is the empty name", {}, Mods::altModifier, 0, 0.1f, { "v 0.40" } },
        { "dead zone", {}, 0, 0, 0.0005f, {} },
        { "horizontal delta alone does nothing", {}, 0, 0.5f, 0, {} },
        { "reversed vertical", { { "modVNavigationReversed", true } }, 0, 0, 0.1f, { "v -0.40" } },
        { "reversed zoom", { { "modHZoomingReversed", true } }, Mods::ctrlModifier, 0, 0.1f, { "z -0.40 @120" } },
        { "no binding matches", { { "modVNavigation", "Shift" }, { "modHNavigation", "Command" }, { "modHZooming", "Command" } }, 0, 0, 0.1f, {} },
        { "first matching binding decides", { { "modHNavigation", "" } }, 0, 0, 0.1f, { "h 0.40" } },
        { "2-D wheel scrolls both axes", { { "mode2DMouseWheel", true } }, 0, 0.05f, 0.1f, { "h 0.20", "v 0.40" } },
        { "2-D wheel, reversed axes", { { "mode2DMouseWheel", true }, { "modHNavigationReversed", true }, { "modVNavigationReversed", true } }, 0, 0.05f, 0.1f, { "h -0.20", "v -0.40" } },
        { "2-D wheel, dead zone per axis", { { "mode2DMouseWheel", true } }, 0, 0.0005f, 0.1f, { "v 0.40" } },
        { "2-D wheel, alt goes back to the bindings", { { "mode2DMouseWheel", true } }, Mods::altModifier, 0.05f, 0.1f, { "v 0.40" } },
        { "2-D wheel, shift goes back to the bindings", { { "mode2DMouseWheel", true } }, Mods::shiftModifier, 0.05f, 0.1f, { "h 0.40" } },
    };

    record();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto editor = settings->getEditorSection();
        // Removing every editor property returns the bindings and flags to their defaults, so one
        // case's settings do not leak into the next.
        editor.removeAllProperties (nullptr);

        for (const auto& [key, value] : c.editorSettings)
            editor.setProperty (key, value, nullptr);

        calls.clear();
        navigation->handleWheel (Mods (c.modifiers), 120.0f, wheel (c.dx, c.dy));
        EXPECT_EQ (calls, c.expected);
    }
}

TEST_F (MouseWheelNavigationTest, DefaultCallbacksMoveTheCoordinateSystem)
{
    coordinates->setTimeLeft (10000);
    coordinates->setValueCenter (0);

    // Shift: a tenth of the visible span per unit of amount, against the wheel.
    navigation->handleWheel (Mods (Mods::shiftModifier), 0, wheel (0, 0.25f));
    // Delta 0.25 gives amount 1, so the 800-unit view at 1 px per unit moves back by 80 units.
    EXPECT_DOUBLE_EQ (coordinates->getTimeLeft(), 10000 - 800 * 1.0 * 0.1);

    navigation->handleWheel (Mods(), 0, wheel (0, 0.5f));
    // Delta 0.5 gives amount 2, which raises the value centre by 2 units.
    EXPECT_DOUBLE_EQ (coordinates->getValueCenter(), 2);

    // Control: zoom around the time under the mouse.
    const double anchor = coordinates->x2t (200);
    navigation->handleWheel (Mods (Mods::ctrlModifier), 200, wheel (0, 0.25f));
    // The zoom factor is 1 + 0.2 × amount. Amount 1 gives 1.2, and amount -5 below gives 0. The
    // time under pixel 200 stays at that pixel.
    EXPECT_DOUBLE_EQ (coordinates->getTimePxPerUnit(), 1.2);
    EXPECT_NEAR (coordinates->t2x (anchor), 200, 1e-9);

    // Amount -5 gives factor 0, held at the minimum zoom.
    navigation->handleWheel (Mods (Mods::ctrlModifier), 200, wheel (0, -1.25f));
    EXPECT_DOUBLE_EQ (coordinates->getTimePxPerUnit(), 0.01);
}
} // namespace
