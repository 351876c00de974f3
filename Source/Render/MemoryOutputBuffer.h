#pragma once

#include "Render/OutputBuffer.h"

#include <memory>
#include <vector>

namespace LRS
{

/** An output buffer that keeps its blocks in memory. A block never written
    or stored silent carries no audio. */
class MemoryOutputBuffer : public OutputBuffer
{
public:
    /** Block size, sample rate and channel count of at least 1. */
    static std::shared_ptr<MemoryOutputBuffer> create (int blockSize, int sampleRate, int numChannels);

    ~MemoryOutputBuffer() override;

    void writeBlock (int index, const OutputBlock& block) override;
    void writeAudio (int index, const juce::AudioBuffer<float>& audio) override;
    void readBlock (int index, OutputBlock& block) override;

protected:
    void resizeStorage (int oldCount, int newCount) override;

private:
    MemoryOutputBuffer (int blockSize, int sampleRate, int numChannels);

    juce::CriticalSection lock;
    std::vector<std::unique_ptr<OutputBlock>> blocks;
};

} // namespace LRS
