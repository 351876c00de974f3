// Thumbnail cache data can be damaged or stale: whatever the bytes, loading
// either refuses them or gives a thumbnail that answers its queries and
// draws without a fault.
#include "Render/WarpedAudioThumbnail.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static juce::AudioThumbnailCache cache (1);
    juce::WarpedAudioThumbnail thumb (formats, cache);
    juce::MemoryInputStream input (data, size, false);
    thumb.loadFrom (input);

    (void) thumb.getApproximatePeak();
    float lo = 0.0f, hi = 0.0f;
    thumb.getApproximateMinMax (-1.0, 1.0e6, 0, lo, hi);
    thumb.getApproximateMinMax (0.5, 0.25, thumb.getNumChannels() - 1, lo, hi);

    juce::Image image (juce::Image::ARGB, 16, 8, true);
    juce::Graphics g (image);
    float times[17];
    for (int j = 0; j <= 16; ++j)
        times[j] = -0.1f + 0.05f * (float) j;
    thumb.drawChannelsWarped (g, image.getBounds(), times, 1.0f);
    thumb.drawChannels (g, image.getBounds(), 0.0, thumb.getTotalLength(), 2.0f);
    return 0;
}
