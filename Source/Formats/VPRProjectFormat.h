#pragma once

#include "Formats/FormatValues.h"
#include "Formats/ProjectFormat.h"
#include "Model/Blick.h"

#include <map>

class Note;
class Track;

/** VPR project files: a zip archive whose sequence entry is JSON text of a
    master track (tempo, time signatures) and tracks of parts. Each part
    becomes a library group with a reference on its track, its pitch bend
    the group's pitch curve. Import only. */
class VPRProjectFormat : public ImportOnlyProjectFormat
{
public:
    /** Archives larger than this are not read. */
    static constexpr juce::int64 maximumFileSize = (juce::int64) 256 << 20;

    /** A sequence entry larger than this is refused, whatever its header
        says: a small archive can inflate to gigabytes. */
    static constexpr juce::int64 maximumSequenceSize = (juce::int64) 64 << 20;

    using TimeMarks = FormatValues::TimeMarks;

    std::unique_ptr<Project> load (const juce::File& file) override;

    /** The archive's bytes from a stream. */
    std::unique_ptr<Project> loadFromStream (juce::InputStream& stream);

    /** The parsed sequence. */
    std::unique_ptr<Project> readDocument (const juce::var& root);

    /** Gathers the tempo and time-signature marks; false with a message
        when a required member is missing. */
    bool readMasterTrack (TimeMarks& marks, const juce::var& masterTrack);

    /** Reads a track and its parts and adds it to the project; false with
        a message, and nothing added, when its parts cannot be read. */
    bool readTrack (Project& project, const juce::var& track);

    /** Adds the part's group to the library and its reference to the track. */
    void readPart (Project& project, Track& track, const juce::var& part);

    /** Lyrics, onset, duration and pitch. */
    void readNote (Note& note, const juce::var& noteValue);

    void reportMissingProperty (const juce::String& name);
    void reportNotAnArray (const juce::String& name);

    /** VPR counts 480 ticks per quarter note. */
    Blick::Time blicksPerTick = 1470000;

private:
    Blick::Time ticksToBlicks (const juce::var& ticks) const;
};
