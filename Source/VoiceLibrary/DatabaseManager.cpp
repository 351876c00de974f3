#include "VoiceLibrary/DatabaseManager.h"

#include "Application/Base/ProcessGlobals.h"

DatabaseModel::DatabaseModel (juce::String n, bool v, juce::String l, juce::String p)
    : name (std::move (n))
    , valid (v)
    , language (std::move (l))
    , phonemeSet (std::move (p))
{
}

DatabaseModel::~DatabaseModel() = default;

DatabaseManager* DatabaseManager::getInstance()
{
    return ProcessGlobals::get()
        .getSingletonSlot (ProcessGlobals::Singleton::databaseManager)
        .getOrCreate<DatabaseManager> ([] { return new DatabaseManager(); });
}

DatabaseManager::DatabaseManager() = default;
DatabaseManager::~DatabaseManager() = default;

std::shared_ptr<DatabaseModel> DatabaseManager::findDatabase (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);

    for (auto& database : databases)
        if (database->getName() == name)
            return database;

    return nullptr;
}

std::vector<std::shared_ptr<DatabaseModel>> DatabaseManager::getDatabases() const
{
    const juce::ScopedLock sl (lock);
    return databases;
}

void DatabaseManager::addDatabase (std::shared_ptr<DatabaseModel> database)
{
    const juce::ScopedLock sl (lock);
    databases.push_back (std::move (database));
}

void DatabaseManager::clear()
{
    const juce::ScopedLock sl (lock);
    databases.clear();
}
