// Conversions of vocal-structure frames and blocks between the three
// representation kinds, and the empty frames and blocks of each kind.
#include "speech/vocoder_frontend.h"

#include "dsp/kvox_keys.h"
#include "speech/kvox_envelope.h"
#include "speech/kvox_gaps.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tovek::vocoder {

namespace {

struct free_deleter {
    void operator()(float* p) const { std::free(p); }
};
using c_floats = std::unique_ptr<float, free_deleter>;

// Null when f is not a kvox_frame.
vocstruct::kvox_frame* as_kvox(vocstruct::frame* f) {
    return dynamic_cast<vocstruct::kvox_frame*>(f);
}

std::unique_ptr<vocstruct::kvox_frame> kvox_clone(const vocstruct::kvox_frame& f) {
    return owned_as<vocstruct::kvox_frame>(f.clone());
}

// A ranged block of the given length and range with every entry null.
std::unique_ptr<vocstruct::ranged_block> empty_view(int32_t size, int32_t first, int32_t last,
                                                    double hop, int32_t code) {
    vocstruct::block shell;
    shell.frames.resize(static_cast<size_t>(std::max(size, 0)));
    auto out = std::make_unique<vocstruct::ranged_block>(shell, first, last);
    out->hop = hop;
    out->representation = code;
    return out;
}

} // namespace

// Permits only these moves: kind 0 to 2 when the feature vector is long enough and the call is not
// in place, kind 1 to 2, and kind 2 to 1 or 0. The last two also need a kvox frame with a
// container. Any other move throws. A null frame passes, so each caller decides what null means.
void frontend::check_convertible(const vocstruct::frame* f, int32_t to, bool in_place) const {
    if (f == nullptr) return;
    const int32_t kind = f->representation();
    if (kind == 0) {
        const auto* e = dynamic_cast<const vocstruct::encoding_frame*>(f);
        // The coder reads a whole feature vector.
        if (to != 2 || in_place || e == nullptr ||
            e->features.size() < static_cast<size_t>(kvox_coder_feature_count(coder_)))
            throw conversion_not_implemented();
        return;
    }
    const auto* k = dynamic_cast<const vocstruct::kvox_frame*>(f);
    if (k == nullptr || !k->container) throw conversion_not_implemented();
    if (kind == 1 && to == 2) return;
    if (kind == 2 && (to == 1 || to == 0)) return;
    throw conversion_not_implemented();
}

// Null when f was converted in place.
std::unique_ptr<vocstruct::frame> frontend::converted(vocstruct::frame& f, int32_t to,
                                                      bool in_place) {
    const auto fnyq = static_cast<float>(settings_.fnyq);
    const int32_t kind = f.representation();
    if (kind == 0) {
        const auto& e = static_cast<const vocstruct::encoding_frame&>(f);
        auto out =
            std::make_unique<vocstruct::kvox_frame>(kvox_coder_decode(coder_, e.features.data()));
        // The decoded container drops its hm entry, matching the frames new_frame builds.
        kvox_container_remove(out->container.get(), kvox_frame_hm);
        if (e.bound) out->bound = e.bound->clone();
        return out;
    }
    auto& k = *as_kvox(&f);
    if (kind == 2 && to == 0) {
        c_floats features(kvox_coder_encode(coder_, k.container.get()));
        // A frame without the members the coder needs cannot be encoded.
        if (!features) throw conversion_not_implemented();
        auto out = owned_as<vocstruct::encoding_frame>(new_frame(0));
        // Copies exactly the coder's feature count from the encoded buffer, which c_floats then
        // frees.
        out->features.assign(features.get(), features.get() + kvox_coder_feature_count(coder_));
        if (k.bound) out->bound = k.bound->clone();
        return out;
    }
    // In place, the original frame is edited and null is returned.
    std::unique_ptr<vocstruct::kvox_frame> copy = in_place ? nullptr : kvox_clone(k);
    vocstruct::kvox_frame& target = copy ? *copy : k;
    kvox_container* c = target.container.get();
    if (kind == 1) {
        target.layer_flag = false;
        if (target.get_f0() > 0.0f) {
            const void* spacing = kvox_container_get(c, kvox_frame_fharext);
            const auto* samples =
                static_cast<const float*>(kvox_container_get(c, kvox_frame_vtharmagn));
            // A missing spacing or magnitude array is passed as 0 and a zero count.
            const float fharext = spacing != nullptr ? kvox_scalar_float(spacing) : 0.0f;
            const int32_t count = samples != nullptr ? kvox_array_length(samples) : 0;
            c_floats spectrum(
                kvox_vtharmagn_to_vtmagn(fharext, samples, count, fnyq, settings_.nspec));
            float* vtmagn = kvox_array_new(settings_.nspec);
            // The converter's buffer is copied into a container-owned array of nspec floats.
            std::copy_n(spectrum.get(), settings_.nspec, vtmagn);
            kvox_container_set_array(c, kvox_frame_vtmagn, vtmagn);
            kvox_container_remove(c, kvox_frame_fharext);
            kvox_container_remove(c, kvox_frame_vtharmagn);
        }
    } else {
        target.layer_flag = true;
        if (target.get_f0() > 0.0f) kvox_frame_vtmagn_to_vtharmagn(c, fnyq, settings_.nspec);
    }
    return copy;
}

