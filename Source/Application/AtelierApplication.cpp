/*
 * Runs the application's startup and shutdown. initialise checks for a display, keeps the file
 * arguments and creates the splash screen, whose timed steps then build the model, load the font,
 * create the main window (opening the first file argument) and restore its state before the splash
 * removes itself. MainWindow hosts the main component, menu bar and key mappings, follows the
 * useOpenGL setting, and routes dropped projects and packages to the model. Quit requests pass
 * through the unsaved-changes confirmation, and shutdown closes dialogs, then other windows, then
 * the main window, before the process globals are torn down.
 */
#include "Application/AtelierApplication.h"

#include "Application/ApplicationModel.h"
#include "Application/ArtworkData.h"
#include "Application/Base/ProcessGlobals.h"
#include "Application/Base/TypefaceCache.h"
#include "Application/MainComponent.h"
#include "Application/MainMenuModel.h"
#include "UI/TooltipSingleton.h"
#include "VoiceLibrary/PackageFile.h"
#include "VoiceLibrary/PackageWarnings.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>

namespace
{
// Both delays are lower bounds, enforced by callAfterAtLeast: the gap between splash steps, and
// how long the splash stays after the last step.
constexpr int stepDelayMs = 20;
constexpr int splashLingerMs = 500;

/** Runs the callback on the message thread once the millisecond counter has
    reached `due`: the framework's timers may fire a few milliseconds early. */
void callNoSoonerThan (juce::uint32 due, std::function<void()> callback)
{
    const auto now = juce::Time::getMillisecondCounter();

    if (now >= due)
    {
        callback();
        return;
    }

    // Reschedules for the time still missing, so an early timer only leads to another short wait:
    // due 1000 and fired at 997 waits 3 ms more.
    juce::Timer::callAfterDelay ((int) (due - now), [due, callback] { callNoSoonerThan (due, callback); });
}

void callAfterAtLeast (int delayMs, std::function<void()> callback)
{
    callNoSoonerThan (juce::Time::getMillisecondCounter() + (juce::uint32) delayMs, std::move (callback));
}

AtelierApplication* getApplication()
{
    // Null when no application is running or the running one is of another type.
    return dynamic_cast<AtelierApplication*> (juce::JUCEApplication::getInstance());
}

/** Whether FreeType can open the bytes as a face. The framework's in-memory
    typeface does not check this and crashes on bytes that are no font. */
bool isUsableFontData (const void* data, size_t size)
{
    // A separate FreeType library is made for each check and freed before returning; any failure
    // to set it up counts as unusable data.
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    // The face is opened only to probe the bytes and is released at once.
    const bool usable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;
    if (usable)
        FT_Done_Face (face);
    FT_Done_FreeType (library);
    return usable;
}

// Strips every leading and trailing quote of either kind, each end on its own, so '"a" gives a.
juce::String stripQuotes (juce::String token)
{
    while (token.startsWithChar ('"') || token.startsWithChar ('\''))
        token = token.substring (1);
    while (token.endsWithChar ('"') || token.endsWithChar ('\''))
        token = token.dropLastCharacters (1);
    return token;
}
} // namespace

AtelierApplication::AtelierApplication()
{
    // The logger installed here is detached again in the quit action, just before quitting.
    juce::Logger::setCurrentLogger (&ProcessGlobals::get().getLogger());
}

AtelierApplication::~AtelierApplication() = default;

//==============================================================================
juce::StringArray AtelierApplication::walkTokens (const juce::StringArray& tokens)
{
    juce::StringArray files;

    // Non-option tokens are file arguments and options are dropped: ["-x", "5", "a.mpj"] gives
    // ["a.mpj"], as does ["-x", "-y", "a.mpj"]; "-x a.mpj" also swallows the file as the option's
    // value.
    for (int k = 0; k < tokens.size(); ++k)
    {
        const auto token = stripQuotes (tokens[k]);

        if (! token.startsWithChar ('-'))
        {
            files.add (token);
            continue;
        }

        // An option takes the next token as its value unless that is an option too.
        if (k + 1 < tokens.size() && ! stripQuotes (tokens[k + 1]).startsWithChar ('-'))
            ++k;
    }

    return files;
}

juce::StringArray AtelierApplication::parseCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    // Quoted runs stay single tokens with their quotes still attached; walkTokens strips them.
    tokens.addTokens (commandLine, " ", "\"'");
    tokens.removeEmptyStrings();
    return walkTokens (tokens);
}

