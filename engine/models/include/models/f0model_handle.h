// The application's way into the F0 models: a handle owns one exemplar F0
// model loaded from the bytes of a voice's "f0model" entry. A handle exists
// only as the result of a successful load and always holds its model.
//
// The prediction resets and runs the model's network, so one handle serves
// one caller at a time; nothing here locks.
#pragma once

#include "models/f0note.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tovek {

class f0model_handle {
public:
    // Null for a stream that does not load, a refused component, a negative
    // size, or a top component other than an exemplar model; nothing is
    // logged.
    static std::unique_ptr<f0model_handle> load(const void* data, int32_t size);

    ~f0model_handle();
    f0model_handle(const f0model_handle&) = delete;
    f0model_handle& operator=(const f0model_handle&) = delete;
    f0model_handle(f0model_handle&&) = delete;
    f0model_handle& operator=(f0model_handle&&) = delete;

    // Writes the five transition values of the records.
    void predict_note_parameters(std::vector<f0note>& notes);
    // Seconds per sample of the curves: the stored float widened.
    double get_scale() const;
    // Pitch deviations in semitones, one per sample; sample_count <= 0 asks
    // for the length the notes span.
    std::vector<float> evaluate_exemplar_curve(const std::vector<f0note>& notes,
                                               int32_t sample_count) const;

private:
    struct holder;
    explicit f0model_handle(std::unique_ptr<holder> h);

    std::unique_ptr<holder> holder_;
};

} // namespace tovek
