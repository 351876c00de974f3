/*
 * Converts vocal-structure frames and their conf between kvox containers and xchg_node trees, and
 * writes a whole frameset to a file. Harmonic, noise and transient records are stored as 4-byte
 * little-endian word payloads under a "BDAT" byte member. payload_writer packs them, and
 * payload_reader reads them back after the decoders check each length against the bytes left.
 * Plain scalars and level arrays become scalar and n x 1 matrix nodes. Readers return null on any
 * malformed member and free what they built, while frameset_to_xchg nests the conf and one struct
 * per frame, and write_block_file hands the tree to an atomic file write.
 */
#include "database/vocstruct_xchg.h"

#include "atomic_file.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tovek::vocstruct {

namespace {

// Little-endian words of a payload, read with a bound.
class payload_reader {
public:
    // Holds a reference, so the byte vector must outlive the reader; the cursor starts at byte 0.
    explicit payload_reader(const std::vector<uint8_t>& b) : b_(b) {}
    bool has(int64_t words) const {
        // True when that many 4-byte words remain: 12 bytes with the cursor at byte 4 hold 2
        // words, so has(2) passes and has(3) fails; negative counts are refused.
        return words >= 0 && at_ + words * 4 <= static_cast<int64_t>(b_.size());
    }
    // No bound check here: callers must have called has() for every word they read.
    int32_t i32() {
        int32_t v;
        std::memcpy(&v, b_.data() + at_, 4);
        at_ += 4;
        return v;
    }
    float f32() {
        float v;
        std::memcpy(&v, b_.data() + at_, 4);
        at_ += 4;
        return v;
    }
    // A non-positive n copies nothing and leaves the cursor in place, so a zero-length array reads
    // cleanly.
    void floats(float* out, int32_t n) {
        if (n > 0) std::memcpy(out, b_.data() + at_, static_cast<size_t>(n) * 4);
        at_ += static_cast<int64_t>(std::max(n, 0)) * 4;
    }

private:
    const std::vector<uint8_t>& b_;
    int64_t at_ = 0;
};

class payload_writer {
public:
    void i32(int32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    void floats(const float* p, int32_t n) {
        if (n > 0 && p != nullptr) put(p, static_cast<size_t>(n) * 4);
    }
    // Moves the collected bytes into a "BDAT" member of a fresh struct node, leaving the writer
    // empty, so this is called once, last.
    std::unique_ptr<xchg_node> node() {
        auto b = std::make_unique<xchg_node>(6, static_cast<int32_t>(bytes_.size()), 1);
        b->bytes = std::move(bytes_);
        auto s = std::make_unique<xchg_node>(1, 1, 1);
        s->set_member("BDAT", std::move(b));
        return s;
    }

private:
    void put(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), c, c + n);
    }
    std::vector<uint8_t> bytes_;
};

// Gives the payload only when "BDAT" exists with type 6, the kind node() builds; otherwise null,
// which every decoder treats as refusal.
const std::vector<uint8_t>* bdat_of(const xchg_node* node) {
    const xchg_node* b = node != nullptr ? node->member("BDAT") : nullptr;
    return b != nullptr && b->type == 6 ? &b->bytes : nullptr;
}

float floor_level(float v) {
    // Clamps a level to at least -120: -150, NaN and either infinity all give -120, while -30
    // passes through.
    return std::isfinite(v) && v >= -120.0f ? v : -120.0f;
}

kvox_hm* empty_hm() {
    // A zero-filled kvox_hm from dsp_alloc_zeroed, used for an envelope whose stored count is 0.
    return static_cast<kvox_hm*>(dsp_alloc_zeroed(1, sizeof(kvox_hm)));
}

std::unique_ptr<xchg_node> scalar_node(float v) {
    auto s = std::make_unique<xchg_node>(3, 1, 1);
    s->scalar = v;
    return s;
}

std::unique_ptr<xchg_node> array_node(const float* a) {
    // The matrix has exactly kvox_array_length(a) rows, so every value of the array is written.
    const int32_t n = kvox_array_length(a);
    auto m = std::make_unique<xchg_node>(5, n, 1);
    if (n > 0) std::memcpy(m->values.data(), a, static_cast<size_t>(n) * 4);
    return m;
}

bool is_matrix(const xchg_node* n) {
    return n != nullptr && (n->type == 4 || n->type == 5);
}

