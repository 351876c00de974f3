/*
 * Implements the program's dialogs on the framework's asynchronous file choosers and alert
 * windows. Each request returns at once and reports later through its callback. The service keeps
 * the current file chooser, the current custom alert window and the extra components added to that
 * window as members, so they stay alive until the framework calls back. showWindow is the shared
 * path that shows a built window modally and releases these objects when its result arrives.
 */
#include "UI/DialogService.h"

#include "Formats/MidiTrackInfo.h"

DialogService::~DialogService() = default;

FrameworkDialogService::FrameworkDialogService() = default;
FrameworkDialogService::~FrameworkDialogService() = default;

void FrameworkDialogService::browse (std::unique_ptr<juce::FileChooser> newChooser, int flags, PathCallback callback)
{
    // Replacing the member destroys any earlier chooser; the new one must stay alive because
    // launchAsync delivers its result later.
    chooser = std::move (newChooser);
    chooser->launchAsync (flags, [callback] (const juce::FileChooser& fc) {
        const auto result = fc.getResult();
        // An empty File result is treated as a cancel and reported as an empty path, so callers
        // test for an empty string.
        callback (result == juce::File() ? juce::String() : result.getFullPathName());
    });
}

void FrameworkDialogService::showWindow (std::unique_ptr<juce::AlertWindow> newWindow, std::function<void (int)> onResult)
{
    window = std::move (newWindow);
    auto* shown = window.get();
    // The last argument, false, leaves the window owned by the member rather than the modal
    // manager; the callback captures this, so the service has to outlive the window.
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([this, shown, onResult] (int result) {
                                onResult (result);

                                // A callback that opened the next window has replaced this one.
                                if (window.get() == shown)
                                {
                                    window.reset();
                                    // The extra toggles are kept until here because the result
                                    // callback reads them.
                                    windowParts.clear();
                                }
                            }),
                            false);
}

void FrameworkDialogService::confirmDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, TRANS (title), TRANS ("Discard unsaved changes?"),
                                        TRANS ("Discard"), TRANS ("Cancel"), nullptr,
                                        juce::ModalCallbackFunction::create ([onDiscard] (int result) {
                                            // showOkCancelBox reports 1 for the first button and 0
                                            // for cancel, so any non-zero result means Discard.
                                            if (result != 0)
                                                onDiscard();
                                        }));
}

void FrameworkDialogService::browseForFileToOpen (const juce::String& title, const juce::String& patterns, PathCallback callback)
{
    browse (std::make_unique<juce::FileChooser> (TRANS (title), juce::File(), patterns),
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, std::move (callback));
}

void FrameworkDialogService::browseForFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                                                  bool warnAboutOverwriting, PathCallback callback)
{
    auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    if (warnAboutOverwriting)
        flags |= juce::FileBrowserComponent::warnAboutOverwriting;

    // The pattern is built from an extension given without a dot, e.g. "wav" gives "*.wav".
    browse (std::make_unique<juce::FileChooser> (TRANS (title), initialFile, "*." + extension), flags, std::move (callback));
}

