#pragma once

#include "Formats/FormatValues.h"
#include "Formats/ProjectFormat.h"
#include "Model/Blick.h"

#include <map>

class Note;
class Track;

/** VSQX project files (XML) in both dialects: long element names ("vsq3")
    and short ones ("vsq4"). The master track gives the time axis, each
    track its parts (library groups with a reference each, their controller
    curves) and the mixer the tracks' gain, pan, mute and solo. Import only. */
class VSQXProjectFormat : public ImportOnlyProjectFormat
{
public:
    using TimeMarks = FormatValues::TimeMarks;

    std::unique_ptr<Project> load (const juce::File& file) override;

    /** The step after reading the file; `file` names it in messages. */
    std::unique_ptr<Project> loadFromText (const juce::String& text, const juce::File& file);

    /** Resolution, time signatures and tempos, in document order. */
    bool readMasterTrack (Project& project, const juce::XmlElement& masterTrack);

    /** Reads the track and its parts and adds it to the project. */
    bool readTrack (Project& project, const juce::XmlElement& vsTrack);

    /** Adds the part's group to the library and its reference to the track. */
    bool readPart (Project& project, Track& track, const juce::XmlElement& part);

    /** The vibrato length; `partOffset` places the note on the time axis. */
    bool readNoteStyle (Note& note, const juce::XmlElement& noteStyle, Blick::Time partOffset);

    /** Gain, pan, mute and solo of the tracks the units name. */
    bool readMixer (Project& project, const juce::XmlElement& mixer);

    /** VSQX counts 480 ticks per quarter note unless the file says otherwise. */
    Blick::Time blicksPerTick = 1470000;

    /** 4 for the short element names of the mixer. */
    juce::int32 formatVersion = 3;

    /** The marks read so far. */
    TimeMarks marks;

private:
    Blick::Time ticksToBlicks (const juce::XmlElement& element) const;
};