// The first rows values of an n x 1 matrix.
float* array_from(const xchg_node& m, bool floor_levels) {
    // Clamps the count to both rows and the stored values: a node claiming 10 rows but storing 8
    // values yields 8, and negative rows yield an empty array.
    const int32_t n = static_cast<int32_t>(
        std::min<int64_t>(std::max(m.rows, 0), static_cast<int64_t>(m.values.size())));
    float* a = kvox_array_new(n);
    for (int32_t i = 0; i < n; ++i)
        a[i] = floor_levels ? floor_level(m.values[static_cast<size_t>(i)])
                            : m.values[static_cast<size_t>(i)];
    return a;
}

struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

} // namespace

// Payload order: count, then count amplitudes, then count phases.
std::unique_ptr<xchg_node> hm_to_bdat(const kvox_hm& hm) {
    payload_writer w;
    w.i32(hm.count);
    w.floats(hm.amplitudes, hm.count);
    w.floats(hm.phases, hm.count);
    return w.node();
}

kvox_hm* hm_from_bdat(const xchg_node* node) {
    const auto* b = bdat_of(node);
    if (b == nullptr) return nullptr;
    payload_reader r(*b);
    if (!r.has(1)) return nullptr;
    const int32_t n = r.i32();
    // A negative count, or one whose 2n words are not all present, is refused before kvox_hm_new
    // allocates.
    if (n < 0 || !r.has(2 * static_cast<int64_t>(n))) return nullptr;
    kvox_hm* hm = kvox_hm_new(n);
    r.floats(hm->amplitudes, n);
    r.floats(hm->phases, n);
    return hm;
}

// Payload order: channel count c, psd length, c envelope counts, psd values, c channel levels,
// then each envelope's amplitudes and phases; a missing envelope is written as count 0 with no
// data.
std::unique_ptr<xchg_node> nm_to_bdat(const kvox_nm& nm) {
    payload_writer w;
    // A negative channel count is written as 0, so the per-channel loops do not run.
    const int32_t c = std::max(nm.nchannel, 0);
    w.i32(c);
    w.i32(nm.npsd);
    for (int32_t i = 0; i < c; ++i)
        w.i32(nm.envelopes && nm.envelopes[i] ? nm.envelopes[i]->count : 0);
    w.floats(nm.psd, nm.npsd);
    w.floats(nm.channel_levels, c);
    for (int32_t i = 0; i < c; ++i) {
        const kvox_hm* e = nm.envelopes ? nm.envelopes[i] : nullptr;
        if (e == nullptr) continue;
        w.floats(e->amplitudes, e->count);
        w.floats(e->phases, e->count);
    }
    return w.node();
}

kvox_nm* nm_from_bdat(const xchg_node* node) {
    const auto* b = bdat_of(node);
    if (b == nullptr) return nullptr;
    payload_reader r(*b);
    if (!r.has(2)) return nullptr;
    const int32_t c = r.i32();
    const int32_t p = r.i32();
    if (c < 0 || p < 0 || !r.has(static_cast<int64_t>(c))) return nullptr;
    std::vector<int32_t> k(static_cast<size_t>(c));
    int64_t harmonics = 0;
    for (auto& kc : k) {
        kc = r.i32();
        if (kc < 0) return nullptr;
        harmonics += kc;
    }
    // Checks the rest of the payload in one step before any allocation: with c = 2, p = 3 and
    // counts {4, 0}, 3 + 2 + 2 * 4 = 13 words must remain.
    if (!r.has(static_cast<int64_t>(p) + c + 2 * harmonics)) return nullptr;
    // Held with kvox_nm_free until the final release.
    std::unique_ptr<kvox_nm, void (*)(void*)> nm(kvox_nm_new(c, 0, p), kvox_nm_free);
    for (int32_t i = 0; i < c; ++i) {
        // Drops whatever envelope kvox_nm_new put in each slot and installs one sized by the
        // payload count, so the reads below fill buffers of exactly that length; a zero count gets
        // empty_hm().
        kvox_hm_free(nm->envelopes[i]);
        nm->envelopes[i] = nullptr;
        nm->envelopes[i] =
            k[static_cast<size_t>(i)] > 0 ? kvox_hm_new(k[static_cast<size_t>(i)]) : empty_hm();
    }
    // Reads in the same order nm_to_bdat wrote.
    r.floats(nm->psd, p);
    r.floats(nm->channel_levels, c);
    for (int32_t i = 0; i < c; ++i) {
        r.floats(nm->envelopes[i]->amplitudes, nm->envelopes[i]->count);
        r.floats(nm->envelopes[i]->phases, nm->envelopes[i]->count);
    }
    // A NaN level would turn the noise synthesis NaN: it is floored too.
    for (int32_t i = 0; i < p; ++i) nm->psd[i] = floor_level(nm->psd[i]);
    return nm.release();
}