// Returns f itself when it was converted in place, otherwise a new frame the caller owns; the
// check throws before any change is made.
vocstruct::frame* frontend::convert_frame(vocstruct::frame* f, int32_t to, bool in_place) {
    if (f == nullptr) return nullptr;
    check_convertible(f, to, in_place);
    std::unique_ptr<vocstruct::frame> out = converted(*f, to, in_place);
    return out ? out.release() : f;
}

// Every frame is checked before any is converted, so a throw leaves b untouched. In place, b's
// code and frames change and b is returned; otherwise a new block of converted copies with the
// same hop is returned.
vocstruct::block* frontend::convert_block(vocstruct::block* b, int32_t to, bool in_place) {
    if (b == nullptr) return nullptr;
    const int32_t code = b->representation;
    if (code != 0 && code != 1 && code != 2) throw conversion_not_implemented();
    // In place to kind 0 would need new frames of another class.
    if (in_place && (code == 0 || to == 0)) throw conversion_not_implemented();
    const int32_t n = b->size();
    for (int32_t i = 0; i < n; ++i) {
        const vocstruct::frame* f = b->get_frame(i);
        if (f == nullptr) throw conversion_not_implemented();
        check_convertible(f, to, in_place);
    }
    if (in_place) {
        b->representation = to;
        for (int32_t i = 0; i < n; ++i) converted(*b->get_frame(i), to, true);
        return b;
    }
    auto out = std::make_unique<vocstruct::block>();
    out->hop = b->hop;
    out->representation = to;
    // Taken from the source frames, which keep their f0 and Rd after a copy conversion.
    std::vector<float> f0(static_cast<size_t>(n));
    std::vector<float> rd(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        vocstruct::frame* f = b->get_frame(i);
        out->append_frame(converted(*f, to, false));
        f0[static_cast<size_t>(i)] = f->get_f0();
        rd[static_cast<size_t>(i)] = f->get_rd();
    }
    if (code != 0 && to == 0) {
        // Unvoiced frames get a continuous f0 and Rd; their voicing stays 0.
        dsp_fill_gaps(f0.data(), n, 0.0f);
        dsp_fill_gaps(rd.data(), n, 0.0f);
        for (int32_t i = 0; i < n; ++i) {
            auto& e = static_cast<vocstruct::encoding_frame&>(*out->get_frame(i));
            e.features[1] = f0[static_cast<size_t>(i)];
            e.features[2] = rd[static_cast<size_t>(i)];
        }
    }
    return out.release();
}

// Kind 0 is accepted only as a copy, and kinds 1 and 2 only in place and never to kind 0; for
// example, code 2 with in_place false throws. A negative first gives an empty range. Null entries
// in the range are skipped. A copy keeps the size, range and hop, and leaves null every entry
// outside the range.
vocstruct::ranged_block* frontend::convert_ranged_block(vocstruct::ranged_block* r, int32_t to,
                                                        bool in_place) {
    if (r == nullptr) return nullptr;
    const int32_t code = r->representation;
    if (code != 0 && code != 1 && code != 2) throw conversion_not_implemented();
    if (code == 0 ? in_place : (!in_place || to == 0)) throw conversion_not_implemented();
    const int32_t first = std::max(r->first, 0);
    const int32_t last = r->first < 0 ? first : r->last;
    auto entry = [&](int32_t i) {
        return static_cast<vocstruct::frame*>(r->frames[static_cast<size_t>(i)].get());
    };
    for (int32_t i = first; i < last; ++i) check_convertible(entry(i), to, in_place);
    if (in_place) {
        r->representation = to;
        for (int32_t i = first; i < last; ++i)
            if (entry(i) != nullptr) converted(*entry(i), to, true);
        return r;
    }
    auto out = empty_view(r->size(), r->first, r->last, r->hop, to);
    for (int32_t i = first; i < last; ++i)
        if (entry(i) != nullptr)
            out->frames[static_cast<size_t>(i)] = converted(*entry(i), to, false);
    return out.release();
}

