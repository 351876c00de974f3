/*
 * Steps a render job through numbered write states, one state per call of renderStep. The states
 * run as follows: set up the writer and engine (0), gather two blocks (1), write the start splice
 * with them (2), stream one block per step (3), gather a tail block and up to three more once the
 * step is final (4), write the end splice (5), and stay done (6). The engine hooks createEngine,
 * renderEngine, getNumAvailableBlocks and readNextBlock are driven from renderStep. Blocks read
 * from the engine sit in the job's fields until the writer accepts them, so a refused write leaves
 * them for the next step.
 */
#include "Render/WSRenderJob.h"

namespace LRS
{

// The chunk range goes to RenderJob, and the job holds a shared reference to the output buffer.
WSRenderJob::WSRenderJob (JobManager& managerToUse,
                          JobPriority basePriorityToUse,
                          std::shared_ptr<OutputBuffer> outputBufferToUse,
                          int first,
                          int end)
    : RenderJob (managerToUse, basePriorityToUse, first, end)
    , outputBuffer (std::move (outputBufferToUse))
{
}

WSRenderJob::~WSRenderJob()
{
    // Releases the writer before any blocks still held for a refused start or end write.
    writer.reset();
    firstBlock.reset();
    secondBlock.reset();
    tailBlock.reset();
    tailList.clear();
}

void WSRenderJob::createEngine (int, int)
{
}

void WSRenderJob::renderEngine()
{
}

int WSRenderJob::getNumAvailableBlocks()
{
    // With this base version, state 1 never sees two blocks and the job never leaves it, so a
    // working engine overrides it.
    return 0;
}

std::unique_ptr<OutputBlock> WSRenderJob::makeEmptyBlock() const
{
    auto block = std::make_unique<OutputBlock>();
    // Without a buffer the block stays default-constructed.
    if (outputBuffer != nullptr)
        outputBuffer->makeSilentBlock (*block);
    return block;
}

bool WSRenderJob::renderStep (bool final)
{
    // Only the streaming state reacts to final, by switching to gathering the tail.
    if (writeState == 3 && final)
        writeState = 4;

    switch (writeState)
    {
        case 0:
        {
            // A local copy of the shared pointer holds the buffer for the rest of this step.
            auto buffer = outputBuffer;
            if (buffer == nullptr)
            {
                // No buffer means nothing to write, so the job goes straight to its finished state
                // and reports done.
                writeState = 6;
                outputStarted = true;
                return true;
            }
            writer = buffer->createWriter (firstChunk);
            createEngine (buffer->getBlockSize(), buffer->getSampleRate());
            writeState = 1;
            return false;
        }

        case 1:
            renderEngine();
            if (getNumAvailableBlocks() >= 2)
            {
                firstBlock = readNextBlock();
                secondBlock = readNextBlock();
                // A read that yields null is replaced by a silent block, so the start write always
                // gets two blocks.
                if (firstBlock == nullptr)
                    firstBlock = makeEmptyBlock();
                if (secondBlock == nullptr)
                    secondBlock = makeEmptyBlock();
                writeState = 2;
            }
            return false;

        case 2:
        {
            const int before = writer->getCurrentBlock();
            bool writerFinished = false;
            // On refusal both blocks stay in their fields and this state runs again at the next
            // step.
            if (! writer->writeStart (*firstBlock, *secondBlock, writerFinished))
            {
                setStalled (true);
                return false;
            }
            firstBlock.reset();
            secondBlock.reset();
            setStalled (false);
            outputStarted = true;
            if (writerFinished)
            {
                writeState = 6;
                return true;
            }
            writeState = 3;
            // Returns true only if the writer moved on to another block.
            return writer->getCurrentBlock() != before;
        }

        case 3:
        {
            const int before = writer->getCurrentBlock();
            renderEngine();
            if (getNumAvailableBlocks() >= 1)
            {
                if (auto block = readNextBlock())
                {
                    // A writer that refuses a streamed block ends the job, and that block is
                    // dropped.
                    if (! writer->writeNext (*block))
                    {
                        writeState = 6;
                        return true;
                    }
                }
            }
            return writer->getCurrentBlock() != before;
        }

        case 4:
            renderEngine();
            // The tail is taken only once at least three blocks are ready: one for tailBlock and
            // up to three for tailList.
            if (getNumAvailableBlocks() >= 3)
            {
                tailBlock = readNextBlock();
                if (tailBlock == nullptr)
                    tailBlock = makeEmptyBlock();
                while (tailList.size() < 3)
                {
                    auto block = readNextBlock();
                    if (block == nullptr)
                        break;
                    tailList.push_back (std::move (block));
                }
                // One block past the third is read and dropped.
                if (tailList.size() == 3)
                    readNextBlock();
                writeState = 5;
            }
            return false;

        case 5:
        {
            // After an end write that succeeded without finishing the writer, tailBlock is null
            // and each later step just reports done.
            if (tailBlock == nullptr)
                return true;

            // Copies are passed so tailList keeps its blocks if the writer refuses them.
            std::vector<OutputBlock> remaining;
            remaining.reserve (tailList.size());
            for (auto& block : tailList)
                remaining.push_back (*block);

            bool writerFinished = false;
            if (! writer->writeEnd (*tailBlock, remaining, writerFinished))
            {
                setStalled (true);
                return false;
            }
            tailBlock.reset();
            tailList.clear();
            setStalled (false);
            if (writerFinished)
                writeState = 6;
            return true;
        }

        default:
            return true;
    }
}

} // namespace LRS
