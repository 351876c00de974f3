/*
 * Adapts a tovek::f0model_handle to the F0Model interface. On every call it converts each
 * F0NoteRecord to a tovek::f0note field by field and passes the notes to the handle. Only
 * transition values flow back into the records.
 */
#include "VoiceLibrary/LoadedF0Model.h"

namespace
{
std::vector<tovek::f0note> toNotes (const std::vector<F0NoteRecord>& records)
{
    std::vector<tovek::f0note> notes;
    notes.reserve (records.size());

    for (const auto& r : records)
    {
        tovek::f0note n;
        n.duration = r.duration;
        n.phonemes = r.text1.toStdString();
        n.aux_text = r.text2.toStdString();
        n.pitch = r.pitch;
        n.aux_value = r.weight;
        n.kind = r.kind;
        n.aux_items = r.extraValues;
        // transitionValues map in order to t_offset, d_left, d_right, t_left and t_right, and
        // furtherValues map to the five vbr_ fields. predict_note_parameters copies the first set
        // back in that same order.
        n.t_offset = r.transitionValues[0];
        n.d_left = r.transitionValues[1];
        n.d_right = r.transitionValues[2];
        n.t_left = r.transitionValues[3];
        n.t_right = r.transitionValues[4];
        n.vbr_start = r.furtherValues[0];
        n.vbr_left = r.furtherValues[1];
        n.vbr_right = r.furtherValues[2];
        n.vbr_depth = r.furtherValues[3];
        n.vbr_freq = r.furtherValues[4];
        n.counts_given = r.hasPhonemes;
        n.onset_flag = r.phonemeFlag;
        n.phoneme_count = r.phonemeCount;
        notes.push_back (std::move (n));
    }

    return notes;
}
} // namespace

LoadedF0Model::LoadedF0Model (std::unique_ptr<tovek::f0model_handle> h)
    : handle (std::move (h))
{
    // Every method calls through handle, so it must not be null.
    jassert (handle != nullptr);
}

std::unique_ptr<F0Model> LoadedF0Model::from (std::unique_ptr<tovek::f0model_handle> h)
{
    if (h == nullptr)
        return nullptr;
    return std::make_unique<LoadedF0Model> (std::move (h));
}

void LoadedF0Model::predict_note_parameters (std::vector<F0NoteRecord>& records)
{
    auto notes = toNotes (records);
    handle->predict_note_parameters (notes);

    // The prediction may append a closing record of its own; only the
    // caller's records take values back.
    for (size_t i = 0; i < records.size() && i < notes.size(); ++i)
        records[i].transitionValues = { notes[i].t_offset, notes[i].d_left, notes[i].d_right, notes[i].t_left, notes[i].t_right };
}

std::vector<float> LoadedF0Model::evaluate_exemplar_curve (const std::vector<F0NoteRecord>& records, int variant)
{
    return handle->evaluate_exemplar_curve (toNotes (records), variant);
}

double LoadedF0Model::get_scale() const
{
    return handle->get_scale();
}
