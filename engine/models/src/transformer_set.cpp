/*
 * Keeps an optional default transformer and a list sorted by ascending target_f0. transform blends
 * the two list neighbours of an f0 linearly and then adds the default's output. Parsing reads a
 * count, a default flag, an optional simple record and count voice records, then inserts a
 * zero-delta neutral entry at the set's source_f0. save_blob writes the same layout but skips
 * non-voice list entries, so the neutral entry is rebuilt on each load rather than stored. Copies
 * clone every transformer.
 */
#include "models/transformer_set.h"

#include "config/utilities.h"
#include "models/blob.h"
#include "models/simple_transformer.h"
#include "models/voice_transformer.h"

namespace tovek {

transformer_set::transformer_set() = default;

transformer_set::transformer_set(const transformer_set& other) {
    copy_from(other);
}

transformer_set& transformer_set::operator=(const transformer_set& other) {
    // Without this guard, clearing would destroy the source before copy_from reads it.
    if (this == &other) return *this;
    default_transformer.reset();
    transformers.clear();
    copy_from(other);
    return *this;
}

transformer_set::~transformer_set() {
    // Listed transformers go first, then the default.
    transformers.clear();
    default_transformer.reset();
}

void transformer_set::copy_from(const transformer_set& other) {
    transformers.reserve(other.transformers.size());
    // Null entries are kept as null.
    for (const auto& t : other.transformers) transformers.push_back(t ? t->clone() : nullptr);
    if (other.default_transformer) default_transformer = other.default_transformer->clone();
    source_f0 = other.source_f0;
}

const float* transformer_set::parse(const float* begin, const float* end) {
    bool record_empty = false;
    return parse_records(begin, end, record_empty);
}

const float* transformer_set::parse_records(const float* begin, const float* end,
                                            bool& record_empty) {
    record_empty = false;
    // With fewer than two words nothing is read and begin is returned.
    if (nn::blob_remaining(begin, end) < 2) return begin;
    const std::int32_t count = nn::blob_count(begin[0]);
    const float has_default = begin[1];
    const float* at = begin + 2;
    // Any nonzero flag, NaN included, means a simple default record follows.
    if (has_default != 0.0f) {
        auto simple = std::make_unique<simple_transformer>();
        at = simple->load_blob(at, end);
        default_transformer = std::move(simple);
    }
    // A zero or negative count reads no voice records and adds no neutral entry.
    if (count <= 0) return at;
    for (std::int32_t i = 0; i < count; ++i) {
        auto voice = std::make_unique<voice_transformer>();
        const float* next = voice->load_blob(at, end);
        const float voice_source_f0 = voice->source_f0;
        transformers.push_back(std::move(voice));
        // A record that reads nothing would sit in the set as a transformer
        // at target_f0 0 with no deltas; the load fails on it instead.
        if (next == at) {
            record_empty = true;
            return at;
        }
        at = next;
        // A record that reports an end past the buffer stops parsing; load_checked then fails
        // because at differs from end.
        if (at > end) return at;
        // While the set's source_f0 is still 0, it takes the source_f0 of the current record.
        if (source_f0 == 0.0f) source_f0 = voice_source_f0;
    }
    // The neutral entry is added only after all count records have parsed.
    insert_neutral();
    return at;
}

bool transformer_set::lengths_agree() const {
    // The default, if any, sets the reference sizes; otherwise the first listed entry does. A null
    // entry fails the check, and an empty set with no default passes.
    const transformer_base* first = default_transformer.get();
    for (const auto& t : transformers) {
        if (!t) return false;
        if (!first) first = t.get();
        if (t->vtmagn_size != first->vtmagn_size || t->psd_size != first->psd_size) return false;
    }
    if (default_transformer && (default_transformer->vtmagn_size != first->vtmagn_size ||
                                default_transformer->psd_size != first->psd_size))
        return false;
    return true;
}

bool transformer_set::load_checked(const float* begin, const float* end) {
    // Without this, an empty input would pass, since parsing would end exactly at end.
    if (begin == end) return false;
    bool record_empty = false;
    // Parsing appends to the current contents, and a failed check does not remove what was
    // appended.
    const float* at = parse_records(begin, end, record_empty);
    return at == end && !record_empty && lengths_agree();
}

bool transformer_set::load_blob(std::vector<float> blob) {
    const float* begin = blob.data();
    return load_checked(begin, begin + blob.size());
}

bool transformer_set::load_file(const std::string& path) {
    const std::vector<float> words = read_raw_file(path);
    return load_checked(words.data(), words.data() + words.size());
}

void transformer_set::insert_neutral() {
    // The neutral is added only when every listed entry is a voice_transformer, so a list that
    // already holds a neutral gets no second one.
    if (transformers.empty()) return;
    for (const auto& t : transformers)
        if (!dynamic_cast<const voice_transformer*>(t.get())) return;
    auto place = transformers.begin();
    // A NaN comparison stops the scan, as a key not less than source_f0 does.
    while (place != transformers.end() && (*place)->target_f0 < source_f0) ++place;
    auto neutral = std::make_unique<transformer_base>();
    neutral->source_f0 = source_f0;
    neutral->target_f0 = source_f0;
    // The neutral takes its sizes from the front entry so that lengths_agree still holds.
    neutral->vtmagn_size = transformers.front()->vtmagn_size;
    neutral->psd_size = transformers.front()->psd_size;
    transformers.insert(place, std::move(neutral));
}

void transformer_set::insert(std::unique_ptr<transformer_base> t) {
    if (!t) return;
    // source_f0 is read before t is moved into the list.
    const float t_source_f0 = t->source_f0;
    auto place = transformers.begin();
    while (place != transformers.end() && (*place)->target_f0 < t->target_f0) ++place;
    transformers.insert(place, std::move(t));
    if (source_f0 == 0.0f) source_f0 = t_source_f0;
}

std::vector<float> transformer_set::save_blob() const {
    // out[0] holds the record count and is filled in after the loop, since only voice transformers
    // are written.
    std::vector<float> out{0.0f};
    if (!default_transformer) {
        out.push_back(0.0f);
    } else {
        out.push_back(1.0f);
        const transformer_base& d = *default_transformer;
        if (const auto* simple = dynamic_cast<const simple_transformer*>(&d)) {
            const std::vector<float> record = simple->save_blob();
            out.insert(out.end(), record.begin(), record.end());
        } else {
            // A default of another class is written as the simple record of
            // its sizes, with zero deltas.
            const std::size_t vtmagn =
                d.vtmagn_size > 0 ? static_cast<std::size_t>(d.vtmagn_size) : 0;
            const std::size_t psd = d.psd_size > 0 ? static_cast<std::size_t>(d.psd_size) : 0;
            out.push_back(static_cast<float>(vtmagn));
            out.push_back(static_cast<float>(psd));
            out.push_back(d.source_f0);
            out.push_back(d.target_f0);
            out.push_back(0.0f);
            out.insert(out.end(), vtmagn + psd, 0.0f);
        }
    }
    std::int64_t written = 0;
    for (const auto& t : transformers) {
        const auto* voice = dynamic_cast<const voice_transformer*>(t.get());
        if (!voice) continue;
        const std::vector<float> record = voice->save_blob();
        out.insert(out.end(), record.begin(), record.end());
        ++written;
    }
    out[0] = static_cast<float>(written);
    return out;
}

vector_pair transformer_set::transform(std::vector<float> features, float f0) {
    // With an empty list, the default's result is returned, or an empty pair if there is no
    // default.
    if (transformers.empty()) {
        if (!default_transformer) return vector_pair{};
        return default_transformer->transform(std::move(features));
    }
    auto q = transformers.begin();
    // A NaN f0 stops at the first transformer.
    while (q != transformers.end() && (*q)->target_f0 < f0) ++q;
    // With targets 100 and 200 and f0 150, lower is 100 and upper is 200, so w = 50/100.00001 ≈
    // 0.5. Below the first target both sides are the front entry and w clamps to 0; above the last
    // both are the back entry, a positive offset over 0.00001 clamps to 1. Either way the result
    // is that single entry.
    transformer_base& lower = q == transformers.begin() ? *transformers.front() : **(q - 1);
    transformer_base& upper = q == transformers.end() ? *transformers.back() : **q;

    const vector_pair lower_result = lower.transform(features);
    const vector_pair upper_result = upper.transform(features);

    const float span = upper.target_f0 - lower.target_f0;
    const float offset = f0 - lower.target_f0;
    float w =
        static_cast<float>(static_cast<double>(offset) / (static_cast<double>(span) + 0.00001));
    w = w < 1.0f ? w : 1.0f; // NaN gives 1
    w = w > 0.0f ? w : 0.0f;

    vector_pair result = lower_result.scaled(1.0f - w).add(upper_result.scaled(w));
    // The default's output is added on top of the blend, not weighted.
    if (default_transformer) result = result.add(default_transformer->transform(features));
    return result;
}

} // namespace tovek
