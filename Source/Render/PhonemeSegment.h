#pragma once

#include "Model/Note.h"

#include <memory>

namespace LRS
{

/** One phoneme of an engine's input: its length, its name and a copy of the
    note it belongs to (none for a silence or a breath outside notes). Copies
    clone the note. */
class PhonemeSegment
{
public:
    PhonemeSegment() = default;
    PhonemeSegment (double durationInSeconds, const juce::String& phonemeName, const Note* noteToCopy = nullptr);

    PhonemeSegment (const PhonemeSegment& other);
    PhonemeSegment& operator= (const PhonemeSegment& other);
    PhonemeSegment (PhonemeSegment&&) noexcept = default;
    PhonemeSegment& operator= (PhonemeSegment&&) noexcept = default;
    ~PhonemeSegment();

    /** Seconds. */
    double duration = 0.0;

    /** Empty for the lead-in silence of a job. */
    juce::String phoneme;

    /** The segment's own copy of its note, or null. */
    std::unique_ptr<Note> note;
};

} // namespace LRS
