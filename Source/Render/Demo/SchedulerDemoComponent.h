#pragma once

#include "Render/Demo/JobManagerDemo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A developer's view of two demonstration job managers over one timeline,
    one chunk per pixel: drag to invalidate, right-click to start or stop a
    simulated playback, scroll to move the visible range. No menu opens it. */
class SchedulerDemoComponent : public juce::Component, private juce::Timer, private juce::ScrollBar::Listener
{
public:
    explicit SchedulerDemoComponent (LRS::Scheduler& scheduler);
    ~SchedulerDemoComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    LRS::JobManagerDemo& getManager (int index) { return index == 0 ? *first : *second; }

    /** Where the timeline starts, in pixels. */
    static constexpr int timelineOffset = 80;

    /** Where a manager's rows start inside its half. */
    static constexpr int statusRowY = 4;
    static constexpr int rowHeight = 20;
    static constexpr int firstJobRowY = statusRowY + rowHeight + 4;

    /** The area of manager `index` (0 above, 1 below). */
    juce::Rectangle<int> getManagerArea (int index) const;

private:
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void drawCurrentState (juce::Graphics& g, LRS::JobManagerDemo& manager, juce::Rectangle<int> area);

    std::unique_ptr<LRS::JobManagerDemo> first;
    std::unique_ptr<LRS::JobManagerDemo> second;
    juce::ScrollBar scrollBar { false };
    int selectionStart = -1;
    int selectionEnd = -1;
    int playhead = 0;
    bool playing = false;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE (SchedulerDemoComponent)
};
