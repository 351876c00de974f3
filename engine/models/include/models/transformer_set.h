// One voice-transformation model of a voice: voice transformers ordered by
// target F0, a neutral transformer at the voice's own F0, and an optional
// default transformer whose fixed deltas apply at every F0.
//
// transform changes no field, but a voice transformer fills its mixture's
// constants on first use, so one set serves one thread. Every engine works on
// its own (deep) copy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "models/transformer_base.h"
#include "models/vector_pair.h"

namespace tovek {

class transformer_set {
public:
    std::unique_ptr<transformer_base> default_transformer; // null: none
    // Ascending target_f0 as the data lists them; the set never sorts.
    std::vector<std::unique_ptr<transformer_base>> transformers;
    float source_f0 = 0.0f; // where the neutral transformer stands; 0 until known

    transformer_set();
    // Clones every listed transformer in order, then the default.
    transformer_set(const transformer_set& other);
    // Replaces everything by clones of other's; self-assignment changes
    // nothing.
    transformer_set& operator=(const transformer_set& other);
    ~transformer_set();

    // Reads [N, has_default, a simple record when has_default is not 0 (NaN
    // included), N voice records] and returns the position after the last
    // float consumed. The neutral transformer is placed after the N records
    // when N > 0. Parsing stops at the first voice record that reads nothing.
    const float* parse(const float* begin, const float* end);

    // True when the data parses whole, with no voice record that reads
    // nothing, and every transformer of the set gives vectors of the same two
    // lengths. An empty blob or a missing or empty file is false. What was
    // read before a failure stays in the set, for its owner to delete.
    bool load_blob(std::vector<float> blob);
    bool load_file(const std::string& path);

    // Places a neutral transformer at source_f0 with the first listed
    // transformer's sizes, unless a listed one is not a voice transformer.
    void insert_neutral();

    // Takes t and places it before the first listed transformer whose
    // target_f0 is not less than its own; sets source_f0 from it while
    // source_f0 is still 0.
    void insert(std::unique_ptr<transformer_base> t);

    // The blob layout: the number of voice transformers, 0 or 1 with the
    // default's simple record, then the voice records. The neutral and any
    // other plain transformer are skipped.
    std::vector<float> save_blob() const;

    // The deltas for a frame at f0: the two listed transformers that enclose
    // f0, blended linearly by target_f0, plus the default's deltas. A set with
    // neither gives two empty vectors and 0.
    vector_pair transform(std::vector<float> features, float f0);

private:
    // parse, telling whether it stopped at a voice record that read nothing.
    const float* parse_records(const float* begin, const float* end, bool& record_empty);
    bool load_checked(const float* begin, const float* end);
    bool lengths_agree() const;
    void copy_from(const transformer_set& other);
};

} // namespace tovek
