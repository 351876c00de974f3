#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

struct MidiTrackInfo;

/** The dialogs and alerts the application model and its commands show.
    Every dialog is asynchronous: its continuation runs on the message thread
    when the user answers. Tests install a scripted stand-in, so that no
    window ever opens there.
*/
class DialogService
{
public:
    using PathCallback = std::function<void (const juce::String& path)>;

    /** What the user confirmed in the lyrics dialog. */
    struct LyricsChoice
    {
        juce::String text;
        bool patternFill = false;
        bool separateIntoCharacters = false;
    };

    virtual ~DialogService();

    /** "Discard unsaved changes?" under the title; runs the action only on "Discard". */
    virtual void confirmDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard) = 0;

    /** The chosen path, empty when cancelled. */
    virtual void browseForFileToOpen (const juce::String& title, const juce::String& patterns, PathCallback callback) = 0;

    /** The chosen path, empty when cancelled; the pattern is "*." + extension. */
    virtual void browseForFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                                      bool warnAboutOverwriting, PathCallback callback) = 0;

    /** The text, only on OK. */
    virtual void showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                std::function<void (const juce::String&)> callback) = 0;

    /** The lyrics and the two switches, only on OK. */
    virtual void showInsertLyricsDialog (const juce::String& initialText, std::function<void (const LyricsChoice&)> callback) = 0;

    /** One flag per entry on OK (checked = true), an empty list on Cancel. */
    virtual void chooseMidiTracks (const std::vector<MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> callback) = 0;

    /** The chosen audio file, empty when cancelled. */
    virtual void chooseInstrumentalAudioFile (PathCallback callback) = 0;

    /** The icon of an alert box. */
    enum class AlertIcon
    {
        warning,
        none
    };

    /** An alert box with the framework's default button; the texts are shown as given. */
    virtual void showAlert (const juce::String& title, const juce::String& message, AlertIcon icon) = 0;

    /** A question with three buttons (translated here); the callback gets 1
        for the first, 2 for the second and 0 for the third or a dismissal. */
    virtual void askQuestion (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                              std::function<void (int)> callback) = 0;

    /** Shows the file in the system's file browser. */
    virtual void revealToUser (const juce::File& file) = 0;

    /** Opens the address in the system's browser. */
    virtual void launchUrl (const juce::URL& url) = 0;
};

/** The framework's asynchronous windows. */
class FrameworkDialogService : public DialogService
{
public:
    FrameworkDialogService();
    ~FrameworkDialogService() override;

    void confirmDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard) override;
    void browseForFileToOpen (const juce::String& title, const juce::String& patterns, PathCallback callback) override;
    void browseForFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                              bool warnAboutOverwriting, PathCallback callback) override;
    void showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                        std::function<void (const juce::String&)> callback) override;
    void showInsertLyricsDialog (const juce::String& initialText, std::function<void (const LyricsChoice&)> callback) override;
    void chooseMidiTracks (const std::vector<MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> callback) override;
    void chooseInstrumentalAudioFile (PathCallback callback) override;
    void showAlert (const juce::String& title, const juce::String& message, AlertIcon icon) override;
    void askQuestion (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                      std::function<void (int)> callback) override;
    void revealToUser (const juce::File& file) override;
    void launchUrl (const juce::URL& url) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> window;
    juce::OwnedArray<juce::Component> windowParts;

    void browse (std::unique_ptr<juce::FileChooser> newChooser, int flags, PathCallback callback);
    void showWindow (std::unique_ptr<juce::AlertWindow> newWindow, std::function<void (int)> onResult);
};
