#pragma once

#include "Application/Base/SingletonSlot.h"
#include "Application/Base/StderrLogger.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <mutex>

/** The process-wide objects that outlive the application object: the slots
    of the lazily created singletons, the shared time-slice threads, the
    display-job pool and the logger. The one instance is made on first use;
    the application's shutdown deletes the singletons and then calls teardown,
    so static destruction finds nothing left to stop. */
class ProcessGlobals
{
public:
    enum class Singleton
    {
        applicationModel,
        databaseManager,
        updateManager,
        databaseRuntimeManager,
        scriptManager,
        dragImageCache
    };

    ProcessGlobals();
    ~ProcessGlobals();

    static ProcessGlobals& get();

    SingletonSlot& getSingletonSlot (Singleton which) noexcept;
    ExitDeletedPointer& getVoicePresetManagerPointer() noexcept { return voicePresetManager; }
    ExitDeletedPointer& getDictionaryManagerPointer() noexcept { return dictionaryManager; }

    /** Not started here: each client starts its thread, then adds itself.
        Null once teardown ran. */
    juce::TimeSliceThread* getSharedAudioLoaderThread();
    juce::TimeSliceThread* getSharedLoaderThread();
    juce::TimeSliceThread* getSharedBouncerThread();

    /** One thread for visualization jobs, started on first use. Null once
        teardown ran. */
    juce::ThreadPool* getDisplayJobPool();

    StderrLogger& getLogger() noexcept { return logger; }

    /** Deletes the six singletons in the shutdown order: script manager,
        application model, drag-image cache, voice list, voice runtime,
        update manager. Slots never filled are skipped. */
    void deleteSingletons();

    /** The exit steps: anything still in a slot, then the threads (2 s each),
        the pool (waiting for its thread), then the exit-deleted managers.
        Safe to call more than once. */
    void teardown();

    static constexpr int threadStopTimeoutMs = 2000;

private:
    juce::TimeSliceThread* getThread (int index);
    void stopThreadsAndPool();

    std::array<SingletonSlot, 6> slots;
    ExitDeletedPointer voicePresetManager;
    ExitDeletedPointer dictionaryManager;

    std::mutex lock;
    bool tornDown = false;
    std::unique_ptr<juce::ThreadPool> displayJobPool;
    std::array<std::unique_ptr<juce::TimeSliceThread>, 3> sharedThreads;

    StderrLogger logger;

    JUCE_DECLARE_NON_COPYABLE (ProcessGlobals)
};
