#pragma once

#include "NestedObject.h"

#include <juce_data_structures/juce_data_structures.h>

/** Base of every undoable document action. */
class NestedObject::ActionBase : public juce::UndoableAction
{
public:
    ~ActionBase() override = default;
};