void AtelierApplication::initialise (const juce::String&)
{
    // Without an X server there is no screen to place a window on; say so
    // instead of failing inside the window code.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto* display = std::getenv ("DISPLAY");
        // The message separates an unset or empty DISPLAY from one that is set but cannot be
        // opened.
        const auto reason = (display == nullptr || *display == 0) ? juce::String ("DISPLAY is not set")
                                                                  : "cannot open the display '" + juce::String (display) + "'";
        std::fprintf (stderr, "%s needs an X display (%s)\n", getApplicationName().toRawUTF8(), reason.toRawUTF8());
        // Exits with status 1 before any splash, model or window is created.
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // The framework hands over the arguments already split on this platform.
    fileArguments = walkTokens (getCommandLineParameterArray());

    // The SafePointer is null if the old splash already deleted itself, so it is never deleted
    // twice.
    if (splashScreen != nullptr)
        delete splashScreen.getComponent();
    // Constructing the splash starts the step sequence that finishes startup.
    splashScreen = new CustomSplashScreen();
}

CustomSplashScreen* AtelierApplication::getSplashScreen() const noexcept
{
    return splashScreen.getComponent();
}

void AtelierApplication::loadApplicationFont()
{
    juce::MemoryBlock bytes;

    // On an unreadable or empty font file the default typeface stays in place.
    if (! ApplicationSettings::getApplicationFontFile().loadFileAsData (bytes) || bytes.isEmpty())
    {
        juce::Logger::writeToLog ("WARNING: could not load app font file.");
        return;
    }

    // createSystemTypefaceFor is reached only after FreeType has accepted the bytes.
    auto typeface = isUsableFontData (bytes.getData(), bytes.getSize())
                        ? juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize())
                        : nullptr;

    if (typeface == nullptr)
    {
        juce::Logger::writeToLog ("WARNING: could not create typeface.");
        return;
    }

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    lookAndFeel.setDefaultSansSerifTypeface (new TypefaceCache (typeface));
}

void AtelierApplication::createMainWindow()
{
    auto* model = ApplicationModel::getInstance();
    if (model == nullptr)
        return;

    // The old window is destroyed first, so its destructor stores the window state before the new
    // one reads the settings.
    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), *model);

    if (fileArguments.isEmpty())
        return;

    // Only the first argument is used, matched case-sensitively: ".mpjk" installs a package,
    // ".mpj" or ".qmr" opens without offering import, anything else is ignored.
    const auto path = fileArguments[0];

    if (path.endsWith (".mpjk"))
        mainWindow->installPackage (path);
    else if (path.endsWith (".mpj") || path.endsWith (".qmr"))
        MainWindow::openProjectFile (*model, path, false);
}

void AtelierApplication::restoreWindowState()
{
    auto* model = ApplicationModel::getInstance();
    if (model == nullptr || mainWindow == nullptr)
        return;

    auto layout = model->getSettings().getUILayoutSection();
    // The state comes from the property the MainWindow destructor writes.
    if (layout.hasProperty ("windowState"))
        mainWindow->restoreWindowStateFromString (layout.getProperty ("windowState").toString());
}

void AtelierApplication::systemRequestedQuit()
{
    auto quitAction = [] {
        // The logger is detached before the application quits.
        juce::Logger::setCurrentLogger (nullptr);
        juce::JUCEApplication::quit();
    };

    auto* model = ApplicationModel::getInstance();

    if (model != nullptr && model->hasUnsavedChanges())
        model->getDialogs().confirmDiscardUnsavedChanges ("Quit", quitAction);
    else
        quitAction();
}

void AtelierApplication::closeAllWindows()
{
    // Windows are gathered first and deleted afterwards, because deleting one changes the
    // desktop's component list.
    juce::Array<juce::Component*> dialogs, others;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);

        if (dynamic_cast<juce::AlertWindow*> (c) != nullptr || dynamic_cast<juce::DialogWindow*> (c) != nullptr)
            dialogs.add (c);
        else if (dynamic_cast<juce::TopLevelWindow*> (c) != nullptr && c != mainWindow.get())
            others.add (c);
    }

    // Alert and dialog windows go first, then other top-level windows, and the main window last.
    for (int i = dialogs.size(); --i >= 0;)
        delete dialogs[i];
    for (int i = others.size(); --i >= 0;)
        delete others[i];

    mainWindow.reset();
}

