#include "Application/AtelierApplication.h"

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
