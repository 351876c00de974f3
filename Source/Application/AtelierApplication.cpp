#include "Application/AtelierApplication.h"

#include <cstdio>
#include <cstdlib>

AtelierApplication::AtelierApplication() = default;
AtelierApplication::~AtelierApplication() = default;

const juce::String AtelierApplication::getApplicationName()
{
    return JUCE_APPLICATION_NAME_STRING;
}

const juce::String AtelierApplication::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

bool AtelierApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void AtelierApplication::initialise (const juce::String&)
{
    // Without an X server there is no screen to place a window on; say so
    // instead of failing inside the window code.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto* display = std::getenv ("DISPLAY");
        const auto reason = (display == nullptr || *display == 0) ? juce::String ("DISPLAY is not set")
                                                                  : "cannot open the display '" + juce::String (display) + "'";
        std::fprintf (stderr, "%s needs an X display (%s)\n", getApplicationName().toRawUTF8(), reason.toRawUTF8());
        setApplicationReturnValue (1);
        quit();
        return;
    }

    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void AtelierApplication::shutdown()
{
    mainWindow = nullptr;
}

void AtelierApplication::systemRequestedQuit()
{
    quit();
}

void AtelierApplication::anotherInstanceStarted (const juce::String&)
{
}

//==============================================================================
AtelierApplication::MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    centreWithSize (1280, 800);
    setVisible (true);
}

void AtelierApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
