#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The end of a chain of symbolic links, so that a write through a link
    keeps the link; a loop of links stops after 40 steps. */
juce::File followSymbolicLinks (const juce::File& file);

/** Whether every write-permission bit of the file is clear. The mode bits,
    not access(): root may write anything, yet a file the user marked
    read-only must not be replaced behind their back. False for a missing
    file. */
bool hasNoWritePermission (const juce::File& file);

/** A buffered stream onto the file, or null when it can't be opened. */
std::unique_ptr<juce::OutputStream> openFileOutputStream (const juce::File& file);

/** How replaceFileSafely writes a file and what it says when it can't. */
struct FileReplacement
{
    /** Writes the whole content; false when it failed. The stream it gets
        remembers every failed write, so the answer may ignore them. */
    std::function<bool (juce::OutputStream&)> writeContent;

    /** Opens the stream onto the temporary file. */
    std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openStream = openFileOutputStream;

    /** Follow links to the real target and refuse one without write
        permission before writing. Off for callers that did it already. */
    bool checkTarget = true;

    /** The messages for a failed write and for a target that can't be
        replaced, given the real target. */
    std::function<juce::String (const juce::File&)> writeFailedMessage;
    std::function<juce::String (const juce::File&)> cannotOverwriteMessage;
};

/** Writes into a temporary file beside the target, checks the flushed
    stream, gives it the old file's permission bits, and only then lets it
    replace the target; after any failure the old file is untouched and no
    temporary file is left. False with `errorMessage` set on failure. */
bool replaceFileSafely (const juce::File& file, const FileReplacement& how, juce::String& errorMessage);
