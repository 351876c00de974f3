#pragma once

#include "VoiceLibrary/F0Model.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** An installed voice database. */
class DatabaseModel
{
public:
    DatabaseModel (juce::String name, bool valid, juce::String language, juce::String phonemeSet);
    virtual ~DatabaseModel();

    virtual juce::String getName() const { return name; }
    /** True when the database loaded its description. */
    virtual bool isValid() const { return valid; }
    virtual juce::String getLanguage() const { return language; }
    virtual juce::String getPhonemeSet() const { return phonemeSet; }

    /** The voice's pitch model; none until voices carry one. */
    virtual std::unique_ptr<F0Model> loadF0Model() { return nullptr; }

private:
    const juce::String name;
    const bool valid;
    const juce::String language;
    const juce::String phonemeSet;
};

/** The process-wide list of installed voice databases. Nothing scans yet:
    the list holds what was added. */
class DatabaseManager
{
public:
    /** The instance, created on first use; null while it is being created and
        after it was deleted at shutdown. */
    static DatabaseManager* getInstance();

    DatabaseManager();
    ~DatabaseManager();

    /** The first database of that name, or null. */
    std::shared_ptr<DatabaseModel> findDatabase (const juce::String& name) const;

    /** A copy of the list, in list order. */
    std::vector<std::shared_ptr<DatabaseModel>> getDatabases() const;

    void addDatabase (std::shared_ptr<DatabaseModel> database);
    void clear();

private:
    juce::CriticalSection lock;
    std::vector<std::shared_ptr<DatabaseModel>> databases;

    JUCE_DECLARE_NON_COPYABLE (DatabaseManager)
};
