#pragma once

#include "Model/Blick.h"

#include <juce_core/juce_core.h>

class NoteGroup;
class NoteGroupReference;

// The records of the lyrics processor's track table that its background job
// also copies. They are defined here, outside the processor, because the
// processor derives from the job's listener; the processor names them
// LyricsProcessor::NoteEntry, GroupEntry and JobKey, and code outside these
// two headers uses those names.

/** The processor's mirror of one note: its time range, what it is converted
    from, and the derived phonemes. */
struct LyricsNoteEntry
{
    juce::Range<Blick::Time> range;
    juce::String conversionText; // "." + the note's phonemes, or its lyrics
    juce::String phonemeText;    // derived phonemes, space-separated
    bool dirty = true;
};

/** One group reference of a track. Copies are deep. */
struct LyricsGroupEntry
{
    LyricsGroupEntry() = default;
    LyricsGroupEntry (const LyricsGroupEntry& other);
    LyricsGroupEntry& operator= (const LyricsGroupEntry& other);

    /** The phrases that hold a dirty note, as note ranges [first, end).
        Notes belong to one phrase when they touch or overlap; only the
        previous note by index is compared. */
    juce::Array<juce::Range<int>> collectDirtyRuns() const;

    juce::String language;
    juce::String phoneSet;
    juce::OwnedArray<LyricsNoteEntry> notes;
    NoteGroup* group = nullptr;
    NoteGroupReference* reference = nullptr;
};

struct LyricsJobKey
{
    int trackIndex = 0;
    int groupIndex = 0;
    int thirdIndex = -1;

    bool operator== (const LyricsJobKey& other) const noexcept
    {
        return trackIndex == other.trackIndex && groupIndex == other.groupIndex && thirdIndex == other.thirdIndex;
    }
    bool operator!= (const LyricsJobKey& other) const noexcept { return ! operator== (other); }
};
