#pragma once

#include "Render/OutputBufferWriter.h"
#include "Render/RenderJob.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace LRS
{

/** A render job that drives a synthesis engine and writes the blocks it
    reads through a block writer, splicing the new stretch onto the older
    output at both ends.

    A write the buffer refuses marks the job stalled, keeps every block and
    is tried again at the next step.
*/
class WSRenderJob : public RenderJob
{
public:
    WSRenderJob (JobManager& manager,
                 JobPriority basePriority,
                 std::shared_ptr<OutputBuffer> outputBuffer,
                 int firstChunk,
                 int endChunk);

    ~WSRenderJob() override;

    bool renderStep (bool final) override;

    /** Sets up the engine for blocks of `blockSize` samples. */
    virtual void createEngine (int blockSize, int sampleRate);

    /** One engine step. */
    virtual void renderEngine();

    /** How many whole blocks the engine has ready. */
    virtual int getNumAvailableBlocks();

    /** The next block of engine output, or null. */
    virtual std::unique_ptr<OutputBlock> readNextBlock() = 0;

    /** An empty block of the output buffer's format. */
    std::unique_ptr<OutputBlock> makeEmptyBlock() const;

    std::shared_ptr<OutputBuffer> outputBuffer;
    std::unique_ptr<OutputBuffer::Writer> writer;
    std::unique_ptr<OutputBlock> firstBlock;
    std::unique_ptr<OutputBlock> secondBlock;
    std::unique_ptr<OutputBlock> tailBlock;
    std::vector<std::unique_ptr<OutputBlock>> tailList;
    std::int16_t writeState = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (WSRenderJob)
};

} // namespace LRS