// Payload order: sample count, rate, start, then the samples.
std::unique_ptr<xchg_node> trs_to_bdat(const kvox_trs& trs) {
    payload_writer w;
    w.i32(trs.count);
    w.f32(trs.rate);
    w.f32(trs.start);
    w.floats(trs.samples, trs.count);
    return w.node();
}

kvox_trs* trs_from_bdat(const xchg_node* node) {
    const auto* b = bdat_of(node);
    if (b == nullptr) return nullptr;
    payload_reader r(*b);
    if (!r.has(3)) return nullptr;
    const int32_t m = r.i32();
    const float rate = r.f32();
    const float start = r.f32();
    // A negative count, or one whose samples do not all fit, is refused before kvox_trs_new
    // allocates.
    if (m < 0 || !r.has(m)) return nullptr;
    kvox_trs* trs = kvox_trs_new(nullptr, m, 1.0f);
    r.floats(trs->samples, m);
    trs->rate = rate;
    trs->start = start;
    return trs;
}

// A frame must be a struct with a scalar "f0" and a struct "nm" whose payload decodes; every other
// member is optional.
kvox_container* frame_from_xchg(const xchg_node* frame) {
    if (frame == nullptr || frame->type != 1) return nullptr;
    const xchg_node* f0 = frame->member("f0");
    const xchg_node* nm_node = frame->member("nm");
    if (f0 == nullptr || f0->type != 3 || nm_node == nullptr || nm_node->type != 1) return nullptr;
    kvox_nm* nm = nm_from_bdat(nm_node);
    if (nm == nullptr) return nullptr;
    // container_ptr frees the half-built container if any optional member fails.
    container_ptr c(kvox_container_new(1));
    kvox_container_set_float(c.get(), kvox_frame_f0, f0->scalar);
    kvox_container_set(c.get(), kvox_frame_nm, nm, kvox_nm_free,
                       static_cast<kvox_copy_fn>(kvox_nm_copy));

    // A record member: a struct; one without "BDAT" is an empty key, one
    // whose payload is refused fails the frame.
    auto record = [&](const char* name, int32_t key, auto decode, kvox_destroy_fn destroy,
                      kvox_copy_fn copy) {
        // An absent member is not an error; its key simply stays unset.
        if (!frame->has_member(name)) return true;
        const xchg_node* n = frame->member(name);
        if (n == nullptr || n->type != 1) return false;
        void* rec = decode(n);
        if (rec == nullptr && bdat_of(n) != nullptr) return false;
        if (rec == nullptr && n->has_member("BDAT")) return false; // "BDAT" of another kind
        kvox_container_set(c.get(), key, rec, destroy, copy);
        return true;
    };
    auto scalar = [&](const char* name, int32_t key) {
        if (!frame->has_member(name)) return true;
        const xchg_node* n = frame->member(name);
        if (n == nullptr || n->type != 3) return false;
        kvox_container_set_float(c.get(), key, n->scalar);
        return true;
    };
    auto array = [&](const char* name, int32_t key, bool floor_levels) {
        if (!frame->has_member(name)) return true;
        const xchg_node* n = frame->member(name);
        if (!is_matrix(n)) return false;
        kvox_container_set_array(c.get(), key, array_from(*n, floor_levels));
        return true;
    };
    // The && chain stops at the first failing member; only "vtharmagn" is floored, the other
    // arrays keep their stored values.
    const bool ok =
        record(
            "hm", kvox_frame_hm, [](const xchg_node* n) -> void* { return hm_from_bdat(n); },
            kvox_hm_free, static_cast<kvox_copy_fn>(kvox_hm_copy)) &&
        record(
            "trs", kvox_frame_trs, [](const xchg_node* n) -> void* { return trs_from_bdat(n); },
            kvox_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy)) &&
        scalar("rd", kvox_frame_rd) && array("vtmagn", kvox_frame_vtmagn, false) &&
        array("vsphse", kvox_frame_vsphse, false) && scalar("f0delta", kvox_frame_f0delta) &&
        scalar("fharext", kvox_frame_fharext) && array("vtharmagn", kvox_frame_vtharmagn, true);
    return ok ? c.release() : nullptr;
}

