// The real application object, started in-process under Xvfb: the splash
// steps, the quit question and the ordered shutdown. Its own binary: the
// application model is made once per process.

#include "Application/ApplicationModel.h"
#include "Application/AtelierApplication.h"
#include "Application/Base/ProcessGlobals.h"
#include "Application/MainComponent.h"
#include "ScriptedDialogs.h"
#include "TemporaryRoots.h"

#include <gtest/gtest.h>

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

// As in the program: the framework then handles X errors itself.
[[maybe_unused]] const bool runsAsAnApplication = [] {
    juce::JUCEApplicationBase::createInstance = &noApplication;
    return true;
}();

/** Notes, when it goes, whether the main window was still there. */
template <typename Window>
class WatchedWindow : public Window
{
public:
    template <typename... Args>
    WatchedWindow (Log& l, std::string n, AtelierApplication& a, Args&&... args)
        : Window (std::forward<Args> (args)...)
        , log (l)
        , name (std::move (n))
        , app (a)
    {
    }

    ~WatchedWindow() override { log.push_back (name + (app.getMainWindow() != nullptr ? " before the main window" : " after it")); }

    Log& log;
    std::string name;
    AtelierApplication& app;
};

class StartupTest : public TemporaryRoots
{
protected:
    static void pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};

TEST_F (StartupTest, StepsInOrderThenQuitAskingAndAnOrderedShutdown)
{
    Log log;
    AtelierApplication app;
    app.initialise ({});

    // The splash is up before any step has done work.
    auto* splash = app.getSplashScreen();
    ASSERT_NE (splash, nullptr);
    EXPECT_EQ (app.stepTimes.size(), 1u); // step 0 only, inside the constructor
    const auto splashImage = splash->createComponentSnapshot (splash->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (splashImage.getWidth(), 400);
    EXPECT_EQ (splashImage.getHeight(), 240);
    {
        const auto snapshotFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("splash.png");
        snapshotFile.deleteFile(); // the stream would append to an old snapshot
        juce::FileOutputStream out (snapshotFile);
        juce::PNGImageFormat().writeImageToStream (splashImage, out);
    }

    pumpUntil ([&] { return app.getSplashScreen() == nullptr; });
    ASSERT_EQ (app.getSplashScreen(), nullptr);

    ASSERT_EQ (app.stepTimes.size(), 5u);
    for (size_t i = 0; i < app.stepTimes.size(); ++i)
    {
        EXPECT_EQ (app.stepTimes[i].first, (int) i);
        if (i > 0)
            EXPECT_GE (app.stepTimes[i].second - app.stepTimes[i - 1].second, 20u) << "step " << i;
    }
    EXPECT_GE (app.splashRemovedAt - app.stepTimes.back().second, 500u);

    auto* model = ApplicationModel::getInstance();
    ASSERT_NE (model, nullptr);
    ASSERT_NE (app.getMainWindow(), nullptr);
    auto* main = app.getMainWindow()->getMainComponent();
    ASSERT_NE (main, nullptr);
    EXPECT_EQ (main->getWidth(), 1280);
    EXPECT_EQ (main->getHeight(), 720);
    ASSERT_NE (model->getProject(), nullptr);

    auto dialogs = std::make_unique<ScriptedDialogs> (log);
    auto* scripted = dialogs.get();
    model->setDialogService (std::move (dialogs));

    // Unsaved changes and no "Discard": the program and the document stay.
    auto* project = model->getProject();
    project->getTrack (0)->beginNewTransaction();
    project->getTrack (0)->setName ("edited", true);
    scripted->discard = false;
    app.systemRequestedQuit();
    EXPECT_EQ (log, Log { "confirm Quit" });
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ (model->getProject(), project);
    log.clear();

    // A dialog and an alert open at shutdown go before the main window.
    auto* alert = new WatchedWindow<juce::AlertWindow> (log, "alert", app, "Alert", "text", juce::MessageBoxIconType::NoIcon);
    alert->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    auto* dialog = new WatchedWindow<juce::DialogWindow> (log, "dialog", app, "Dialog", juce::Colours::grey, true, true);
    dialog->setVisible (true);

    app.shutdown();

    EXPECT_EQ (log, (Log { "dialog before the main window", "alert before the main window" }));
    EXPECT_EQ (app.getMainWindow(), nullptr);
    EXPECT_EQ (ApplicationModel::getInstance(), nullptr);
    EXPECT_EQ (ProcessGlobals::get().getSharedLoaderThread(), nullptr);

    const auto settings = settingsFile().loadFileAsString();
    EXPECT_TRUE (settings.contains ("windowState")) << settings;
    EXPECT_TRUE (settings.contains ("UIModel")) << settings;
}
} // namespace
