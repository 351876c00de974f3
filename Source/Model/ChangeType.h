#pragma once

#include <juce_core/juce_core.h>

/** What happened to one item of a list, as the list's change events report it. */
namespace ChangeType
{
enum : juce::int32
{
    added = 0,
    edited = 1,
    removed = 2
};
} // namespace ChangeType
