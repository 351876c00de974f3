#include "Application/Base/ProcessGlobals.h"

ProcessGlobals::ProcessGlobals()
{
    // The framework makes its record of the current thread on first use and
    // a thread reads it as it starts. Made here, before this object, it is
    // destroyed after this object's destructor has stopped the threads; made
    // later, a thread still starting at exit would read it destroyed.
    juce::Thread::getCurrentThread();

    sharedThreads[0] = std::make_unique<juce::TimeSliceThread> ("SharedAudioLoaderThread");
    sharedThreads[1] = std::make_unique<juce::TimeSliceThread> ("SharedLoaderThread");
    sharedThreads[2] = std::make_unique<juce::TimeSliceThread> ("SharedBouncerThread");
}

ProcessGlobals::~ProcessGlobals()
{
    // Reached at static destruction when teardown was never called: the
    // threads still must not outlive their objects. The singletons are left
    // alone, as the framework they use is already gone.
    stopThreadsAndPool();
    dictionaryManager.deleteObject();
    voicePresetManager.deleteObject();

    if (juce::Logger::getCurrentLogger() == &logger)
        juce::Logger::setCurrentLogger (nullptr);
}

ProcessGlobals& ProcessGlobals::get()
{
    static ProcessGlobals instance;
    return instance;
}

SingletonSlot& ProcessGlobals::getSingletonSlot (Singleton which) noexcept
{
    return slots[static_cast<size_t> (which)];
}

juce::TimeSliceThread* ProcessGlobals::getThread (int index)
{
    const std::lock_guard<std::mutex> guard (lock);
    return sharedThreads[static_cast<size_t> (index)].get();
}

juce::TimeSliceThread* ProcessGlobals::getSharedAudioLoaderThread() { return getThread (0); }
juce::TimeSliceThread* ProcessGlobals::getSharedLoaderThread() { return getThread (1); }
juce::TimeSliceThread* ProcessGlobals::getSharedBouncerThread() { return getThread (2); }

juce::ThreadPool* ProcessGlobals::getDisplayJobPool()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (displayJobPool == nullptr && ! tornDown)
        displayJobPool = std::make_unique<juce::ThreadPool> (1);

    return displayJobPool.get();
}

void ProcessGlobals::deleteSingletons()
{
    for (auto which : { Singleton::scriptManager,
                        Singleton::applicationModel,
                        Singleton::dragImageCache,
                        Singleton::databaseManager,
                        Singleton::databaseRuntimeManager,
                        Singleton::updateManager })
        getSingletonSlot (which).destroy();
}

void ProcessGlobals::stopThreadsAndPool()
{
    std::array<std::unique_ptr<juce::TimeSliceThread>, 3> threads;
    std::unique_ptr<juce::ThreadPool> pool;

    {
        const std::lock_guard<std::mutex> guard (lock);
        tornDown = true;
        threads.swap (sharedThreads);
        pool.swap (displayJobPool);
    }

    // Outside the lock: a client that asks for its thread while being
    // stopped must not wait for the stop.
    for (auto it = threads.rbegin(); it != threads.rend(); ++it)
    {
        if (*it != nullptr)
        {
            (*it)->stopThread (threadStopTimeoutMs);
            it->reset();
        }
    }

    pool.reset();
}

void ProcessGlobals::teardown()
{
    if (juce::Logger::getCurrentLogger() == &logger)
        juce::Logger::setCurrentLogger (nullptr);

    // Normally already done by the application's shutdown; anything left
    // could still be a client of the threads stopped below.
    deleteSingletons();
    stopThreadsAndPool();
    dictionaryManager.deleteObject();
    voicePresetManager.deleteObject();
}
