/*
 * Builds the pitch model's note records from notes and rests, turning attribute times in seconds
 * and vibrato rates in hertz into blicks at a given tempo. One beat is 705,600,000 blicks, so
 * seconds × bpm / 60 × 705,600,000 gives blicks. Attributes that are unset or not finite keep the
 * record's defaults.
 */
#include "Render/PitchModel.h"

#include "Model/Note.h"

#include <cmath>

namespace
{
// The largest blick value the file formats let through.
constexpr Blick::Time blickLimit = ((Blick::Time) 1 << 62) - 1;

// A non-finite dF0 value reads as its default.
double valueOr (float value, double fallback) noexcept
{
    return NoteAttributes::isSet (value) && std::isfinite (value) ? (double) value : fallback;
}
} // namespace

Blick::Time PitchModel::NoteRecord::secondsToBlicks (float seconds, double bpm) noexcept
{
    // Computed in float, as the attributes are: 0.1 s at 120 bpm gives 0.1 × 2 × 705,600,000 =
    // 141,120,000 blicks, the default of tF0Left.
    const float blicks = seconds * (float) bpm / 60.0f * 705600000.0f;
    // NaN reads as 0, while infinities fall into the clamps below.
    if (std::isnan (blicks))
        return 0;
    if (blicks >= (float) blickLimit)
        return blickLimit;
    if (blicks <= -(float) blickLimit)
        return -blickLimit;
    return (Blick::Time) blicks;
}

double PitchModel::NoteRecord::hertzToCyclesPerBlick (float hertz, double bpm) noexcept
{
    // 5 Hz at 120 bpm gives 5 × 60 / 120 / 705,600,000 ≈ 3.543e-9 cycles per blick, the record's
    // default.
    return (double) hertz * 60.0 / bpm / 705600000.0;
}

PitchModel::NoteRecord PitchModel::NoteRecord::fromNote (const Note& note, double bpm)
{
    NoteRecord r;
    r.duration = note.getDuration();
    r.pitch = note.pitch;
    // Pitch −1 marks a rest.
    r.isRest = note.pitch == -1;

    const auto& a = note.attributes;
    // Unset times keep the default already stored in the record.
    const auto time = [bpm] (float seconds, Blick::Time& target) {
        if (NoteAttributes::isSet (seconds))
            target = secondsToBlicks (seconds, bpm);
    };
    time (a.tF0Offset, r.tF0Offset);
    time (a.tF0Left, r.tF0Left);
    time (a.tF0Right, r.tF0Right);
    time (a.tF0VbrStart, r.tF0VbrStart);
    time (a.tF0VbrLeft, r.tF0VbrLeft);
    time (a.tF0VbrRight, r.tF0VbrRight);
    r.dF0Left = valueOr (a.dF0Left, r.dF0Left);
    r.dF0Right = valueOr (a.dF0Right, r.dF0Right);
    r.dF0Vbr = valueOr (a.dF0Vbr, r.dF0Vbr);
    r.pF0Vbr = valueOr (a.pF0Vbr, r.pF0Vbr);
    if (NoteAttributes::isSet (a.fF0Vbr) && std::isfinite (a.fF0Vbr))
        r.fF0Vbr = hertzToCyclesPerBlick (a.fF0Vbr, bpm);
    return r;
}

PitchModel::NoteRecord PitchModel::NoteRecord::rest (Blick::Time length, double bpm)
{
    NoteRecord r;
    r.duration = length;
    r.pitch = -1;
    r.isRest = true;
    // The time defaults are tuned for 120 bpm; other tempos scale them so they keep their length
    // in seconds: at 60 bpm tF0Left becomes 70,560,000 blicks, still 0.1 s, and fF0Vbr doubles so
    // the vibrato stays at 5 Hz.
    if (bpm != 120.0)
    {
        r.tF0Offset = 0;
        r.tF0Left = r.tF0Right = (Blick::Time) (bpm / 120.0 * 141120000.0);
        r.tF0VbrStart = r.tF0VbrLeft = r.tF0VbrRight = (Blick::Time) (bpm / 120.0 * 235200000.0);
        r.fF0Vbr = 120.0 / bpm * 3.5430839002267572e-9;
    }
    return r;
}