void AtelierApplication::shutdown()
{
    closeAllWindows();

    if (splashScreen != nullptr)
        delete splashScreen.getComponent();
    TooltipSingleton::destroy();

    ProcessGlobals::get().deleteSingletons();

    // Threads and pools stop now, while the framework still exists.
    ProcessGlobals::get().teardown();
}

//==============================================================================
CustomSplashScreen::CustomSplashScreen()
{
    setOpaque (true);
    setAlwaysOnTop (true);
    setVisible (true);
    centreWithSize (400, 240);
    addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    // The splash is on screen and modal before the first step runs.
    enterModalState (true);

    if (auto svg = juce::XmlDocument::parse (ArtworkData::splashSvg))
        image = juce::Drawable::createFromSVG (*svg);

    stepIndex = 0;
    // Step 0 runs synchronously: it only records its time and schedules step 1.
    step();
}

CustomSplashScreen::~CustomSplashScreen() = default;

void CustomSplashScreen::paint (juce::Graphics& g)
{
    if (image != nullptr)
        image->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 127));
    g.setFont (15.0f);
    // The version is drawn into a fixed box inside the 400 × 240 splash.
    g.drawText ("Plus " + AtelierApplication::applicationVersion, juce::Rectangle<int> (220, 140, 110, 20), juce::Justification::centredRight,
                false);
}

void CustomSplashScreen::step()
{
    auto* app = getApplication();
    // Every step records its index and start time in the application's stepTimes before doing its
    // work.
    const int current = stepIndex++;

    if (app != nullptr)
        app->stepTimes.emplace_back (current, juce::Time::getMillisecondCounter());

    switch (current)
    {
        case 1:
            // Called only to create the model; createMainWindow and restoreWindowState return
            // early if it is missing.
            ApplicationModel::getInstance();
            break;
        case 2:
            if (app != nullptr)
                app->loadApplicationFont();
            break;
        case 3:
            if (app != nullptr)
                app->createMainWindow();
            break;
        case 4:
        {
            if (app != nullptr)
                app->restoreWindowState();

            juce::Component::SafePointer<CustomSplashScreen> self (this);
            // Step 4 schedules the splash's removal instead of another step, ending the sequence.
            callAfterAtLeast (splashLingerMs, [self] {
                if (self == nullptr)
                    return;
                if (auto* a = getApplication())
                    a->splashRemovedAt = juce::Time::getMillisecondCounter();
                self->exitModalState (0);
                self->removeFromDesktop();
                // The splash deletes itself, which turns the application's SafePointer to null, so
                // shutdown does not delete it again.
                delete self.getComponent();
            });
            return;
        }
        default:
            break;
    }

    juce::Component::SafePointer<CustomSplashScreen> self (this);
    // The SafePointer stops the sequence if the splash was deleted in the meantime.
    callAfterAtLeast (stepDelayMs, [self] {
        if (self != nullptr)
            self->step();
    });
}

//==============================================================================
AtelierApplication::MainWindow::MainWindow (const juce::String& title, ApplicationModel& m)
    : DocumentWindow (title, juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
    , model (m)
{
    // The frame first, so that fitting the content gives it its whole size.
    setUsingNativeTitleBar (true);
    setMenuBar (&model.getMainMenuModel());
    setContentOwned (new MainComponent (model), true);
    addKeyListener (model.getCommandManager().getKeyMappings());
    // Paired with removeListener in the destructor; the settings drive applyOpenGLSetting through
    // valueTreePropertyChanged.
    model.getSettings().addListener (this);
    applyOpenGLSetting();
    setResizable (true, true);
    setVisible (true);
    // Runs after setVisible, once the content exists, so it can size the window to fit it.
    restoreWindowSize();
}

AtelierApplication::MainWindow::~MainWindow()
{
    model.getSettings().removeListener (this);
    // The window state is stored here and read back by restoreWindowState and restoreWindowSize on
    // the next start.
    model.getSettings().getUILayoutSection().setProperty ("windowState", getWindowStateAsString(), nullptr);
    removeKeyListener (model.getCommandManager().getKeyMappings());
    setMenuBar (nullptr);

    // The OpenGL context is detached before the content is cleared.
    if (openGLContext != nullptr)
        openGLContext->detach();
    openGLContext.reset();

    clearContentComponent();
}

void AtelierApplication::MainWindow::applyOpenGLSetting()
{
    // A missing property counts as false; a context is created or dropped only when the setting
    // and the current state differ.
    const bool wanted = model.getSettings().getGeneralSection().getProperty ("useOpenGL", false);

    if (wanted && openGLContext == nullptr)
    {
        openGLContext = std::make_unique<juce::OpenGLContext>();
        openGLContext->attachTo (*this);
    }
    else if (! wanted && openGLContext != nullptr)
    {
        openGLContext->detach();
        openGLContext.reset();
    }
}

void AtelierApplication::MainWindow::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the useOpenGL property of the General section triggers a change.
    if (tree.getType() == juce::Identifier ("General") && property == juce::Identifier ("useOpenGL"))
        applyOpenGLSetting();
}

