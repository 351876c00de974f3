#pragma once

#include "Model/TimeAxis.h"
#include "Render/GroupManager.h"
#include "Render/PhonemeSegment.h"
#include "Render/SynthesisEngine.h"
#include "Render/WSRenderJob.h"

#include <array>
#include <memory>
#include <vector>

namespace LRS
{

/** The render job of one group reference: sets up an engine for the
    group's voice at its first render step, feeds it the segments and
    control points of each input chunk on its own time line (zero at
    `timeOffset`, at least 0.5 s before the first sung segment), and reads
    its output back block by block on the project's time line.

    An exception from the engine ends the engine's part: the job logs one
    warning and writes silence for the rest of its range.
*/
class GroupManager::GroupRenderJob : public WSRenderJob
{
public:
    /** The input of one request: segments with their start times and the
        seven parameter arrays, one value per control point. */
    class InputDataChunk : public RenderJob::InputDataChunk
    {
    public:
        struct TimedSegment
        {
            PhonemeSegment segment;
            double start = 0.0;
        };

        Blick::Time controlStart = 0;
        Blick::Time controlStep = GroupManager::controlStep;
        std::array<std::vector<float>, 7> parameters;
        std::vector<TimedSegment> segments;
    };

    GroupRenderJob (GroupManager& manager, JobPriority priority, int firstChunk, int endChunk);
    ~GroupRenderJob() override;

    int getReadiness() override;
    void consumeInput (RenderJob::InputDataChunk& chunk) override;
    void createEngine (int blockSize, int sampleRate) override;
    void renderEngine() override;
    int getNumAvailableBlocks() override;
    std::unique_ptr<OutputBlock> readNextBlock() override;

    /** 20 × log10 (max (L + 48, 0) / 12 + 1e-7) + L below −36 dB, else L. */
    static float bendLoudness (float decibels) noexcept;

    /** 440 × 2^((p − 69) / 12). */
    static double pitchToHertz (double pitch) noexcept;

    bool needsLeadIn = true;
    int blockSize = 0;
    int sampleRate = 0;
    int startChunk = 0;
    juce::int64 samplePosition = 0;
    double timeOffset = 0.0;
    double startTime = 0.0;
    std::unique_ptr<SynthesisEngine> engine;
    juce::String databaseName;

    /** The project manager's time-axis copy, held so that a job still
        queued after its managers are gone never reads a deleted one. */
    const std::shared_ptr<const TimeAxis> timeAxis;

    /** Set once the engine threw: its output is silence from then on. */
    bool engineFailed = false;

protected:
    /** The engine of the voice, or the tone engine when the voice has no
        runtime or the runtime makes none. createEngine wraps it. */
    virtual std::unique_ptr<SynthesisEngine> createVoiceEngine();

private:
    template <typename Call>
    bool guarded (Call&& call);

    JUCE_DECLARE_NON_COPYABLE (GroupRenderJob)
};

} // namespace LRS
