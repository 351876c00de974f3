/*
 * Makes one manager on first use behind a process-wide lock, and looks up cached runtimes by name
 * under the manager's own lock. Once deleteInstance has run, getInstance returns null instead of
 * making a new manager.
 */
#include "Render/DatabaseRuntimeManager.h"

namespace LRS
{

namespace
{
juce::CriticalSection& instanceLock()
{
    static juce::CriticalSection lock;
    return lock;
}

DatabaseRuntimeManager* instance = nullptr;
bool deleted = false;
} // namespace

DatabaseRuntimeManager* DatabaseRuntimeManager::getInstance()
{
    const juce::ScopedLock hold (instanceLock());
    if (instance == nullptr && ! deleted)
        instance = new DatabaseRuntimeManager();
    return instance;
}

void DatabaseRuntimeManager::deleteInstance()
{
    const juce::ScopedLock hold (instanceLock());
    delete instance;
    instance = nullptr;
    deleted = true;
}

std::shared_ptr<DatabaseRuntime> DatabaseRuntimeManager::getRuntime (const juce::String& name)
{
    const juce::ScopedLock hold (lock);
    // A linear search in which the first runtime with a matching name wins, so a later duplicate
    // is never returned.
    for (auto& runtime : cache)
        if (runtime->name == name)
            return runtime;
    return nullptr;
}

} // namespace LRS
