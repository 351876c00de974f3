#pragma once

#include "Formats/MPJProjectFormat.h"
#include "Model/Project.h"

#include <memory>

/** A folder of its own for each test, removed afterwards. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    /** Every file, hidden ones included. */
    juce::Array<juce::File> files() const { return folder.findChildFiles (juce::File::findFiles, false, "*"); }

    juce::File folder;
};

/** Writes the text into a file of the folder and loads it. */
std::unique_ptr<Project> loadText (MPJProjectFormat& format, const ScratchFolder& scratch, const juce::String& text);

/** A project with no tracks, no marks and an empty library. */
std::unique_ptr<Project> makeEmptyProject();

/** A project in which every member the file holds is set to a value other
    than its default, with fixed UUIDs. */
std::unique_ptr<Project> makeFullProject();
