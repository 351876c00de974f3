/*
 * Stands in for the dialog service in tests. Each request appends a one-line description to a
 * shared Log and is answered at once, before the method returns, from fields the test fills in
 * beforehand. File paths and texts are queues consumed front-first, one per request. Confirmation,
 * MIDI track choice and questions reuse the same fixed answer every time, and alerts, reveals and
 * URLs are only logged.
 */
#pragma once

#include "Formats/MidiTrackInfo.h"
#include "UI/DialogService.h"

#include <deque>
#include <string>
#include <vector>

using Log = std::vector<std::string>;

/** Answers every dialog from a script and logs what was asked. */
class ScriptedDialogs : public DialogService
{
public:
    explicit ScriptedDialogs (Log& l)
        : log (l) {}

    /* The discard callback runs only when discard is true; otherwise nothing happens, which the
       caller must treat as a cancelled discard. */
    void confirmDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard) override
    {
        log.push_back ("confirm " + title.toStdString());
        if (discard)
            onDiscard();
    }

    void browseForFileToOpen (const juce::String& title, const juce::String& patterns, PathCallback callback) override
    {
        log.push_back ("open " + title.toStdString() + " " + patterns.toStdString());
        callback (nextPath());
    }

    void browseForFileToSave (const juce::String& title, const juce::File&, const juce::String& extension, bool warn,
                              PathCallback callback) override
    {
        /* The " warn" suffix lets a test see that an overwrite warning was requested. */
        log.push_back ("save " + title.toStdString() + " " + extension.toStdString() + (warn ? " warn" : ""));
        callback (nextPath());
    }

    void showTextInput (const juce::String& title, const juce::String& message, const juce::String&,
                        std::function<void (const juce::String&)> callback) override
    {
        log.push_back ("text " + title.toStdString() + " / " + message.toStdString());
        /* With no queued text the callback is never called, just as when a user cancels. File
           requests differ: they always answer, possibly with an empty path. */
        if (! texts.empty())
        {
            auto text = texts.front();
            texts.pop_front();
            callback (text);
        }
    }

    /* Only the choice's text is filled in; every other LyricsChoice field keeps its default. */
    void showInsertLyricsDialog (const juce::String& text, std::function<void (const LyricsChoice&)> callback) override
    {
        log.push_back ("lyrics " + text.toStdString());
        if (! texts.empty())
        {
            LyricsChoice choice;
            choice.text = texts.front();
            texts.pop_front();
            callback (choice);
        }
    }

    void chooseMidiTracks (const std::vector<MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> callback) override
    {
        /* Only the number of tracks is logged, and midiChoice is returned whatever its size. */
        log.push_back ("midi " + std::to_string (tracks.size()));
        callback (midiChoice);
    }

    void chooseInstrumentalAudioFile (PathCallback callback) override
    {
        log.push_back ("audio");
        callback (nextPath());
    }

    void showAlert (const juce::String& title, const juce::String& message, AlertIcon) override
    {
        log.push_back ("alert " + title.toStdString() + " / " + message.toStdString());
    }

    void askQuestion (const juce::String& title, const juce::String& message, const juce::StringArray&,
                      std::function<void (int)> callback) override
    {
        log.push_back ("question " + title.toStdString() + " / " + message.toStdString());
        callback (questionAnswer);
    }

    void revealToUser (const juce::File& file) override { log.push_back ("reveal " + file.getFileName().toStdString()); }
    void launchUrl (const juce::URL&) override { log.push_back ("url"); }

    /* Shared by the open, save and audio-file requests, so queued paths are consumed in call order
       across all three. An empty queue yields an empty String. */
    juce::String nextPath()
    {
        if (paths.empty())
            return {};
        auto p = paths.front();
        paths.pop_front();
        return p;
    }

    /* A reference, so the log passed in must outlive this object. */
    Log& log;
    std::deque<juce::String> paths, texts;
    std::vector<bool> midiChoice;
    /* Defaults to discarding, so confirmations go ahead unless a test sets this to false. */
    bool discard = true;
    int questionAnswer = 0;
};
