#include "Formats/GuardedXml.h"

#include "Formats/TextDecoding.h"

std::unique_ptr<juce::XmlElement> parseXmlGuarded (const void* data, size_t size)
{
    return parseXmlGuarded (decodeTextBytes (data, size));
}
