/*
 * Draws two demo job managers that share one scheduler, one chunk per pixel to the right of
 * timelineOffset, and passes them the user's actions. A 30-ms timer repaints, and while playing it
 * moves the playhead one chunk every third tick. A left drag marks a span that is invalidated on
 * release, a right click toggles playback at the clicked x, and the scroll bar sets both managers'
 * visible range. Each paint reads the managers' dirty chunks, job views and windows afresh, and
 * slow steps are timed to standard output.
 */
#include "Render/Demo/SchedulerDemoComponent.h"

#include <iostream>

namespace
{
constexpr int scrollBarHeight = 14;

// Prints how long a step of the view took, when it took long enough to
// matter.
class ElapsedPrinter
{
public:
    explicit ElapsedPrinter (const char* whatToUse)
        : what (whatToUse)
        , start (juce::Time::getMillisecondCounterHiRes()) {}

    ~ElapsedPrinter()
    {
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // Only steps longer than 10 ms are printed, so a normal frame leaves the console quiet.
        if (seconds > 0.01)
            std::cout << "Info: time elapsed (" << what << ") = " << seconds << std::endl;
    }

private:
    const char* what;
    const double start;
};
} // namespace

SchedulerDemoComponent::SchedulerDemoComponent (LRS::Scheduler& scheduler)
    : first (std::make_unique<LRS::JobManagerDemo> (scheduler, 40))
    , second (std::make_unique<LRS::JobManagerDemo> (scheduler, 80))
{
    scrollBar.setAutoHide (false);
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);
    startTimer (30);
}

SchedulerDemoComponent::~SchedulerDemoComponent()
{
    stopTimer();
    scrollBar.removeListener (this);
}

juce::Rectangle<int> SchedulerDemoComponent::getManagerArea (int index) const
{
    // The scroll bar strip is taken off the bottom first. With an odd height, the lower manager
    // gets the extra row.
    auto area = getLocalBounds().withTrimmedBottom (scrollBarHeight);
    const int half = area.getHeight() / 2;
    return index == 0 ? area.removeFromTop (half) : area.withTrimmedTop (half);
}

void SchedulerDemoComponent::resized()
{
    // One pixel per chunk, so an 880-pixel-wide component gives each manager 800 chunks.
    const int length = std::max (0, getWidth() - timelineOffset);
    first->setLength (length);
    second->setLength (length);

    scrollBar.setBounds (getLocalBounds().removeFromBottom (scrollBarHeight).withTrimmedLeft (timelineOffset));
    scrollBar.setRangeLimits (0.0, (double) length, juce::dontSendNotification);
    // The thumb covers a quarter of the timeline and keeps its current start; for example, 800
    // chunks give a 200-chunk range.
    scrollBar.setCurrentRange (scrollBar.getCurrentRangeStart(), length / 4.0, juce::dontSendNotification);
}

void SchedulerDemoComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    const ElapsedPrinter printer ("scrollBarMoved");
    // Both managers get the same visible span, from the thumb's start to its start plus its size.
    const auto end = newRangeStart + bar->getCurrentRangeSize();
    first->setVisibleRange (newRangeStart, end);
    second->setVisibleRange (newRangeStart, end);
}

void SchedulerDemoComponent::timerCallback()
{
    // At 30 ms per tick, the playhead moves about every 90 ms, roughly 11 chunks a second.
    if (playing && ++ticks % 3 == 0)
    {
        const ElapsedPrinter printer ("setPlaybackStatus");
        ++playhead;
        first->setPlayheadPosition (playhead, true);
        second->setPlayheadPosition (playhead, true);
    }
    repaint();
}

void SchedulerDemoComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // A left press starts a new, empty selection. Right presses are handled in mouseUp.
    selectionStart = selectionEnd = e.x;
    repaint();
}

void SchedulerDemoComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // Ordered so that a drag to the left still gives a start below the end.
    selectionStart = std::min (e.getMouseDownX(), e.x);
    selectionEnd = std::max (e.getMouseDownX(), e.x);
    repaint();
}

