// Legacy project files come from anywhere: whatever the bytes, reading must
// fail with a message or give a project, without touching any file.
#include "Formats/QMRProjectFormat.h"
#include "Model/Project.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    QMRProjectFormat format;
    auto project = format.loadFromText (text, {});

    if (project == nullptr ? format.errorMessage.isEmpty() : project->getFileName().isNotEmpty())
        std::abort();

    return 0;
}
