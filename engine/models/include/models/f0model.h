// The parametric F0 model: a network over per-note features, the normaliser
// of those features, the normaliser of the exemplar search's queries and the
// time step of every curve the F0 models make. Its loader builds it and the
// exemplar model from their records of a network model file and checks, once,
// every shape the evaluations rely on.
#pragma once

#include "dnni/backend.h"
#include "dnni/loader.h"
#include "dnni/maxmin_normalizer.h"
#include "dnni/module.h"
#include "models/f0note.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovek {

class f0model : public dnni::module {
public:
    class loader;

    // Appends the six features of one record, on a zero-filled vector made by
    // backend: pause, continuation, onset, phoneme count, pitch, log duration.
    void append_note_features(dnni::frame_sequence& sequence, const f0note& note) const;

    // Runs the network once over the records and an end record, and writes
    // t_offset, d_left, d_right, t_left and t_right of the two records around
    // each transition. Only finite values are written; a network output too
    // short for the records writes nothing. Resets and runs the network, so
    // one model serves one caller at a time.
    void predict_note_parameters(std::vector<f0note>& notes);

    // Runs network on the same sequences; neither normaliser nor scale is
    // applied.
    void forward(dnni::frame_sequence& out, const dnni::frame_sequence& in) override;
    // context_length 0, rates 1 and 1, not in place; reset does nothing (the
    // network keeps its state): the defaults of a module.

    double scale = 0;                                       // seconds per curve sample
    dnni::backend* backend = nullptr;                       // the loader's; not owned
    dnni::module* network = nullptr;                        // child 0
    dnni::maxmin_normalizer* input_normalizer = nullptr;    // child 1, the six note features
    dnni::maxmin_normalizer* exemplar_normalizer = nullptr; // child 2, the exemplar queries
};

// Knows the records "_f0mov1" (an f0model) and "_f0ebv1" (an exemplar model)
// and leaves every other record to the built-in factory.
class f0model::loader : public dnni::loader {
public:
    explicit loader(dnni::backend* b);

    // A record that fails a check sets status 4 and gives null; the children
    // stay with the loader.
    std::unique_ptr<dnni::component>
    create_component(const std::string& tag, const uint8_t* payload, int32_t payload_size,
                     std::vector<std::unique_ptr<dnni::component>>& children) override;
};

} // namespace tovek