void SchedulerDemoComponent::mouseUp (const juce::MouseEvent& e)
{
    // A right click toggles playback and leaves any selection as it is.
    if (e.mods.isRightButtonDown() || e.mods.isPopupMenu())
    {
        playing = ! playing;
        if (playing)
        {
            // A click over the label column starts the playhead at chunk 0.
            playhead = std::max (0, e.x - timelineOffset);
            first->setPlayheadPosition (playhead, true);
            second->setPlayheadPosition (playhead, true);
        }
        else
        {
            first->setPlayheadPosition (-1.0, false);
            second->setPlayheadPosition (-1.0, false);
        }
        return;
    }

    // A click without a drag leaves start equal to end, so nothing is invalidated.
    if (selectionStart >= 0 && selectionEnd > selectionStart)
    {
        // Pixel positions become chunk positions by taking off the label column, so a selection
        // that starts over the labels gives a negative start.
        const auto start = (double) (selectionStart - timelineOffset);
        const auto end = (double) (selectionEnd - timelineOffset);
        first->invalidate (start, end);
        second->invalidate (start, end);
    }
    // Reset to -1 so paint draws no selection.
    selectionStart = selectionEnd = -1;
    repaint();
}

void SchedulerDemoComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    {
        const ElapsedPrinter printer ("drawCurrentState");
        drawCurrentState (g, *first, getManagerArea (0));
        drawCurrentState (g, *second, getManagerArea (1));
    }

    if (selectionStart >= 0 && selectionEnd > selectionStart)
    {
        g.setColour (juce::Colours::blue.withAlpha (0.5f));
        // The overlay stops above the scroll bar strip.
        g.fillRect (selectionStart, 0, selectionEnd - selectionStart, getHeight() - scrollBarHeight);
    }
}

void SchedulerDemoComponent::drawCurrentState (juce::Graphics& g, LRS::JobManagerDemo& manager, juce::Rectangle<int> area)
{
    const auto bits = manager.getDirtyChunks();
    const auto jobs = manager.getJobViews();
    const auto windows = manager.getWindows();
    const int windowStart = windows.playheadStart, windowEnd = windows.playheadEnd;
    const bool following = windows.followPlayhead;

    const int x0 = area.getX() + timelineOffset;
    const int y0 = area.getY();

    // The playhead window is shaded only while it follows the playhead and is not empty.
    if (following && windowEnd > windowStart)
    {
        g.setColour (juce::Colours::lightgreen);
        g.fillRect (x0 + windowStart, y0, windowEnd - windowStart, area.getHeight());
    }

    g.setColour (juce::Colours::black);
    g.setFont (12.0f);
    g.drawText ("dataStatus", area.getX() + 2, y0 + statusRowY, timelineOffset - 4, rowHeight, juce::Justification::centredLeft);

    for (int i = 0; i < bits.size(); ++i)
    {
        // A set bit draws light grey and a clear bit red, one pixel per chunk.
        g.setColour (juce::Colour (bits[i] ? 0xffd3d3d3 : 0xffff0000));
        g.fillRect (x0 + i, y0 + statusRowY, 1, rowHeight);
    }

    int y = y0 + firstJobRowY;
    for (auto& job : jobs)
    {
        // Jobs in their final stretch are drawn pink and 10 pixels wider, jobs still in the
        // created state dark blue, and all others grey.
        const bool finalStretch = job.state == LRS::RenderJob::inputRequestedFinal || job.state == LRS::RenderJob::renderingFinal;
        // At least one pixel wide, so an empty job still shows.
        const int width = std::max (1, job.endChunk - job.firstChunk) + (finalStretch ? 10 : 0);
        juce::Colour colour (0xffd3d3d3);
        if (finalStretch)
            colour = juce::Colour (0xffffc0cb);
        else if (job.state == LRS::RenderJob::created)
            colour = juce::Colour (0xff00008b);

        g.setColour (colour);
        g.fillRect (x0 + job.firstChunk, y, width, rowHeight);
        g.setColour (juce::Colours::black);
        g.drawText (LRS::JobManagerDemo::getJobLabel (job), area.getX() + 2, y, timelineOffset - 4, rowHeight, juce::Justification::centredLeft);
        // Each job gets its own row, 2 pixels apart and with no limit, so a long job list runs
        // past the manager's half.
        y += rowHeight + 2;
    }
}
