#pragma once

#include "Render/DatabaseRuntime.h"

#include <memory>
#include <vector>

namespace LRS
{

/** The process-wide cache of loaded voices by name.

    No voice loads yet: every lookup answers none, so every render job sings
    the tone engine. The engine adapter replaces the lookup in place.
*/
class DatabaseRuntimeManager
{
public:
    /** Created on first use; null once deleted at shutdown. */
    static DatabaseRuntimeManager* getInstance();

    /** Deletes the instance for good. */
    static void deleteInstance();

    /** The runtime of the voice called `name`, or null. */
    std::shared_ptr<DatabaseRuntime> getRuntime (const juce::String& name);

private:
    DatabaseRuntimeManager() = default;

    juce::CriticalSection lock;
    std::vector<std::shared_ptr<DatabaseRuntime>> cache;

    JUCE_DECLARE_NON_COPYABLE (DatabaseRuntimeManager)
};

} // namespace LRS
