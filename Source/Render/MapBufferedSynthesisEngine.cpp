/*
 * Buffers engine output as mono samples and rendered pitch points, each read from a head index.
 * Reads take samples in exact block sizes and pitch points up to a time limit, and clearOutput
 * resets both.
 */
#include "Render/MapBufferedSynthesisEngine.h"

#include <algorithm>

namespace LRS
{

namespace
{
// The list is cleared when fully read and its consumed prefix erased once the head passes half,
// e.g. size 10 and head 6 leave 4.
template <typename T>
void dropConsumed (std::vector<T>& list, size_t& head)
{
    if (head == list.size())
    {
        list.clear();
        head = 0;
    }
    else if (head > list.size() / 2)
    {
        list.erase (list.begin(), list.begin() + (std::ptrdiff_t) head);
        head = 0;
    }
}
} // namespace

int MapBufferedSynthesisEngine::getNumAvailableSamples()
{
    return (int) (samples.size() - samplesHead);
}

bool MapBufferedSynthesisEngine::readSamples (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // Fails without consuming anything when too few samples are buffered. A second channel is
    // cleared.
    if (n > getNumAvailableSamples() || buffer.getNumChannels() < 1)
        return false;

    buffer.copyFrom (0, 0, samples.data() + samplesHead, n);
    if (buffer.getNumChannels() == 2)
        buffer.clear (1, 0, n);

    samplesHead += (size_t) n;
    dropConsumed (samples, samplesHead);
    return true;
}

juce::Array<RenderedPitchPoint> MapBufferedSynthesisEngine::getRenderedPitch (double limit)
{
    juce::Array<RenderedPitchPoint> result;
    // Returns points up to and including the first at or past the limit.
    if (limit <= -100.0)
        return result;

    while (pitchHead < pitchPoints.size())
    {
        const auto point = pitchPoints[pitchHead++];
        result.add (point);
        if (point.time >= limit)
            break;
    }
    dropConsumed (pitchPoints, pitchHead);
    return result;
}

void MapBufferedSynthesisEngine::clearOutput()
{
    samples.clear();
    samplesHead = 0;
    pitchPoints.clear();
    pitchHead = 0;
}

} // namespace LRS
