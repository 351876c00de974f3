#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's application object. For now it owns the one main window;
    the splash-screen start-up and ordered shutdown grow here. */
class AtelierApplication : public juce::JUCEApplication
{
public:
    class MainWindow;

    AtelierApplication();
    ~AtelierApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    std::unique_ptr<MainWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE (AtelierApplication)
};

class AtelierApplication::MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& title);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