void FrameworkDialogService::showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                            std::function<void (const juce::String&)> callback)
{
    auto box = std::make_unique<juce::AlertWindow> (TRANS (title), TRANS (message), juce::MessageBoxIconType::NoIcon);
    box->addTextEditor ("text", initialText);
    // OK returns 1 and Cancel returns 0, with Return and Escape bound to them; only 1 reaches the
    // callback, so cancelling calls nothing.
    box->addButton (TRANS ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // This pointer stays valid inside the callback because showWindow keeps the box until after
    // the callback runs.
    auto* shown = box.get();

    showWindow (std::move (box), [shown, callback] (int result) {
        if (result == 1)
            callback (shown->getTextEditorContents ("text"));
    });
}

void FrameworkDialogService::showInsertLyricsDialog (const juce::String& initialText, std::function<void (const LyricsChoice&)> callback)
{
    auto box = std::make_unique<juce::AlertWindow> (TRANS ("Insert Lyrics..."), juce::String(), juce::MessageBoxIconType::NoIcon);
    box->addTextEditor ("text", initialText);

    auto* patternFill = new juce::ToggleButton (TRANS ("Pattern fill"));
    auto* separate = new juce::ToggleButton (TRANS ("Separate into characters"));
    // Added to windowParts before the box receives them, so they live exactly as long as the
    // window in showWindow.
    windowParts.add (patternFill);
    windowParts.add (separate);
    patternFill->setSize (300, 24);
    separate->setSize (300, 24);
    box->addCustomComponent (patternFill);
    box->addCustomComponent (separate);
    box->addButton (TRANS ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    auto* shown = box.get();

    showWindow (std::move (box), [shown, patternFill, separate, callback] (int result) {
        if (result == 1)
            callback ({ shown->getTextEditorContents ("text"), patternFill->getToggleState(), separate->getToggleState() });
    });
}

void FrameworkDialogService::chooseMidiTracks (const std::vector<MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> callback)
{
    auto box = std::make_unique<juce::AlertWindow> (TRANS ("Import Midi"), TRANS ("Tracks to Import"), juce::MessageBoxIconType::NoIcon);
    std::vector<juce::ToggleButton*> toggles;

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& info = tracks[i];
        // Index 0 is labelled "Track 1", followed by the note range and the translated "_ notes"
        // text with the count in place of the underscore.
        auto text = TRANS ("Track") + " " + juce::String ((int) i + 1) + "  " + info.getLowestNoteName() + " - "
                    + info.getHighestNoteName() + "  " + TRANS ("_ notes").replaceFirstOccurrenceOf ("_", juce::String (info.noteCount));
        const auto instruments = info.getInstrumentNames().joinIntoString (", ");
        if (instruments.isNotEmpty())
            text << "  " << instruments;

        auto* toggle = new juce::ToggleButton (text);
        windowParts.add (toggle);
        // Tracks without notes start unticked.
        toggle->setToggleState (info.noteCount > 0, juce::dontSendNotification);
        toggle->setSize (420, 24);
        box->addCustomComponent (toggle);
        toggles.push_back (toggle);
    }

    box->addButton (TRANS ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showWindow (std::move (box), [toggles, callback] (int result) {
        std::vector<bool> chosen;
        if (result == 1)
            for (auto* toggle : toggles)
                chosen.push_back (toggle->getToggleState());
        // Always called: with an empty vector on cancel, otherwise with one flag per track in the
        // given order.
        callback (std::move (chosen));
    });
}

void FrameworkDialogService::chooseInstrumentalAudioFile (PathCallback callback)
{
    // Semicolons separate the accepted extensions in the chooser pattern.
    browseForFileToOpen ("Choose instrumental audio file", "*.wav;*.aif;*.aiff;*.flac;*.ogg", std::move (callback));
}

void FrameworkDialogService::showAlert (const juce::String& title, const juce::String& message, AlertIcon icon)
{
    // Any icon other than warning is shown as no icon.
    juce::AlertWindow::showMessageBoxAsync (icon == AlertIcon::warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::NoIcon,
                                            title, message);
}

void FrameworkDialogService::askQuestion (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                                          std::function<void (int)> callback)
{
    // Reads the first three button labels; the framework's result code is passed on unchanged.
    juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::QuestionIcon, TRANS (title), TRANS (message), TRANS (buttons[0]),
                                           TRANS (buttons[1]), TRANS (buttons[2]), nullptr,
                                           juce::ModalCallbackFunction::create ([callback] (int result) { callback (result); }));
}

void FrameworkDialogService::revealToUser (const juce::File& file)
{
    file.revealToUser();
}

void FrameworkDialogService::launchUrl (const juce::URL& url)
{
    url.launchInDefaultBrowser();
}
