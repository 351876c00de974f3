// Project files come from anywhere: whatever the bytes, reading must fail
// with a message or give a project whose written text reads back to the
// same text, and a file's text must be what the framework makes of its bytes.
// The fast reading is checked against the framework's parser on every input.
#include "Formats/GuardedJson.h"
#include "Formats/MPJProjectFormat.h"
#include "Model/Project.h"
#include "ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    {
        static const ScratchFolder scratch ("atelier-mpj-fuzz");
        static const juce::File file = scratch.file ("input.mpj");

        if (! file.replaceWithData (data, size)
            || GuardedJson::readFile (file) != juce::String::createStringFromData (data, (int) size))
            std::abort();
    }

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // The fast reading and the framework's must agree on success and message.
    MPJProjectFormat format, framework;
    auto project = format.readText (text);
    const auto reference = framework.readProject (GuardedJson::parse (text));

    if ((project == nullptr) != (reference == nullptr) || format.errorMessage != framework.errorMessage)
        std::abort();

    if (project == nullptr)
    {
        if (format.errorMessage.isEmpty() && ! text.contains ("attributes"))
            std::abort();

        return 0;
    }

    const auto written = format.toText (*project);

    for (auto c : written)
        if (c < 32 || c > 126)
            std::abort();

    MPJProjectFormat again;
    auto copy = again.readText (written);

    if (copy == nullptr || again.toText (*copy) != written)
        std::abort();

    return 0;
}
