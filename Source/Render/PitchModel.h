#pragma once

#include "Model/Blick.h"

#include <cstdint>
#include <vector>

class Note;

/** A model that turns a snapshot of notes and rests into a default pitch
    curve: the transition curve (positive: sung pitch, negative: a pitch
    inside a rest, 0: no pitch) and the vibrato deviation, both in
    semitones, sampled on the caller's grid. */
class PitchModel
{
public:
    /** One note or rest of the snapshot. Times in blicks. */
    struct NoteRecord
    {
        Blick::Time duration = 0;
        int pitch = -1;
        bool isRest = true;
        Blick::Time tF0Offset = 0;
        Blick::Time tF0Left = 141120000;
        Blick::Time tF0Right = 141120000;
        double dF0Left = 0.5;
        double dF0Right = 0.5;
        Blick::Time tF0VbrStart = 235200000;
        Blick::Time tF0VbrLeft = 235200000;
        Blick::Time tF0VbrRight = 235200000;
        double dF0Vbr = 1.0;
        double pF0Vbr = 0.0;
        double fF0Vbr = 3.5430839002267572e-9; ///< cycles per blick: 5 Hz at 120 beats per minute
        Blick::Time start = 0;

        /** The record of a note sung at `bpm` beats per minute: its set
            attributes replace the defaults. */
        static NoteRecord fromNote (const Note& note, double bpm);

        /** A rest of `length` blicks at `bpm`; the time defaults follow the
            tempo. */
        static NoteRecord rest (Blick::Time length, double bpm);

        /** (int64) (seconds × bpm / 60 × 705,600,000) in single precision,
            as the attributes are; not finite or out of range is clamped
            into the file formats' blick range. */
        static Blick::Time secondsToBlicks (float seconds, double bpm) noexcept;

        /** Hz × 60 / bpm / 705,600,000. */
        static double hertzToCyclesPerBlick (float hertz, double bpm) noexcept;
    };

    PitchModel() = default;

    /** The owner deletes the model through this interface. */
    virtual ~PitchModel() = default;

    virtual void setNotes (const std::vector<NoteRecord>& records) = 0;

    /** n samples over [from, to) of the transition curve. */
    virtual std::vector<double> getCurve (Blick::Time from, Blick::Time to, int n) = 0;

    /** n samples over [from, to) of the vibrato deviation. */
    virtual std::vector<double> getVibratoCurve (Blick::Time from, Blick::Time to, int n) = 0;

    PitchModel (const PitchModel&) = delete;
    PitchModel& operator= (const PitchModel&) = delete;
};