MainComponent* AtelierApplication::MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

void AtelierApplication::MainWindow::closeButtonPressed()
{
    // The close button takes the same path as a system quit, including the unsaved-changes check.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void AtelierApplication::MainWindow::restoreWindowSize()
{
    auto layout = model.getSettings().getUILayoutSection();

    if (! layout.hasProperty ("windowState"))
    {
        // A content area of 1280 × 720 below the menu bar, centred.
        if (auto* content = getContentComponent())
            content->setSize (1280, 720);
        centreWithSize (getWidth(), getHeight());
        return;
    }

    // Only a state of exactly four tokens is used, the third and fourth as width and height; any
    // other state leaves the size as it is.
    const auto tokens = juce::StringArray::fromTokens (layout.getProperty ("windowState").toString(), true);

    if (tokens.size() == 4)
        centreWithSize (tokens[2].getIntValue(), tokens[3].getIntValue());
}

bool AtelierApplication::MainWindow::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Exactly one file is accepted, with an openable extension or ".mpjk".
    if (files.size() != 1)
        return false;

    for (auto& extension : ApplicationModel::getOpenableExtensions())
        if (files[0].endsWith (extension))
            return true;

    return files[0].endsWith (".mpjk");
}

void AtelierApplication::MainWindow::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.size() != 1)
        return;

    const auto& path = files[0];

    if (juce::File (path).hasFileExtension ("mpjk"))
    {
        installPackage (path);
        return;
    }

    for (auto& extension : ApplicationModel::getOpenableExtensions())
        if (path.endsWith (extension))
        {
            // Dropping a project asks whether to open it or merge it in as tracks.
            openProjectFile (model, path, true);
            return;
        }
}

void AtelierApplication::MainWindow::openProjectFile (ApplicationModel& m, const juce::String& path, bool offerImport)
{
    auto* target = &m;
    // The lambdas capture the model by pointer and the path by value, since the confirmation may
    // run them later.
    std::function<void()> action;

    if (offerImport)
        action = [target, path] { askOpenOrImport (*target, path); };
    else
        action = [target, path] { target->openProjectFile (path); };

    // Confirmation is asked when the model has undoable edits, a different test from
    // hasUnsavedChanges.
    if (m.hasUndoableEdits())
        m.getDialogs().confirmDiscardUnsavedChanges ("Import...", action);
    else
        action();
}

void AtelierApplication::MainWindow::askOpenOrImport (ApplicationModel& m, const juce::String& path)
{
    auto* target = &m;
    m.getDialogs().askQuestion ("Import", "Create new tracks for the imported project?",
                                { "Create New Tracks", "Reopen as New Project", "Cancel" }, [target, path] (int result) {
                                    // 1 merges as new tracks and 2 opens as a new project; any
                                    // other result, Cancel included, does nothing.
                                    if (result == 1)
                                        target->importProjectFile (path);
                                    else if (result == 2)
                                        target->openProjectFile (path);
                                });
}

void AtelierApplication::MainWindow::installPackage (const juce::String& path)
{
    const auto package = std::make_unique<PackageFile> (juce::File (path));

    // A package newer than the newest known format only posts a warning.
    if (package->signature.version > PackageSignature::newestFormatVersion)
    {
        postUnsupportedPackageWarning();
        return;
    }

    // The installer and the update window check the signature before
    // anything is written; until they exist the user is told so.
    if (package->signature.kind == PackageSignature::voicePackageKind || package->signature.kind == PackageSignature::voiceUpdateKind)
        model.getDialogs().showAlert (TRANS ("Install Package"), TRANS ("This package cannot be installed yet."),
                                      DialogService::AlertIcon::warning);
}
