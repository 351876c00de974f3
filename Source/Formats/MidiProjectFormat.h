#pragma once

#include "Formats/MidiTrackInfo.h"
#include "Formats/ProjectFormat.h"

#include <vector>

/** Standard MIDI files. Import in two steps, so that the user can choose:
    openMidiFile offers one entry per (MIDI track, channel) with notes or
    tempo events, and createProject builds a project from the chosen ones.
    Saving writes the project's singing tracks as a format-1 file. */
class MidiProjectFormat : public ProjectFormat
{
public:
    MidiProjectFormat();

    /** openMidiFile, then createProject with every entry chosen. */
    std::unique_ptr<Project> load (const juce::File& file) override;

    /** Writes through a temporary file beside the target. */
    bool save (const Project& project, const juce::File& file) override;

    /** Reads the file and fills `trackInfos`; false with `errorMessage`. */
    bool openMidiFile (const juce::File& file);

    /** The reading step of openMidiFile. */
    bool openMidiStream (juce::InputStream& stream);

    /** A project of the chosen entries (one flag per entry of `trackInfos`,
        missing ones false); null with `errorMessage`. */
    std::unique_ptr<Project> createProject (const std::vector<bool>& selection);

    /** Builds the MIDI file of the project and writes it; false when the
        stream reports a failed write. */
    bool writeMidi (const Project& project, juce::OutputStream& stream) const;

    juce::String defaultLyric { "la" };
    std::vector<MidiTrackInfo> trackInfos;
    juce::MidiFile midiFile;

protected:
    /** Opens the stream the file is written to. Tests override it to make
        writing fail. */
    virtual std::unique_ptr<juce::OutputStream> createOutputStream (const juce::File& file);
};
