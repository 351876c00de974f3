#pragma once

#include "Application/Base/GuardedXml.h"

#include <cstddef>
#include <memory>

/** The bytes of a foreign project file decoded leniently with
    decodeTextBytes (invalid sequences become U+FFFD), then parseXmlGuarded. */
std::unique_ptr<juce::XmlElement> parseXmlGuarded (const void* data, size_t size);
