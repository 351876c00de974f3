/*
 * Checks the scheduler demo view. It covers what the view paints for a manager whose chunks are
 * all unrendered, how a job's label spells its base and effective levels, when a demo job asks for
 * more input, and how many steps its final stretch takes.
 */
#include "Render/Demo/SchedulerDemoComponent.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

using LRS::JobManagerDemo;
using LRS::JobPriority;

TEST (SchedulerDemoComponentTest, PaintsUnrenderedChunksRedAndLabelsTheJob)
{
    // No pool threads, so the level-0 job that manager 0 gets stays unrendered while the view is
    // painted.
    auto scheduler = std::make_unique<LRS::Scheduler> (0);
    {
        SchedulerDemoComponent view (*scheduler);
        view.setSize (SchedulerDemoComponent::timelineOffset + 200, 300);
        // Both managers are emptied, then manager 0 alone gets 200 chunks; at this width the
        // checks assume one pixel per chunk.
        view.getManager (0).setLength (0.0);
        view.getManager (1).setLength (0.0);
        view.getManager (0).setLength (200.0);

        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }

        const auto area = view.getManagerArea (0);
        const int cellsY = area.getY() + SchedulerDemoComponent::statusRowY + SchedulerDemoComponent::rowHeight / 2;
        const int barY = area.getY() + SchedulerDemoComponent::firstJobRowY + SchedulerDemoComponent::rowHeight / 2;
        for (int chunk : { 0, 100, 199 })
        {
            // Chunks 0, 100 and 199 are the first, a middle and the last pixel of the timeline,
            // checked in both the status row and the first job row.
            const int x = SchedulerDemoComponent::timelineOffset + chunk;
            EXPECT_EQ (image.getPixelAt (x, cellsY).getARGB(), 0xffff0000u) << chunk;
            EXPECT_EQ (image.getPixelAt (x, barY).getARGB(), 0xff00008bu) << chunk;
        }

        const auto jobs = view.getManager (0).getJobViews();
        ASSERT_EQ (jobs.size(), 1u);
        EXPECT_EQ (JobManagerDemo::getJobLabel (jobs[0]), "Job L(L)");
    }
    scheduler.reset();
}

TEST (SchedulerDemoComponentTest, LabelsNameBaseAndEffectiveLevels)
{
    struct Case
    {
        int base, effective;
        const char* label;
    };
    // Levels 2, 1 and 0 read as H, M and L, with the base level first and the effective level in
    // brackets.
    for (const auto& c : { Case { 2, 2, "Job H(H)" }, Case { 2, 0, "Job H(L)" }, Case { 1, 1, "Job M(M)" } })
    {
        JobManagerDemo::JobView v;
        v.basePriority = JobPriority ((std::uint16_t) c.base);
        v.effectivePriority = JobPriority ((std::uint16_t) c.effective);
        EXPECT_EQ (JobManagerDemo::getJobLabel (v), c.label);
    }
}

TEST (SchedulerDemoComponentTest, TheDemoJobAsksForInputWhileLessThanTenChunksAreThere)
{
    LRS::Scheduler scheduler (0);
    JobManagerDemo manager (scheduler, 10);
    // A demo job from chunk 5 to 40 with 10; its readiness drops at inputEnd 15, ten chunks past
    // its start at 5.
    JobManagerDemo::DemoRenderJob job (manager, JobPriority (0), 5, 40, 10);
    struct Case
    {
        int inputEnd, readiness;
    };
    for (const auto& c : { Case { 0, 1 }, Case { 14, 1 }, Case { 15, 0 }, Case { 60, 0 } })
    {
        job.inputEnd = c.inputEnd;
        EXPECT_EQ (job.getReadiness(), c.readiness) << c.inputEnd;
    }

    // The final stretch completes on the fifth call.
    for (int call = 1; call <= 5; ++call)
        EXPECT_EQ (job.renderStep (true), call == 5) << call;
}
