// The exemplar F0 model: a parametric model and a bank of exemplar pitch
// curves with one feature row and one anchor row per exemplar. The loader
// guarantees that the table, the anchors and the curve set agree in count,
// that every curve is a matrix of at least two columns and that every anchor
// lies within its curve.
#pragma once

#include "dnni/comp_matrix.h"
#include "dnni/comp_vector.h"
#include "dnni/component.h"
#include "dnni/vector.h"
#include "models/f0model.h"
#include "models/f0note.h"

#include <cstdint>
#include <vector>

namespace tovek {

struct exemplar_candidate {
    int32_t index; // row of features, child of curves, element of anchors
    float distance;
};

class exemplar_f0model : public dnni::component {
public:
    // Mean of column 1 of exemplar index's curve over up to before rows ahead
    // of its anchor and up to after rows from it on. NaN when index names no
    // exemplar, and 0 / 0 (NaN) when no row is counted.
    float window_mean(int32_t index, int32_t before, int32_t after) const;

    // The k nearest exemplars, nearest first; equal distances keep index
    // order and NaN counts as farther than any number. k is clamped to
    // 0 .. distances.size().
    static std::vector<exemplar_candidate> rank_candidates(const std::vector<float>& distances,
                                                           int32_t k);

    // The count exemplars nearest to one normalised query of six values,
    // nearest first. An exemplar whose interval element has the other sign,
    // more than 0.001 away, lies at 100.
    std::vector<exemplar_candidate> select_candidates(const dnni::vector& query,
                                                      int32_t count) const;

    // The exemplar pitch-deviation curve in semitones: for every transition
    // the best-fitting exemplar's snippet, faded in and out around the
    // transition centre. sample_count <= 0 asks for the notes' length.
    // Every sample is finite; additions outside the curve are dropped.
    std::vector<float> evaluate_exemplar_curve(const std::vector<f0note>& notes,
                                               int32_t sample_count) const;

    // Predicts the notes' transition values (written into them), then the
    // base curve plus the exemplar curve. Runs the network: one caller at a
    // time.
    std::vector<float> predict(std::vector<f0note>& notes, bool add_vibrato, int32_t sample_count);

    f0model* model = nullptr;              // child 0
    dnni::component* curves = nullptr;     // child 1; its children are the curves
    dnni::comp_matrix* features = nullptr; // child 2: six normalised features per exemplar
    dnni::comp_vector* anchors = nullptr;  // child 3: each curve's centre row
};

} // namespace tovek
