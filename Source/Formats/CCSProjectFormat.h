#pragma once

#include "Formats/FormatValues.h"
#include "Formats/ProjectFormat.h"
#include "Model/Blick.h"

#include <map>

class NoteGroup;
class Track;

/** CCS project files (XML): singing groups become tracks, their units'
    scores the notes, and the first song with tempo and beats the time axis.
    Import only. */
class CCSProjectFormat : public ImportOnlyProjectFormat
{
public:
    using TimeMarks = FormatValues::TimeMarks;

    std::unique_ptr<Project> load (const juce::File& file) override;

    /** The step after reading the file; `file` names it in messages. */
    std::unique_ptr<Project> loadFromText (const juce::String& text, const juce::File& file);

    /** Adds the group's track to the project and answers it (never null). */
    Track* readGroup (Project& project, const juce::XmlElement& group);

    /** Gathers the song's tempo and time-signature marks. */
    bool readTimeAxis (TimeMarks& marks, const juce::XmlElement& song);

    /** Adds the score's notes to the group. */
    bool readScore (NoteGroup& group, const juce::XmlElement& score);

    /** CCS counts 960 ticks per quarter note. */
    Blick::Time blicksPerTick = 735000;
};
