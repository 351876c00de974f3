#pragma once

#include "VoiceLibrary/DatabaseModel.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** The process-wide list of installed voice databases, in the order the
    "databases" folder lists them. Lookups may come from any thread; the lock
    is held for lookups, copies and the swap of a new list only, never while
    the disk is read. */
class DatabaseManager
{
public:
    /** Told when a voice's files were changed, so that holders of loaded
        voice data drop it. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void voiceFilesChanged (const juce::String& voiceName) = 0;
    };

    /** The instance, made (and scanned) on first use; null while it is being
        made and after deleteInstance. */
    static DatabaseManager* getInstance();

    /** Deletes the instance at shutdown; getInstance answers null afterwards. */
    static void deleteInstance();

    ~DatabaseManager();

    /** Rebuilds the list from the folder. A scan that started before the
        scan whose list is in place never replaces it. */
    void scanDatabases();

    /** The first database whose name equals `name` exactly, or empty. */
    std::shared_ptr<DatabaseModel> findDatabase (const juce::String& name) const;

    /** A copy of the list. */
    std::vector<std::shared_ptr<DatabaseModel>> getDatabases() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Calls every listener; the list's lock is not held meanwhile. */
    void notifyVoiceFilesChanged (const juce::String& voiceName);

private:
    DatabaseManager();

    juce::CriticalSection lock;
    std::vector<std::shared_ptr<DatabaseModel>> databases;
    std::atomic<juce::uint64> nextTicket { 1 };
    juce::uint64 databasesTicket = 0; ///< guarded by lock

    juce::CriticalSection listenerLock;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (DatabaseManager)
};
