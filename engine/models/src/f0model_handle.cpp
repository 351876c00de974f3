/*
 * Owns an exemplar_f0model behind a private holder and forwards calls to it. load parses a buffer
 * with f0model's loader on the Eigen backend and keeps the root only if it is an exemplar_f0model.
 * The other calls reach that model or the f0model inside it.
 */
#include "models/f0model_handle.h"

#include "dnni/backend_eigen.h"
#include "models/exemplar_f0model.h"
#include "models/f0model.h"

namespace tovek {

struct f0model_handle::holder {
    std::unique_ptr<exemplar_f0model> model;
};

f0model_handle::f0model_handle(std::unique_ptr<holder> h) : holder_(std::move(h)) {}

f0model_handle::~f0model_handle() = default;

std::unique_ptr<f0model_handle> f0model_handle::load(const void* data, int32_t size) {
    if (data == nullptr || size < 0) return nullptr;
    std::unique_ptr<dnni::component> root;
    {
        f0model::loader loader(dnni::backend_eigen::instance());
        // The loader lives only for the parse; the tree it returns is owned by root.
        root = loader.load(static_cast<const uint8_t*>(data), size);
    }
    auto* model = dynamic_cast<exemplar_f0model*>(root.get());
    if (model == nullptr) return nullptr; // any other root goes with root
    auto h = std::make_unique<holder>();
    // Ownership moves from root to the holder; releasing first keeps the node from being freed
    // when root goes.
    root.release();
    h->model.reset(model);
    return std::unique_ptr<f0model_handle>(new f0model_handle(std::move(h)));
}

void f0model_handle::predict_note_parameters(std::vector<f0note>& notes) {
    holder_->model->model->predict_note_parameters(notes);
}

double f0model_handle::get_scale() const {
    return holder_->model->model->scale;
}

std::vector<float> f0model_handle::evaluate_exemplar_curve(const std::vector<f0note>& notes,
                                                           int32_t sample_count) const {
    return holder_->model->evaluate_exemplar_curve(notes, sample_count);
}

} // namespace tovek
