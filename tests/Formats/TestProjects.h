#pragma once

#include "Formats/MPJProjectFormat.h"
#include "Model/Project.h"
#include "ScratchFolder.h"

#include <memory>

/** Writes the text into a file of the folder and loads it. */
std::unique_ptr<Project> loadText (MPJProjectFormat& format, const ScratchFolder& scratch, const juce::String& text);

/** A project with no tracks, no marks and an empty library. */
std::unique_ptr<Project> makeEmptyProject();

/** A project in which every member the file holds is set to a value other
    than its default, with fixed UUIDs. */
std::unique_ptr<Project> makeFullProject();
