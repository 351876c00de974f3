/*
 * Gives each copy of a phoneme segment its own clone of the note, so no two segments share one
 * note; moves hand the pointer over instead.
 */
#include "Render/PhonemeSegment.h"

namespace LRS
{

PhonemeSegment::PhonemeSegment (double durationInSeconds, const juce::String& phonemeName, const Note* noteToCopy)
    : duration (durationInSeconds)
    , phoneme (phonemeName)
    , note (noteToCopy != nullptr ? noteToCopy->clone() : nullptr)
{
}

PhonemeSegment::PhonemeSegment (const PhonemeSegment& other)
    : duration (other.duration)
    , phoneme (other.phoneme)
    , note (other.note != nullptr ? other.note->clone() : nullptr)
{
}

PhonemeSegment& PhonemeSegment::operator= (const PhonemeSegment& other)
{
    if (this != &other)
    {
        duration = other.duration;
        phoneme = other.phoneme;
        // The clone is made before the old note is freed; a source without a note leaves this
        // segment with none.
        note = other.note != nullptr ? other.note->clone() : nullptr;
    }
    return *this;
}

PhonemeSegment::~PhonemeSegment() = default;

} // namespace LRS
