#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The name of a MIDI note number: sharps, middle C (60) as "C4"; empty
    from 128 up. */
juce::String getMidiNoteName (int pitch);

/** One selectable entry of a MIDI file: the events of one channel of one
    MIDI track (channel 0: the events without a channel). */
struct MidiTrackInfo
{
    /** The MIDI track; owned by the format's parsed file. */
    const juce::MidiMessageSequence* sequence = nullptr;
    juce::int32 channel = 0;
    juce::int32 noteCount = 0;

    /** noteCount plus the tempo events, counted under channel 0. */
    juce::int32 eventCount = 0;

    /** Note numbers and program numbers, ascending, without duplicates. */
    std::vector<juce::int32> pitches, programs;

    /** One family name per program ("Piano" … "Sound Effects"); empty above 127. */
    juce::StringArray getInstrumentNames() const;

    /** The names of the lowest and highest pitch; pitch 0 without notes. */
    juce::String getLowestNoteName() const;
    juce::String getHighestNoteName() const;
};
