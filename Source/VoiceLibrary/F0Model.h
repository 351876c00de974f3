#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** One note or rest of the sequence a voice's pitch model reads. The field
    order is the model's own. */
struct F0NoteRecord
{
    enum Kind : juce::int32
    {
        sungNote = 1,
        rest = 2,
        holdNote = 3, ///< lyrics "-"
        slurNote = 4  ///< lyrics "+"
    };

    double duration = 1.0; ///< seconds
    juce::String text1, text2;
    juce::int32 pitch = 0;
    double weight = 1.0;
    juce::int32 kind = rest;
    std::vector<double> extraValues;
    std::array<double, 5> transitionValues { 0.0, 0.8, 0.4, 0.1, 0.1 };
    std::array<double, 5> furtherValues { 0.2, 0.25, 0.15, 0.5, 5.0 };
    bool hasPhonemes = false;
    bool phonemeFlag = false;
    juce::int32 phonemeCount = 0;
};

/** A voice's pitch model: natural transitions between notes and a pitch
    deviation curve for a record sequence. */
class F0Model
{
public:
    virtual ~F0Model() = default;

    /** Writes each record's transition values. */
    virtual void predict_note_parameters (std::vector<F0NoteRecord>& records) = 0;

    /** Pitch deviation in semitones, one value per get_scale() seconds from
        the start of the first record. */
    virtual std::vector<float> evaluate_exemplar_curve (const std::vector<F0NoteRecord>& records, int variant) = 0;

    /** Seconds per curve value. */
    virtual double get_scale() const = 0;
};
