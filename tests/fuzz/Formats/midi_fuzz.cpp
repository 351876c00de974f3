// MIDI files come from anywhere: whatever the bytes, reading must fail with a
// message or offer entries that build a project, and that project must be
// written back without a failure.
#include "Formats/MidiProjectFormat.h"
#include "Model/Project.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    MidiProjectFormat format;
    juce::MemoryInputStream input (data, size, false);

    if (! format.openMidiStream (input))
    {
        if (format.errorMessage.isEmpty() || ! format.trackInfos.empty())
            std::abort();

        return 0;
    }

    auto project = format.createProject (std::vector<bool> (format.trackInfos.size(), true));

    if (project == nullptr)
        return format.errorMessage.isEmpty() ? (std::abort(), 0) : 0;

    juce::MemoryOutputStream output;

    if (! format.writeMidi (*project, output))
        std::abort();

    return 0;
}