// Kind 0 gets three zero features, then ncoef entries of -12 and nnoise entries of 1; ncoef 2 and
// nnoise 1 give {0, 0, 0, -12, -12, 1}. Other kinds get a fresh container without hm and with rd
// set to 1, passing true as the second argument only for kind 1.
std::unique_ptr<vocstruct::frame> frontend::new_frame(int32_t kind) const {
    if (kind == 0) {
        std::vector<float> features(3, 0.0f);
        features.insert(features.end(), static_cast<size_t>(std::max(settings_.ncoef, 0)), -12.0f);
        features.insert(features.end(), static_cast<size_t>(std::max(settings_.nnoise, 0)), 1.0f);
        return std::make_unique<vocstruct::encoding_frame>(std::move(features), settings_.ncoef,
                                                           settings_.nnoise);
    }
    vocstruct::kvox_container_ptr c(
        kvox_frame_new(0, settings_.nchannel, settings_.maxnhare, settings_.npsd));
    kvox_container_remove(c.get(), kvox_frame_hm);
    kvox_container_set_float(c.get(), kvox_frame_rd, 1.0f);
    return std::make_unique<vocstruct::kvox_frame>(std::move(c), kind == 1);
}

// A block of count new frames of the kind at the configured hop; a count of 0 or less gives an
// empty block.
std::unique_ptr<vocstruct::block> frontend::new_block(int32_t kind, int32_t count) const {
    auto out = std::make_unique<vocstruct::block>();
    out->hop = settings_.thop;
    out->representation = kind;
    for (int32_t i = 0; i < count; ++i) out->append_frame(new_frame(kind));
    return out;
}

// The values are copied whole, so entries past the coder's count are kept, while fewer than that
// count throws.
std::unique_ptr<vocstruct::encoding_frame> frontend::encoding_from(const acoustic::frame& a) const {
    if (a.values.size() < static_cast<size_t>(kvox_coder_feature_count(coder_)))
        throw conversion_not_implemented();
    auto out = owned_as<vocstruct::encoding_frame>(new_frame(0));
    out->features = a.values;
    return out;
}

// Slots whose entry is not an acoustic frame or has no coefficients stay null, and a negative
// first returns the all-null view.
std::unique_ptr<vocstruct::ranged_block>
frontend::make_encoding_block(const acoustic::ranged_block& a) const {
    auto out = empty_view(a.size(), a.first, a.last, a.hop, 0);
    if (a.first < 0) return out;
    for (int32_t i = a.first; i < a.last; ++i) {
        const auto* f =
            dynamic_cast<const acoustic::frame*>(a.frames[static_cast<size_t>(i)].get());
        if (f != nullptr && f->coef_count > 0)
            out->frames[static_cast<size_t>(i)] = encoding_from(*f);
    }
    return out;
}

std::unique_ptr<vocstruct::block>
frontend::make_encoding_whole_block(const acoustic::block& a) const {
    auto out = std::make_unique<vocstruct::block>();
    out->hop = a.hop;
    out->representation = 0;
    for (int32_t i = 0; i < a.size(); ++i) {
        const acoustic::frame* f = a.get_frame(i);
        out->append_frame(f != nullptr && f->coef_count > 0 ? encoding_from(*f) : nullptr);
    }
    return out;
}

// Every frame is checked first, so nothing is allocated when one fails. The config copy carries
// nfrm set to the block size. Each frame's container is copied into the set, and a throw while
// copying frees the set before rethrowing.
kvox_frameset* frontend::make_frameset(const vocstruct::block& b) const {
    const int32_t n = b.size();
    for (int32_t i = 0; i < n; ++i) {
        const auto* k = dynamic_cast<const vocstruct::kvox_frame*>(b.get_frame(i));
        if (k == nullptr || !k->container) throw conversion_not_implemented();
    }
    vocstruct::kvox_container_ptr conf(kvox_container_copy(conf_));
    kvox_container_set_int(conf.get(), kvox_conf_nfrm, n);
    kvox_frameset* set = kvox_frameset_new(conf.get(), 0);
    if (set == nullptr) throw conversion_not_implemented();
    try {
        for (int32_t i = 0; i < n; ++i)
            set->frames[i] = kvox_container_copy(
                static_cast<const vocstruct::kvox_frame*>(b.get_frame(i))->container.get());
    } catch (...) {
        kvox_frameset_free(set);
        throw;
    }
    return set;
}

} // namespace tovek::vocoder
