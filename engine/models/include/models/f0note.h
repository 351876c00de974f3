// One note as the F0 models see it. The application builds the records; the
// note-parameter prediction writes the five transition fields and the curve
// evaluations read them. Record 0 of a call starts at time 0 and every record
// starts where the one before it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

struct f0note {
    // The kinds the F0 models tell apart. Any other value is a sung note with
    // one phoneme and no flags.
    static constexpr int32_t kind_like_plus = 0;     // treated as kind_plus
    static constexpr int32_t kind_sung = 1;          // an ordinary lyric
    static constexpr int32_t kind_pause = 2;         // context record at an end of the notes
    static constexpr int32_t kind_continuation = 3;  // lyric "-"
    static constexpr int32_t kind_plus = 4;          // lyric "+"
    static constexpr int32_t kind_feature_pause = 5; // a pause for features and exemplars only
    static constexpr int32_t kind_end = 6;           // the record the prediction appends

    double duration = 0;  // seconds
    std::string phonemes; // blank-separated phoneme text
    std::string aux_text;
    int32_t pitch = 0; // semitone, MIDI numbering
    double aux_value = 1.0;
    int32_t kind = 0;
    std::vector<double> aux_items;

    // Predicted transition values.
    double t_offset = 0;  // seconds the transition into this note lies before its onset
    double d_left = 0.8;  // semitones of the bump after the transition into this note
    double d_right = 0.4; // semitones of the bump before the transition out of it
    double t_left = 0.1;  // length of the transition into it (width 0.3 x this, seconds)
    double t_right = 0.1; // length of the transition out of it, same scale

    double vbr_start = 0.2;  // seconds after the onset
    double vbr_left = 0.25;  // fade-in seconds
    double vbr_right = 0.15; // fade-out seconds
    double vbr_depth = 0.5;  // semitones
    double vbr_freq = 5.0;   // Hz

    // With counts_given, onset_flag and phoneme_count replace what the
    // prediction would derive from kind and phonemes.
    bool counts_given = false;
    bool onset_flag = false;
    int32_t phoneme_count = 0;
};

// Pauses for the note features and the exemplar search: kinds 2, 5 and 6.
bool is_feature_pause(int32_t kind);
// Pauses for the sign rule of the prediction and for the base curve: kinds 2
// and 6, the kinds that are 2 once the bit of value 4 is cleared.
bool is_curve_pause(int32_t kind);

} // namespace tovek
