#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows the product and engine versions and opens the folder of the
    third-party licence notices. */
class AboutWindow : public juce::TopLevelWindow, public juce::Button::Listener
{
public:
    AboutWindow();
    ~AboutWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    int getDesktopWindowStyleFlags() const override { return 392; }
    void userTriedToCloseWindow() override;

    /** The three lines: product, engine, notice. */
    static juce::StringArray getLines();

    /** The notice line for an interface language. */
    static juce::String getNoticeLine (const juce::String& interfaceLanguage);

    /** Where the licence notices are. */
    static juce::File getThirdPartyFolder();

    /** Called instead of opening the folder (tests). */
    std::function<void (const juce::File&)> revealFolder;

private:
    juce::HyperlinkButton thirdPartyButton;

    JUCE_DECLARE_NON_COPYABLE (AboutWindow)
};
