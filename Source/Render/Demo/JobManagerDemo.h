#pragma once

#include "Render/JobManager.h"

#include <vector>

namespace LRS
{

/** A job manager whose jobs only pretend to render: for watching the
    scheduler and the job manager work without an engine. */
class JobManagerDemo : public JobManager
{
public:
    class DemoRenderJob;

    /** One chunk per second; each chunk takes `renderTimeMs` to render. */
    JobManagerDemo (Scheduler& scheduler, int renderTimeMs);

    std::unique_ptr<RenderJob> createJob (JobPriority priority, int firstChunk, int endChunk) override;

    /** Input reaching 50 chunks past the request. */
    void provideInput (const RenderJob::InputDataRequest& request) override;

    /** "H", "M" or "L" for levels 2, 1 and 0. */
    static juce::String getLevelLetter (JobPriority priority);

    /** "Job " with the base level's letter and the effective one's in
        parentheses. */
    static juce::String getJobLabel (const JobView& job);

private:
    const int renderTime;
};

class JobManagerDemo::DemoRenderJob : public RenderJob
{
public:
    DemoRenderJob (JobManager& manager, JobPriority priority, int firstChunk, int endChunk, int renderTimeMs);

    /** One chunk while less than 10 chunks of input are there. */
    int getReadiness() override;
    void consumeInput (InputDataChunk& chunk) override;

    /** A tenth of the render time per call, a chunk every tenth call; in the
        final stretch 100 ms per call and done at the fifth. */
    bool renderStep (bool final) override;

    const int renderTime;
    int stepCount = 0;
    int finalStepCount = 0;
    int inputEnd = 0;
};

} // namespace LRS
