/*
 * Keeps the single tooltip window in a function-local static pointer, which create replaces and
 * destroy clears.
 */
#include "UI/TooltipSingleton.h"

namespace
{
std::unique_ptr<juce::TooltipWindow>& holder()
{
    static std::unique_ptr<juce::TooltipWindow> window;
    return window;
}
} // namespace

juce::TooltipWindow* TooltipSingleton::create (juce::Component& parent)
{
    // The old window is deleted before the new one is built.
    holder().reset();
    holder() = std::make_unique<juce::TooltipWindow> (&parent, 700);
    holder()->setAlwaysOnTop (true);
    return holder().get();
}

juce::TooltipWindow* TooltipSingleton::getInstance()
{
    return holder().get();
}

void TooltipSingleton::destroy()
{
    holder().reset();
}
