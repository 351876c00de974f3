/*
 * Builds two model nodes for the dnni loader and turns notes into pitch-transition parameters.
 * create_component picks a builder by tag. build_f0model reads a float scale from the payload and
 * takes a network and two normalizers from its children. It refuses them unless every constant is
 * finite, both normalizers can be divided by, and a two-frame dry run gives enough outputs.
 * build_exemplar_model wraps an f0model with a feature table, anchors and curves that must agree
 * in count. predict_note_parameters sends one six-value frame per note, plus an end frame, through
 * the normalizer and network, and writes the outputs into each note and its successor.
 */
#include "models/f0model.h"

#include "clf/strings.h"
#include "dnni/comp_matrix.h"
#include "dnni/comp_vector.h"
#include "dsp/dsp_numeric.h"
#include "models/exemplar_f0model.h"

#include <cmath>
#include <cstring>

namespace tovek {

namespace {

constexpr int32_t note_feature_count = 6;
constexpr int32_t note_output_count = 5;
constexpr int32_t exemplar_feature_count = 6;

bool finite_values(const dnni::matrix& m) {
    for (int32_t r = 0; r < m.rows(); ++r)
        for (int32_t c = 0; c < m.cols(); ++c)
            if (!std::isfinite(m.get(r, c))) return false;
    return true;
}

bool finite_values(const dnni::vector& v) {
    for (int32_t i = 0; i < v.size(); ++i)
        if (!std::isfinite(v.get(i))) return false;
    return true;
}

// Every constant of the subtree, the node's own included.
bool finite_constants(const dnni::component& node) {
    // Both casts are tried on each node, and a null value or child is passed over rather than
    // refused.
    if (auto* m = dynamic_cast<const dnni::comp_matrix*>(&node))
        if (m->value != nullptr && !finite_values(*m->value)) return false;
    if (auto* v = dynamic_cast<const dnni::comp_vector*>(&node))
        if (v->value != nullptr && !finite_values(*v->value)) return false;
    for (const auto& child : node.children)
        if (child != nullptr && !finite_constants(*child)) return false;
    return true;
}

bool nonzero_finite(float range) {
    return std::isfinite(range) && range != 0.0f;
}

// Six dimensions, each mapped from a range that can be divided by onto one
// that is not empty.
bool usable_normalizer(const dnni::maxmin_normalizer& n) {
    // A normalizer is refused if it lacks any vector, has other than six dimensions, or has a
    // min-max or target range that is zero or not finite; the exemplar normalizer is held to the
    // same six.
    if (n.minimum == nullptr || n.maximum == nullptr || n.target_range == nullptr) return false;
    if (n.minimum->size() != note_feature_count || n.maximum->size() != note_feature_count)
        return false;
    if (n.target_range->size() != 2) return false;
    if (!nonzero_finite(n.target_range->get(1) - n.target_range->get(0))) return false;
    for (int32_t j = 0; j < note_feature_count; ++j)
        if (!nonzero_finite(n.maximum->get(j) - n.minimum->get(j))) return false;
    return true;
}

// Two flagged frames of six zeros must give two frames of at least five
// values, as every prediction needs. The network is left reset.
bool usable_network(dnni::module& network, dnni::backend* b) {
    bool ok = false;
    try {
        // Only shape_error counts as a failed run; any other exception leaves this function.
        network.reset();
        dnni::frame_sequence in;
        for (int i = 0; i < 2; ++i) in.frames.push_back(b->create_vector(note_feature_count, true));
        in.end_of_stream = true;
        dnni::frame_sequence out;
        network.forward(out, in);
        ok = out.frames.size() == 2;
        for (const auto& f : out.frames)
            if (f == nullptr || f->size() < note_output_count) ok = false;
    } catch (const dnni::shape_error&) {
        ok = false;
    }
    try {
        network.reset();
    } catch (const dnni::shape_error&) {
        ok = false;
    }
    return ok;
}

std::unique_ptr<f0model>
build_f0model(dnni::backend* b, const uint8_t* payload, int32_t payload_size,
              const std::vector<std::unique_ptr<dnni::component>>& children) {
    // The payload is exactly four bytes: one float, copied out with memcpy so its alignment does
    // not matter.
    if (payload_size != 4 || payload == nullptr) return nullptr;
    if (children.size() != 3) return nullptr;
    float stored;
    std::memcpy(&stored, payload, sizeof stored);
    auto model = std::make_unique<f0model>();
    model->scale = static_cast<double>(stored);
    model->backend = b;
    // Children in order: network, input normalizer, exemplar normalizer; a child of the wrong type
    // makes its cast null and the build fail.
    model->network = dynamic_cast<dnni::module*>(children[0].get());
    model->input_normalizer = dynamic_cast<dnni::maxmin_normalizer*>(children[1].get());
    model->exemplar_normalizer = dynamic_cast<dnni::maxmin_normalizer*>(children[2].get());
    if (model->network == nullptr || model->input_normalizer == nullptr ||
        model->exemplar_normalizer == nullptr)
        return nullptr;

    // The scale multiplies every offset and width in predict_note_parameters, so it must be finite
    // and positive.
    if (!(std::isfinite(model->scale) && model->scale > 0)) return nullptr;
    for (const auto& child : children)
        if (!finite_constants(*child)) return nullptr;
    if (!usable_normalizer(*model->input_normalizer) ||
        !usable_normalizer(*model->exemplar_normalizer))
        return nullptr;
    // The backend is checked before the dry run, which needs it to create the input frames.
    if (b == nullptr || !usable_network(*model->network, b)) return nullptr;
    return model;
}

std::unique_ptr<exemplar_f0model>
build_exemplar_model(const std::vector<std::unique_ptr<dnni::component>>& children) {
    if (children.size() != 4) return nullptr;
    auto model = std::make_unique<exemplar_f0model>();
    // Children in order: the f0 model, a node whose children are the curves, the feature table and
    // the anchors.
    model->model = dynamic_cast<f0model*>(children[0].get());
    model->curves = children[1].get();
    model->features = dynamic_cast<dnni::comp_matrix*>(children[2].get());
    model->anchors = dynamic_cast<dnni::comp_vector*>(children[3].get());
    if (model->model == nullptr || model->features == nullptr || model->anchors == nullptr)
        return nullptr;

    const dnni::matrix* table = model->features->value.get();
    const dnni::vector* anchors = model->anchors->value.get();
    if (table == nullptr || anchors == nullptr || model->curves == nullptr) return nullptr;
    if (table->cols() != exemplar_feature_count || !finite_values(*table)) return nullptr;
    const int32_t count = table->rows();
    if (anchors->size() != count) return nullptr;
    if (model->curves->children.size() != static_cast<size_t>(count)) return nullptr;
    // Each curve needs at least two columns, and its anchor must truncate to a row from 0 up to
    // its row count inclusive; e.g. anchor 4.7 on a 5-row curve gives row 4.
    for (int32_t i = 0; i < count; ++i) {
        auto* curve = dynamic_cast<const dnni::comp_matrix*>(model->curves->children[i].get());
        if (curve == nullptr || curve->value == nullptr || curve->value->cols() < 2) return nullptr;
        const float anchor = anchors->get(i);
        if (!std::isfinite(anchor)) return nullptr;
        const int32_t row = dsp_trunc_i32(anchor);
        if (row < 0 || row > curve->value->rows()) return nullptr;
    }
    return model;
}

// The network's output squashed into 0 .. 1, flat beyond |v| = 10.
float squash(float v) {
    if (v < -10.0f) return 0.0f;
    if (v > 10.0f) return 1.0f;
    return 1.0f / (1.0f + std::exp(-v));
}

float phoneme_count_of(const f0note& note) {
    switch (note.kind) {
        case f0note::kind_like_plus:
        case f0note::kind_plus:
            return 2.0f;
        // A sung note counts the pieces clf::split yields from its phonemes at spaces.
        case f0note::kind_sung:
            return static_cast<float>(clf::split(note.phonemes, ' ').size());
        default:
            return 1.0f;
    }
}

bool is_onset(int32_t kind) {
    return kind == f0note::kind_like_plus || kind == f0note::kind_sung || kind == f0note::kind_plus;
}

void set_if_finite(double& field, float value) {
    // A non-finite output leaves the field at its earlier value.
    if (std::isfinite(value)) field = static_cast<double>(value);
}

} // namespace

void f0model::append_note_features(dnni::frame_sequence& sequence, const f0note& note) const {
    std::unique_ptr<dnni::vector> v = backend->create_vector(note_feature_count, true);
    // Features: pause flag, continuation flag, onset flag, phoneme count, pitch, and log(duration
    // + 0.001), which stays finite at zero duration.
    v->set(0, is_feature_pause(note.kind) ? 1.0f : 0.0f);
    v->set(1, note.kind == f0note::kind_continuation ? 1.0f : 0.0f);
    if (note.counts_given) {
        v->set(2, note.onset_flag ? 1.0f : 0.0f);
        v->set(3, static_cast<float>(note.phoneme_count));
    } else {
        v->set(2, is_onset(note.kind) ? 1.0f : 0.0f);
        v->set(3, phoneme_count_of(note));
    }
    v->set(4, static_cast<float>(note.pitch));
    v->set(5, static_cast<float>(std::log(note.duration + 0.001)));
    sequence.frames.push_back(std::move(v));
}

void f0model::predict_note_parameters(std::vector<f0note>& notes) {
    if (notes.empty()) return;
    const size_t n = notes.size();

    dnni::frame_sequence in;
    for (const f0note& note : notes) append_note_features(in, note);
    // An extra end frame, 0.25 long at the last pitch, follows the notes; its output is never
    // read, only the first n are.
    f0note end;
    end.duration = 0.25;
    end.pitch = notes.back().pitch;
    end.kind = f0note::kind_end;
    append_note_features(in, end);
    in.end_of_stream = true;
    input_normalizer->normalize(in, in, true);

    dnni::frame_sequence out;
    network->reset();
    network->forward(out, in);
    // The loader checked the shapes on a dry run; a network that still gives
    // too little writes nothing rather than reading past its frames.
    if (out.frames.size() < n) return;
    for (size_t i = 0; i < n; ++i)
        if (out.frames[i] == nullptr || out.frames[i]->size() < note_output_count) return;

    // b and d are divided by the input normalizer's scale of feature 4, the pitch.
    const float q = input_normalizer->scale(4);
    for (size_t i = 0; i < n; ++i) {
        const dnni::vector& y = *out.frames[i];
        // a lies in -10..10 times scale, and c and e in 0..40 times scale; e.g. a raw output of 0
        // gives a = 0 and c = 20 * scale.
        const auto a = static_cast<float>((20.0 * squash(y.get(0)) - 10.0) * scale);
        float b = y.get(1) / q;
        const auto c = static_cast<float>(40.0 * scale * squash(y.get(2)));
        float d = y.get(3) / q;
        const auto e = static_cast<float>(40.0 * scale * squash(y.get(4)));

        f0note& cur = notes[i];
        f0note* next = i + 1 < n ? &notes[i + 1] : nullptr;
        // Between two non-pause notes, one depth is negated by direction: a rise negates b,
        // otherwise d is negated; evaluate_f0_curve also picks its bump signs by direction.
        if (next != nullptr && !is_curve_pause(cur.kind) && !is_curve_pause(next->kind)) {
            if (next->pitch > cur.pitch)
                b = -b;
            else
                d = -d;
        }
        set_if_finite(cur.d_right, b);
        // Widths are stored divided by 0.3, and evaluate_f0_curve multiplies by 0.3 again.
        set_if_finite(cur.t_right, c / 0.3f);
        if (next != nullptr) {
            // Note i's outputs set its own right side and the next note's offset and left side, so
            // the first note's offset and left side are never written here.
            set_if_finite(next->t_offset, a);
            set_if_finite(next->d_left, d);
            set_if_finite(next->t_left, e / 0.3f);
        }
    }
}

void f0model::forward(dnni::frame_sequence& out, const dnni::frame_sequence& in) {
    network->forward(out, in);
}

f0model::loader::loader(dnni::backend* b) : dnni::loader(b) {}

std::unique_ptr<dnni::component>
f0model::loader::create_component(const std::string& tag, const uint8_t* payload,
                                  int32_t payload_size,
                                  std::vector<std::unique_ptr<dnni::component>>& children) {
    std::unique_ptr<dnni::component> node;
    if (tag == "_f0ebv1")
        node = build_exemplar_model(children);
    else if (tag == "_f0mov1")
        node = build_f0model(backend, payload, payload_size, children);
    else
        return nullptr;
    // An unknown tag returns null without touching status; a known tag whose build fails sets
    // load_bad_component.
    if (node == nullptr) status = dnni::load_bad_component;
    return node;
}

} // namespace tovek
