// The base pitch curve of a note sequence, in semitones, one sample per frame
// period: logistic transitions between the pitches, a preparation and an
// overshoot bump around each transition, ramps across pauses, cosine
// crossfades note by note and an optional vibrato.
#pragma once

#include "models/f0note.h"

#include <cstdint>
#include <vector>

namespace tovek {

// sample_count > 0 fixes the length; otherwise it is the notes' total
// duration over frame_period (an empty curve when that is no valid length).
// Every value of the curve is finite for finite notes.
std::vector<float> evaluate_f0_curve(const std::vector<f0note>& notes, bool add_vibrato,
                                     double frame_period, int32_t sample_count);

// Adds every sung note's vibrato into curve, as evaluate_f0_curve does first.
void add_note_vibrato(const std::vector<f0note>& notes, std::vector<float>& curve,
                      double frame_period);

} // namespace tovek
