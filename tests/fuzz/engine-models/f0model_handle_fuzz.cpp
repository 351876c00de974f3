// Loads arbitrary bytes as a voice's F0 model through the handle. A model it
// keeps must predict finite transition values and a finite exemplar curve on
// a fixed phrase, and chain both with the base curve without a fault;
// anything else is a finding.
#include "dnni/backend_eigen.h"
#include "models/exemplar_f0model.h"
#include "models/f0model.h"
#include "models/f0model_handle.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

tovek::f0note makeNote(int32_t kind, int32_t pitch, double duration) {
    tovek::f0note n;
    n.kind = kind;
    n.pitch = pitch;
    n.duration = duration;
    n.phonemes = "k a";
    return n;
}

// A rest, three sung notes rising and falling, a "-" note and a rest.
std::vector<tovek::f0note> phrase() {
    return {makeNote(tovek::f0note::kind_pause, 60, 1.0),
            makeNote(tovek::f0note::kind_sung, 60, 0.4),
            makeNote(tovek::f0note::kind_sung, 67, 0.5),
            makeNote(tovek::f0note::kind_sung, 62, 0.3),
            makeNote(tovek::f0note::kind_continuation, 62, 0.25),
            makeNote(tovek::f0note::kind_pause, 62, 1.0)};
}

void requireFinite(const std::vector<float>& curve) {
    for (float v : curve)
        if (!std::isfinite(v)) std::abort();
}

void requireFinite(const std::vector<tovek::f0note>& notes) {
    for (const auto& n : notes)
        if (!(std::isfinite(n.t_offset) && std::isfinite(n.d_left) && std::isfinite(n.d_right) &&
              std::isfinite(n.t_left) && std::isfinite(n.t_right)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return 0;
    const auto length = static_cast<int32_t>(size);
    auto handle = tovek::f0model_handle::load(data, length);
    if (handle == nullptr) return 0;

    std::vector<tovek::f0note> notes = phrase();
    handle->predict_note_parameters(notes);
    requireFinite(notes);
    requireFinite(handle->evaluate_exemplar_curve(notes, 0));

    // The chained prediction is the model's own; the handle does not offer it.
    tovek::f0model::loader loader(dnni::backend_eigen::instance());
    std::unique_ptr<dnni::component> root = loader.load(data, length);
    auto* model = dynamic_cast<tovek::exemplar_f0model*>(root.get());
    if (model == nullptr) std::abort();
    std::vector<tovek::f0note> chained = phrase();
    const std::vector<float> curve = model->predict(chained, true, 0);
    requireFinite(chained);
    // The base curve adds the predicted depths as they are, so weights at the
    // float limit may carry it past; only its length is checked.
    if (curve.size() != handle->evaluate_exemplar_curve(chained, 0).size()) std::abort();
    return 0;
}
