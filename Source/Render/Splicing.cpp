#include "Render/Splicing.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace LRS::Splicing
{

void shiftSamples (juce::AudioBuffer<float>& audio, int s)
{
    const int n = audio.getNumSamples();
    if (s == 0 || n == 0)
        return;
    const int count = n - std::abs (s);
    if (count <= 0)
        return;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        auto* d = audio.getWritePointer (c);
        if (s > 0)
            std::memmove (d + s, d, (size_t) count * sizeof (float));
        else
            std::memmove (d, d - s, (size_t) count * sizeof (float));
    }
}

double windowScore (const float* x, const float* y, int length, int i, bool& valid)
{
    double sum = 0.0;
    double largest = 0.0;
    for (int j = 0; j < length; ++j)
    {
        sum += std::abs ((double) x[j] - (double) y[j]);
        largest = std::max (largest, (double) std::abs (x[j]));
        largest = std::max (largest, (double) std::abs (y[j]));
    }
    valid = largest > 0.0 && length > 0;
    if (! valid)
        return 0.0;
    return (sum / length) / largest - 0.1 * std::exp (-0.00001 * (double) i * (double) i);
}

namespace
{
constexpr double noScore = 1000000000.0;
}

int findStartOffset (const float* oldBlock, const float* stream, int blockSize, int overlap)
{
    const int d = std::min (blockSize / 2, 2 * overlap) / 2;
    const int windowStart = blockSize - overlap;
    double best = noScore;
    int bestI = 0;
    for (int i = std::max (-d, -windowStart); i < d; ++i)
    {
        bool valid = false;
        const auto score = windowScore (oldBlock + windowStart, stream + windowStart + i, overlap, i, valid);
        if (valid && score < best)
        {
            best = score;
            bestI = i;
        }
    }
    return -bestI;
}

int findSplicePoint (const double* runningSum, int n, int w)
{
    const int h = n / 2;
    int g = h;
    double best = 0.0;
    bool found = false;
    for (int candidate = h; candidate <= n - w - 1; ++candidate)
    {
        const double value = (runningSum[candidate + w] - runningSum[candidate]) / w - 0.01 * candidate / n;
        if (! found || value < best)
        {
            best = value;
            g = candidate;
            found = true;
        }
    }
    return g;
}

int findFineShift (const float* oldAudio, const float* newAudio, int n, int g, int w)
{
    double best = noScore;
    int bestI = 0;
    for (int i = -std::min (g - w, w); i < std::min (n - g - w, w); ++i)
    {
        bool valid = false;
        const auto score = windowScore (newAudio + g, oldAudio + g + i, w, i, valid);
        if (valid && score < best)
        {
            best = score;
            bestI = i;
        }
    }
    return bestI;
}

double kernel (double x)
{
    const float xf = (float) std::abs (x);
    const float x2 = xf * xf;
    const float x3 = x2 * xf;
    const float x4 = x3 * xf;
    const float x5 = x4 * xf;
    if (xf < 1.0f)
        return 1.0 - (25.0 / 12.0) * x2 + (5.0 / 12.0) * x3 + (13.0 / 12.0) * x4 - (5.0 / 12.0) * x5;
    if (xf < 2.0f)
        return 1.0 + (5.0 / 12.0) * xf - (35.0 / 8.0) * x2 + (35.0 / 8.0) * x3 - (13.0 / 8.0) * x4 + (5.0 / 24.0) * x5;
    if (xf < 3.0f)
        return 3.0 - (29.0 / 4.0) * xf + (155.0 / 24.0) * x2 - (65.0 / 24.0) * x3 + (13.0 / 24.0) * x4 - (1.0 / 24.0) * x5;
    return 0.0;
}

double interpolate (const float* t, int length, double e)
{
    const auto base = (int) e;
    const double f = e - base;
    // On a sample the kernel is 1 there and 0 at every other tap; reading the
    // sample itself keeps an unwarped stretch bit-exact.
    if (f == 0.0)
        return t[juce::jlimit (0, length - 1, base)];
    double sum = 0.0;
    for (int l = -3; l <= 4; ++l)
    {
        const int tap = juce::jlimit (0, length - 1, base + l);
        sum += kernel (std::abs (l - f)) * t[tap];
    }
    return sum;
}

void warp (const float* t, int tLength, int n, int o, int w, float* r)
{
    const int v = n - 10;
    const double a2 = v > 0 ? -3.0 * o / ((double) v * v) : 0.0;
    const double a3 = v > 0 ? 2.0 * o / ((double) v * v * v) : 0.0;
    for (int k = 0; k < n + w; ++k)
    {
        if (k >= n)
        {
            r[k] = t[k - o];
        }
        else if (k < 10)
        {
            r[k] = t[k];
        }
        else
        {
            const float u = (float) (k - 10) * (float) (k - 10);
            const double e = k + a2 * u + a3 * (k - 10) * u;
            r[k] = (float) interpolate (t, tLength, e);
        }
    }
}

int bestOverlap (juce::AudioBuffer<float>& oldAudio, const juce::AudioBuffer<float>& newAudio, int overlap)
{
    const int n = std::min (oldAudio.getNumSamples(), newAudio.getNumSamples());
    if (n <= 0)
        return 0;
    const int h = n / 2;
    const int w = std::min (h, overlap);
    if (w <= 0)
        return 0;

    const auto* o0 = oldAudio.getReadPointer (0);
    const auto* t0 = newAudio.getReadPointer (0);
    std::vector<double> d ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        d[(size_t) i + 1] = d[(size_t) i] + std::abs ((double) o0[i] - (double) t0[i]);

    const int g = findSplicePoint (d.data(), n, w);
    const int o = findFineShift (o0, t0, n, g, w);
    const int spliceAt = g + o;

    std::vector<float> r ((size_t) (spliceAt + w));
    const int channels = std::min (oldAudio.getNumChannels(), newAudio.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        warp (newAudio.getReadPointer (c), newAudio.getNumSamples(), spliceAt, o, w, r.data());
        auto* dest = oldAudio.getWritePointer (c);
        for (int k = 0; k < spliceAt; ++k)
            dest[k] = r[(size_t) k];
        for (int k = 0; k < w; ++k)
        {
            const float fadeIn = (float) k / (float) w;
            dest[spliceAt + k] = dest[spliceAt + k] * fadeIn + r[(size_t) (spliceAt + k)] * (1.0f - fadeIn);
        }
    }
    return spliceAt + w;
}

} // namespace LRS::Splicing
