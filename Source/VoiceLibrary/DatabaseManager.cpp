/*
 * Keeps the process's one list of voice database models in a ProcessGlobals slot and rebuilds it
 * by scanning the databases folder. A scan reads the disk without the lock, then swaps its list in
 * under the lock. Tickets taken when each scan starts keep an older scan from overwriting a newer
 * one. Readers get shared pointers or copies, and listeners are guarded by a lock of their own.
 */
#include "VoiceLibrary/DatabaseManager.h"

#include "Application/Base/ApplicationSettings.h"
#include "Application/Base/ProcessGlobals.h"

namespace
{
SingletonSlot& slot()
{
    return ProcessGlobals::get().getSingletonSlot (ProcessGlobals::Singleton::databaseManager);
}
} // namespace

DatabaseManager* DatabaseManager::getInstance()
{
    return slot().getOrCreate<DatabaseManager> ([] { return new DatabaseManager(); });
}

void DatabaseManager::deleteInstance()
{
    slot().destroy();
}

DatabaseManager::DatabaseManager()
{
    scanDatabases();
}

DatabaseManager::~DatabaseManager() = default;

void DatabaseManager::scanDatabases()
{
    // Example: scans with tickets 1 and 2 overlap and scan 2 finishes first; when scan 1 finishes,
    // 1 is below databasesTicket 2, so its list is dropped.
    const auto ticket = nextTicket.fetch_add (1);

    std::vector<std::shared_ptr<DatabaseModel>> found;
    const auto folder = ApplicationSettings::getDatabasesFolder();

    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        {
            // Staging folders of the installers are hidden: a half-installed
            // voice is never listed.
            if (entry.isHidden())
                continue;

            if (auto model = createDatabaseModel (entry.getFile()); model != nullptr && model->isValid())
                found.push_back (std::move (model));
        }

    std::vector<std::shared_ptr<DatabaseModel>> old;
    {
        const juce::ScopedLock sl (lock);
        if (ticket < databasesTicket)
            return;

        old.swap (databases);
        databases = std::move (found);
        databasesTicket = ticket;
        old.clear();
    }
}

std::shared_ptr<DatabaseModel> DatabaseManager::findDatabase (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);

    // The shared pointer keeps a returned model alive even after a later scan replaces the list.
    for (const auto& database : databases)
        if (database->getName() == name)
            return database;

    return nullptr;
}

std::vector<std::shared_ptr<DatabaseModel>> DatabaseManager::getDatabases() const
{
    const juce::ScopedLock sl (lock);
    return databases;
}

void DatabaseManager::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.add (listener);
}

void DatabaseManager::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.remove (listener);
}

void DatabaseManager::notifyVoiceFilesChanged (const juce::String& voiceName)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.call ([&voiceName] (Listener& l) { l.voiceFilesChanged (voiceName); });
}
