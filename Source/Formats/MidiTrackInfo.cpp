/*
 * Turns MIDI numbers into display names: note names with an octave number, and General MIDI family
 * names for the program numbers that a track entry collected.
 */
#include "Formats/MidiTrackInfo.h"

juce::String getMidiNoteName (int pitch)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // A negative pitch gives an empty name, just as one from 128 up does.
    if (pitch < 0 || pitch >= 128)
        return {};

    // The octave count starts at -1, so 0 is "C-1", 60 is "C4" and 61 is "C#4".
    return juce::String (names[pitch % 12]) + juce::String (pitch / 12 - 1);
}

juce::StringArray MidiTrackInfo::getInstrumentNames() const
{
    static const char* const families[] = { "Piano", "Chromatic Percussion", "Organ", "Guitar", "Bass", "Strings",
                                            "Ensemble", "Brass", "Reed", "Pipe", "Synth Lead", "Synth Pad",
                                            "Synth Effects", "Ethnic", "Percussive", "Sound Effects" };
    juce::StringArray names;

    for (const auto program : programs)
    {
        // Each family spans eight programs. For example, program 40 gives family 5, "Strings". A
        // negative program or one above 127 gives an empty name, so the list keeps one entry per
        // program.
        const auto family = program / 8;
        names.add (program >= 0 && family < 16 ? families[family] : "");
    }

    return names;
}

juce::String MidiTrackInfo::getLowestNoteName() const
{
    // `pitches` is ascending, so the front is the lowest note. Without notes the name is that of
    // pitch 0, "C-1".
    return getMidiNoteName (pitches.empty() ? 0 : pitches.front());
}

juce::String MidiTrackInfo::getHighestNoteName() const
{
    return getMidiNoteName (pitches.empty() ? 0 : pitches.back());
}
