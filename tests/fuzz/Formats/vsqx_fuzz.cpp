// VSQX files come from anywhere: whatever the bytes, reading must fail with a
// message or give a project with at least one track.
#include "Formats/TextDecoding.h"
#include "Formats/VSQXProjectFormat.h"
#include "Model/Project.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    VSQXProjectFormat format;
    auto project = format.loadFromText (decodeTextBytes (data, size), juce::File ("/fuzz/input.vsqx"));

    if (project == nullptr ? format.errorMessage.isEmpty() : project->getNumTracks() == 0)
        std::abort();

    return 0;
}
