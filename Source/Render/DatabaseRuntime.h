#pragma once

#include "Render/SynthesisEngine.h"

#include <memory>

namespace LRS
{

/** A loaded voice database as the render system sees it: it makes the
    engines that sing with that voice. Shared by every engine made from it. */
class DatabaseRuntime
{
public:
    explicit DatabaseRuntime (const juce::String& databaseName)
        : name (databaseName) {}

    virtual ~DatabaseRuntime() = default;

    /** A new engine over the loaded voice, or null when none can be made. */
    virtual std::unique_ptr<SynthesisEngine> createEngine() = 0;

    virtual bool isValid() { return true; }

    const juce::String name;

private:
    JUCE_DECLARE_NON_COPYABLE (DatabaseRuntime)
};

} // namespace LRS
