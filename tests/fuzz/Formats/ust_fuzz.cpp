// UST files come from anywhere: whatever the bytes, reading must fail with a
// message or give a project whose lyrics are valid UTF-8, and exporting the
// first track's group must give text.
#include "Formats/TextDecoding.h"
#include "Formats/UtauUSTFormat.h"
#include "Model/Project.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    UtauUSTFormat format;
    auto project = format.readText (UtauUSTFormat::decodeFileBytes (data, size), "fuzz.ust");

    if (project == nullptr)
    {
        if (format.errorMessage.isEmpty())
            std::abort();

        return 0;
    }

    const auto& group = project->getTrack (0)->mainGroup;

    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto& lyrics = group.getNote (i)->lyrics;

        if (! isValidUtf8 (lyrics.toRawUTF8(), lyrics.getNumBytesAsUTF8()))
            std::abort();
    }

    if (! format.exportGroupText (project->getTrack (0)->mainReference).startsWith ("[#VERSION]\n"))
        std::abort();

    return 0;
}
