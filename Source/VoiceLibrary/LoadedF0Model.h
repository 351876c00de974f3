#pragma once

#include "VoiceLibrary/F0Model.h"

#include "models/f0model_handle.h"

#include <memory>

/** A voice's loaded F0 model, seen through the application's record form. */
class LoadedF0Model : public F0Model
{
public:
    explicit LoadedF0Model (std::unique_ptr<tovek::f0model_handle> handle);

    /** Null for a null handle. */
    static std::unique_ptr<F0Model> from (std::unique_ptr<tovek::f0model_handle> handle);

    void predict_note_parameters (std::vector<F0NoteRecord>& records) override;
    std::vector<float> evaluate_exemplar_curve (const std::vector<F0NoteRecord>& records, int variant) override;
    double get_scale() const override;

private:
    std::unique_ptr<tovek::f0model_handle> handle;
};
