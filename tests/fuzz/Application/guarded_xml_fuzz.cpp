// Any bytes through the guarded XML reader: it answers without reading out of
// bounds or hanging, and what it accepts can be written out and read again.
#include "Application/Base/GuardedXml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto element = GuardedXml::parseBytes (data, size);
    if (element == nullptr)
        return 0;

    GuardedXml::parseText (element->toString());

    return 0;
}
