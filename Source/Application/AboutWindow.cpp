/*
 * Shows a small always-on-top desktop window that paints a gradient backdrop with three text lines
 * (product name and version, the engine's version line and a notice line chosen by interface
 * language) and a hyperlink button for the third-party licence folder. Clicking the button passes
 * that folder to revealFolder when it is set, and otherwise opens the folder if it exists. Closing
 * the window deletes it.
 */
#include "Application/AboutWindow.h"

#include "Application/ApplicationModel.h"
#include "Application/AtelierApplication.h"

#include "tovek/version.h"

// The hyperlink is given an empty URL because a click is handled by buttonClicked, not by the
// button's own navigation.
AboutWindow::AboutWindow()
    : TopLevelWindow (TRANS ("About"), false)
    , thirdPartyButton (TRANS ("Show third party licenses."), juce::URL())
{
    // Here, not in the base: only now are this class's flags in effect.
    addToDesktop (getDesktopWindowStyleFlags());
    setVisible (true);
    setAlwaysOnTop (true);
    setUsingNativeTitleBar (true);
    centreWithSize (400, 240);

    thirdPartyButton.setVisible (true);
    addAndMakeVisible (thirdPartyButton);
    thirdPartyButton.addListener (this);
    thirdPartyButton.setJustificationType (juce::Justification::centredLeft);
    thirdPartyButton.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xff237191));
}

// Detaches the listener added in the constructor before the button member is destroyed.
AboutWindow::~AboutWindow()
{
    thirdPartyButton.removeListener (this);
}

juce::String AboutWindow::getNoticeLine (const juce::String& interfaceLanguage)
{
    // Only the exact code "ja-jp" selects the alternate notice; any other code, including an empty
    // one, gets the default line.
    if (interfaceLanguage == "ja-jp")
        return juce::String::fromUTF8 ("\xc2\xa9 2026 \xe3\x82\xaa\xe3\x83\xab\xe3\x83\xb4\xe3\x82\xa1\xe3\x83\x8d\xe3\x83\xab");
    return juce::String::fromUTF8 ("\xc2\xa9 2026 Orvanel");
}

juce::StringArray AboutWindow::getLines()
{
    auto* model = ApplicationModel::getInstance();
    // With no application model the language is empty, so getNoticeLine falls back to the default
    // notice.
    const auto language = model != nullptr ? model->getSettings().getInterfaceLanguage() : juce::String();

    return { AtelierApplication::applicationName + " " + AtelierApplication::applicationVersion,
             juce::String (tovek::get_version_line()),
             getNoticeLine (language) };
}

juce::File AboutWindow::getThirdPartyFolder()
{
    return ApplicationSettings::getUserDataFolder().getChildFile ("docs").getChildFile ("third-party");
}

void AboutWindow::paint (juce::Graphics& g)
{
    // The artwork: a quiet gradient with the product's accent.
    const auto bounds = getLocalBounds().toFloat();
    // The gradient runs from the top-left corner to the bottom-right corner of the window.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff14181c), 0, 0, juce::Colour (0xff23303a), bounds.getRight(), bounds.getBottom(), false));
    g.fillRect (bounds);
    g.setColour (juce::Colour (0xff237191));
    // The accent bar runs from y 100 to 175, which spans the three 25-pixel text rows that start
    // at y 100.
    g.fillRect (juce::Rectangle<float> (40.0f, 100.0f, 4.0f, 75.0f));

    g.setFont (16.0f);
    g.setColour (getLookAndFeel().findColour (juce::Label::textColourId));
    const auto lines = getLines();

    // Row i is drawn at y = 100 + 25 × i, so the third line sits at 150 to 175, just above the
    // button placed at 180.
    for (int i = 0; i < lines.size(); ++i)
        g.drawText (lines[i], juce::Rectangle<int> (90, 100 + 25 * i, 220, 25), juce::Justification::centredLeft, true);
}

void AboutWindow::resized()
{
    thirdPartyButton.setBounds (90, 180, 220, 20);
}

void AboutWindow::buttonClicked (juce::Button*)
{
    const auto folder = getThirdPartyFolder();

    // If no callback is set and the folder is not a directory, the click does nothing.
    if (revealFolder)
        revealFolder (folder);
    else if (folder.isDirectory())
        folder.startAsProcess();
}

void AboutWindow::userTriedToCloseWindow()
{
    // Closing destroys the window itself, so it must have been created with new and must not be
    // owned or deleted by anything else.
    delete this;
}