std::unique_ptr<xchg_node> frame_to_xchg(const kvox_container* frame) {
    if (frame == nullptr) return nullptr;
    // Both f0 and nm must be in the container; optional keys become members only when present.
    const void* f0 = kvox_container_get(frame, kvox_frame_f0);
    const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    if (f0 == nullptr || nm == nullptr) return nullptr;
    auto s = std::make_unique<xchg_node>(1, 0, 1);
    s->set_member("f0", scalar_node(kvox_scalar_float(f0)));
    s->set_member("nm", nm_to_bdat(*nm));
    if (const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm)))
        s->set_member("hm", hm_to_bdat(*hm));
    if (const auto* trs = static_cast<const kvox_trs*>(kvox_container_get(frame, kvox_frame_trs)))
        s->set_member("trs", trs_to_bdat(*trs));
    auto scalar = [&](const char* name, int32_t key) {
        if (const void* box = kvox_container_get(frame, key))
            s->set_member(name, scalar_node(kvox_scalar_float(box)));
    };
    auto array = [&](const char* name, int32_t key) {
        if (const auto* a = static_cast<const float*>(kvox_container_get(frame, key)))
            s->set_member(name, array_node(a));
    };
    scalar("rd", kvox_frame_rd);
    array("vtmagn", kvox_frame_vtmagn);
    array("vsphse", kvox_frame_vsphse);
    scalar("f0delta", kvox_frame_f0delta);
    scalar("fharext", kvox_frame_fharext);
    array("vtharmagn", kvox_frame_vtharmagn);
    // The node was made with 0 rows; rows is set to the member count once every member is added.
    s->rows = static_cast<int32_t>(s->children.size());
    return s;
}

namespace {

// An integer setting stored as a float, checked into [lo, hi].
bool whole_in(const xchg_node* n, double lo, double hi, int32_t& out) {
    // Truncates toward zero before the range test, so 3.7 gives 3 and -0.5 gives 0, both inside
    // [0, 65536]; a missing, non-scalar or non-finite node fails.
    if (n == nullptr || n->type != 3 || !std::isfinite(n->scalar)) return false;
    const double v = std::trunc(static_cast<double>(n->scalar));
    if (v < lo || v > hi) return false;
    out = dsp_trunc_i32(static_cast<double>(n->scalar));
    return true;
}

bool finite_scalar(const xchg_node* n, float& out) {
    if (n == nullptr || n->type != 3 || !std::isfinite(n->scalar)) return false;
    out = n->scalar;
    return true;
}

} // namespace

kvox_container* conf_from_xchg(const xchg_node* conf) {
    if (conf == nullptr || conf->type != 1) return nullptr;
    int32_t nfrm, maxnhar, maxnhare, npsd, nspec, nchannel;
    float thop, fnyq, lipradius;
    // Every setting must be present and valid: nchannel lies in 1 to 64, npsd and nspec in 1 to
    // 65536, nfrm in 0 to INT32_MAX.
    if (!whole_in(conf->member("nfrm"), 0, 2147483647.0, nfrm) ||
        !finite_scalar(conf->member("thop"), thop) ||
        !whole_in(conf->member("maxnhar"), 0, 65536, maxnhar) ||
        !whole_in(conf->member("maxnhare"), 0, 65536, maxnhare) ||
        !whole_in(conf->member("npsd"), 1, 65536, npsd) ||
        !finite_scalar(conf->member("fnyq"), fnyq) ||
        !whole_in(conf->member("nspec"), 1, 65536, nspec) ||
        !finite_scalar(conf->member("lipradius"), lipradius) ||
        !whole_in(conf->member("nchannel"), 1, 64, nchannel))
        return nullptr;
    // thop and fnyq must also be positive.
    if (!(thop > 0.0f) || !(fnyq > 0.0f)) return nullptr;
    const xchg_node* chanfreq = conf->member("chanfreq");
    if (!is_matrix(chanfreq)) return nullptr;
    const int64_t stored = std::min<int64_t>(std::max(chanfreq->rows, 0),
                                             static_cast<int64_t>(chanfreq->values.size()));
    // nchannel channels need nchannel - 1 band edges, e.g. 4 channels need 3 stored finite values;
    // extra rows are allowed and not checked.
    if (stored < nchannel - 1) return nullptr;
    for (int32_t i = 0; i < nchannel - 1; ++i)
        if (!std::isfinite(chanfreq->values[static_cast<size_t>(i)])) return nullptr;

    std::unique_ptr<kvox_conf_options, void (*)(kvox_conf_options*)> o(kvox_conf_options_new(),
                                                                       kvox_conf_options_free);
    o->thop = thop;
    o->maxnhar = maxnhar;
    o->maxnhare = maxnhare;
    o->npsd = npsd;
    o->nchannel = nchannel;
    o->lipradius = lipradius;
    // The option record must hold nchannel - 1 edges for the conf to copy.
    float* edges = dsp_alloc_array<float>(std::max(nchannel - 1, 1));
    std::copy_n(chanfreq->values.begin(), nchannel - 1, edges);
    // The options' previous edge buffer is freed before the new one takes its place.
    std::free(o->chanfreq);
    o->chanfreq = edges;
    // The options stay owned by o and are freed when it leaves scope, whether or not kvox_conf_new
    // succeeds.
    container_ptr c(kvox_conf_new(o.get(), fnyq));
    if (!c) return nullptr;
    // The chanfreq key gets every stored row of the matrix, not only the nchannel - 1 checked
    // ones; nfrm and nspec are not options and are set directly.
    kvox_container_set_array(c.get(), kvox_conf_chanfreq, array_from(*chanfreq, false));
    kvox_container_set_int(c.get(), kvox_conf_nfrm, nfrm);
    kvox_container_set_int(c.get(), kvox_conf_nspec, nspec);
    return c.release();
}

