// VPR archives come from anywhere: whatever the bytes, reading must fail with
// a message or give a project with at least one track, within the memory a
// fuzzer allows.
#include "Formats/VPRProjectFormat.h"
#include "Model/Project.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    VPRProjectFormat format;
    auto project = format.loadFromStream (stream);

    if (project == nullptr ? format.errorMessage.isEmpty() : project->getNumTracks() == 0)
        std::abort();

    return 0;
}
