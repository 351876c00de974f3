#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>

class ApplicationModel;
class CustomSplashScreen;
class MainComponent;

/** The program's application object: reads the command line, puts up the
    splash screen whose timed steps build everything else, asks before
    quitting and tears everything down in order. */
class AtelierApplication : public juce::JUCEApplication
{
public:
    class MainWindow;

    static inline const juce::String applicationName { "Marovel Atelier Plus" };
    static inline const juce::String applicationVersion { "1.0.2" };

    AtelierApplication();
    ~AtelierApplication() override;

    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The file arguments of a command line: tokens split at blanks with
        both quote characters, quotes stripped from both ends, and every
        option taking the next token as its value unless that is an option. */
    static juce::StringArray parseCommandLine (const juce::String& commandLine);
    static juce::StringArray walkTokens (const juce::StringArray& tokens);

    /** The application font, wrapped in a typeface cache, as the default
        sans-serif typeface; a failure is logged and start-up goes on. */
    static void loadApplicationFont();

    /** The main window, then the first file argument. */
    void createMainWindow();

    /** Dialogs and alerts, then the other top-level windows, then the main
        window (which writes its state). */
    void closeAllWindows();

    /** The saved "windowState", when there is one. */
    void restoreWindowState();

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    CustomSplashScreen* getSplashScreen() const noexcept;

    juce::StringArray fileArguments;

    /** Each start-up step's number and the time it ran (ms counter). */
    std::vector<std::pair<int, juce::uint32>> stepTimes;
    juce::uint32 splashRemovedAt = 0;

private:
    std::unique_ptr<MainWindow> mainWindow;
    juce::Component::SafePointer<CustomSplashScreen> splashScreen;

    JUCE_DECLARE_NON_COPYABLE (AtelierApplication)
};

/** The 400 × 240 start-up screen; its steps run 20 ms apart. */
class CustomSplashScreen : public juce::Component
{
public:
    CustomSplashScreen();
    ~CustomSplashScreen() override;

    void paint (juce::Graphics& g) override;

    /** Runs the step of stepIndex and schedules the next. */
    void step();

    int stepIndex = 0;

private:
    std::unique_ptr<juce::Drawable> image;

    JUCE_DECLARE_NON_COPYABLE (CustomSplashScreen)
};

/** The document window: the menu bar, file drops and its saved size. */
class AtelierApplication::MainWindow : public juce::DocumentWindow, public juce::FileDragAndDropTarget, public juce::ValueTree::Listener
{
public:
    MainWindow (const juce::String& title, ApplicationModel& model);
    ~MainWindow() override;

    void closeButtonPressed() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Asks about unsaved changes first; then opens the file as the new
        project, or with offerImport lets the user choose tracks or project. */
    static void openProjectFile (ApplicationModel& model, const juce::String& path, bool offerImport);
    static void askOpenOrImport (ApplicationModel& model, const juce::String& path);

    /** Opens a voice package: a newer format is refused with a warning,
        packages of other kinds than 5 and 6 are closed without a message. */
    void installPackage (const juce::String& path);

    /** A four-token "windowState" gives the centred size; none gives
        1280 × 720; any other count keeps the size. */
    void restoreWindowSize();

    MainComponent* getMainComponent() const;

    /** Attaches or detaches the OpenGL context when "useOpenGL" changes. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Present exactly while "useOpenGL" is on. */
    juce::OpenGLContext* getOpenGLContext() const noexcept { return openGLContext.get(); }

private:
    ApplicationModel& model;
    std::unique_ptr<juce::OpenGLContext> openGLContext;

    void applyOpenGLSetting();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