std::unique_ptr<xchg_node> conf_to_xchg(const kvox_container* conf) {
    if (conf == nullptr) return nullptr;
    // All ten keys must be present, or nothing is produced.
    for (int32_t key : {kvox_conf_nfrm, kvox_conf_thop, kvox_conf_maxnhar, kvox_conf_maxnhare,
                        kvox_conf_npsd, kvox_conf_fnyq, kvox_conf_nchannel, kvox_conf_chanfreq,
                        kvox_conf_nspec, kvox_conf_lipradius})
        if (kvox_container_get(conf, key) == nullptr) return nullptr;
    // Integer settings are stored as float scalars, which whole_in truncates back on reading.
    auto ival = [&](int32_t key) {
        return static_cast<float>(kvox_scalar_int(kvox_container_get(conf, key)));
    };
    auto fval = [&](int32_t key) { return kvox_scalar_float(kvox_container_get(conf, key)); };
    const int32_t nchannel = kvox_scalar_int(kvox_container_get(conf, kvox_conf_nchannel));
    const auto* edges = static_cast<const float*>(kvox_container_get(conf, kvox_conf_chanfreq));
    const int32_t nedges = std::max(nchannel - 1, 0);
    // The edge array must hold at least nchannel - 1 values; only those are written.
    if (kvox_array_length(edges) < nedges) return nullptr;
    auto s = std::make_unique<xchg_node>(1, 10, 1);
    s->set_member("nfrm", scalar_node(ival(kvox_conf_nfrm)));
    s->set_member("thop", scalar_node(fval(kvox_conf_thop)));
    s->set_member("maxnhar", scalar_node(ival(kvox_conf_maxnhar)));
    s->set_member("maxnhare", scalar_node(ival(kvox_conf_maxnhare)));
    s->set_member("npsd", scalar_node(ival(kvox_conf_npsd)));
    s->set_member("fnyq", scalar_node(fval(kvox_conf_fnyq)));
    s->set_member("nspec", scalar_node(ival(kvox_conf_nspec)));
    s->set_member("lipradius", scalar_node(fval(kvox_conf_lipradius)));
    s->set_member("nchannel", scalar_node(static_cast<float>(nchannel)));
    auto m = std::make_unique<xchg_node>(5, nedges, 1);
    std::copy_n(edges, nedges, m->values.begin());
    s->set_member("chanfreq", std::move(m));
    return s;
}

std::unique_ptr<xchg_node> frameset_to_xchg(const kvox_frameset& set) {
    auto conf = conf_to_xchg(set.conf);
    if (!conf) return nullptr;
    // The conf's nfrm gives the frame count; a positive count needs a frames array.
    const int32_t n = kvox_scalar_int(kvox_container_get(set.conf, kvox_conf_nfrm));
    if (n < 0 || (n > 0 && set.frames == nullptr)) return nullptr;
    auto frames = std::make_unique<xchg_node>(2, n, 1);
    // Any frame that cannot be converted fails the whole set; no partial tree is returned.
    for (int32_t i = 0; i < n; ++i) {
        auto f = frame_to_xchg(set.frames[i]);
        if (!f) return nullptr;
        frames->set_element(std::move(f), i, 0);
    }
    // The root struct holds two members, "conf" and "frames".
    auto root = std::make_unique<xchg_node>(1, 2, 1);
    root->set_member("conf", std::move(conf));
    root->set_member("frames", std::move(frames));
    return root;
}

bool write_block_file(const std::string& path, const kvox_frameset& set) {
    // Conversion runs first, so a frameset that cannot be converted never reaches
    // write_file_atomically.
    auto root = frameset_to_xchg(set);
    if (!root) return false;
    return write_file_atomically(path, [&](std::FILE* f) { return root->write(f, "vocstruct"); });
}

} // namespace tovek::vocstruct
