// Blending of frames: cross-fades at unit joins, per-time resampling of
// blocks with their waveform segments carried along, and block-wise fades.
#include "speech/vocoder_frontend.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_lerp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovek::vocoder {

namespace {

// It also bounds, in both directions, the start offset a rehomed segment is given.
constexpr double k_segment_limit = 0.05; // seconds a segment may sit from its frame

// Null, non-kvox or container-less frames give null, so callers may pass any frame.
kvox_trs* segment_of(const vocstruct::frame* f) {
    const auto* k = dynamic_cast<const vocstruct::kvox_frame*>(f);
    if (k == nullptr || !k->container) return nullptr;
    return static_cast<kvox_trs*>(kvox_container_get(k->container.get(), kvox_frame_trs));
}

// Stores the segment under the frame's trs key, giving the container kvox_trs_free and
// kvox_trs_copy as its release and copy hooks.
void set_segment(vocstruct::kvox_frame& f, kvox_trs* trs) {
    kvox_container_set(f.container.get(), kvox_frame_trs, trs, kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
}

// Blends the bound acoustic frames by w only when both frames carry one; otherwise nothing
// changes.
void lerp_companion(vocstruct::frame& d, const vocstruct::frame& s, float w) {
    auto* a = dynamic_cast<acoustic::frame*>(d.bound.get());
    const auto* b = dynamic_cast<const acoustic::frame*>(s.bound.get());
    if (a != nullptr && b != nullptr) a->lerp(*b, w);
}

// Representation 1 frames blend harmonic magnitudes, all others vocal-tract magnitudes;
// interpolate_frame passes mode 1 and resample_block mode 0.
void lerp_kvox(vocstruct::kvox_frame& a, const vocstruct::kvox_frame& b, float w, float wn,
               int mode) {
    if (a.representation() == 1)
        kvox_frame_lerp_vtharmagn(a.container.get(), b.container.get(), w, wn, mode);
    else
        kvox_frame_lerp_vtmagn(a.container.get(), b.container.get(), w, wn, mode);
}

} // namespace

// Moves d toward s by w, in place; null frames or frames of different representations are left
// untouched. The segment fade follows wt, or wn when wt is negative, which is what
// interpolate_blocks passes.
void frontend::interpolate_frame(vocstruct::frame* d, const vocstruct::frame* s, float w, float wn,
                                 float wt) {
    if (d == nullptr || s == nullptr || d->representation() != s->representation()) return;
    const float x = wt < 0.0f ? wn : wt;
    // Encoding frames blend their companion and their common leading features only; they carry no
    // segments.
    if (d->representation() == 0) {
        auto* e = dynamic_cast<vocstruct::encoding_frame*>(d);
        const auto* es = dynamic_cast<const vocstruct::encoding_frame*>(s);
        if (e == nullptr || es == nullptr) return;
        lerp_companion(*d, *s, w);
        const size_t n = std::min(e->features.size(), es->features.size());
        for (size_t i = 0; i < n; ++i)
            e->features[i] = e->features[i] + (es->features[i] - e->features[i]) * w;
        return;
    }
    auto* k = dynamic_cast<vocstruct::kvox_frame*>(d);
    const auto* ks = dynamic_cast<const vocstruct::kvox_frame*>(s);
    if (k == nullptr || ks == nullptr || !k->container || !ks->container) return;
    lerp_companion(*d, *s, w);
    k->f0_delta = k->f0_delta + w * (ks->f0_delta - k->f0_delta);
    lerp_kvox(*k, *ks, w, wn, 1);
    kvox_trs* td = segment_of(k);
    const kvox_trs* ts = segment_of(ks);
    // The destination segment is scaled by 1 - x, so x 0.3 leaves it at 0.7 of its gain.
    if (td != nullptr) td->gain = static_cast<float>(static_cast<double>(td->gain) * (1.0 - x));
    // The destination keeps its own segment, faded out, until the weight
    // passes one half; from there it carries the source's, faded in.
    if (ts != nullptr && (td == nullptr || x > 0.5f)) {
        // At x 0.8 the destination's segment, already down to 0.2, is replaced by a copy of the
        // source's at 0.8 of its gain; with no destination segment the source's is taken at any x.
        kvox_trs* copy = kvox_trs_copy(ts);
        copy->gain *= x;
        set_segment(*k, copy);
    }
}

// Gives each source frame's segment to one output frame. positions[k] is output frame k's place in
// source frames, and hop turns frames into seconds. The nearest output frame is used at any
// distance; if it is null or already has a segment, the nearest free non-null frame is used, but
// only within k_segment_limit seconds, else the segment is dropped.
void rehome_segments(const vocstruct::block& source, const std::vector<double>& positions,
                     double hop, vocstruct::block& out) {
    // Negative block sizes count as zero; outputs beyond the positions list get no segment.
    const auto nout = std::min(static_cast<size_t>(std::max(out.size(), 0)), positions.size());
    if (nout == 0) return;
    std::vector<bool> taken(nout, false);
    for (int32_t j = 0; j < source.size(); ++j) {
        const kvox_trs* trs = segment_of(source.get_frame(j));
        if (trs == nullptr) continue;
        // The nearest output frame, or else the nearest free one close enough.
        size_t nearest = nout;
        size_t nearest_free = nout;
        double best = std::numeric_limits<double>::infinity();
        double best_free = best;
        for (size_t k = 0; k < nout; ++k) {
            const double d = std::fabs(positions[k] - j);
            // Strict comparisons keep the lower index on ties.
            if (d < best) {
                best = d;
                nearest = k;
            }
            if (!taken[k] && out.get_frame(static_cast<int32_t>(k)) != nullptr && d < best_free) {
                best_free = d;
                nearest_free = k;
            }
        }
        size_t k = nearest;
        if (k >= nout || taken[k] || out.get_frame(static_cast<int32_t>(k)) == nullptr) {
            if (nearest_free >= nout || best_free * hop > k_segment_limit) continue;
            k = nearest_free;
        }
        auto* target = dynamic_cast<vocstruct::kvox_frame*>(out.get_frame(static_cast<int32_t>(k)));
        if (target == nullptr || !target->container) continue;
        kvox_trs* copy = kvox_trs_copy(trs);
        // The segment keeps its absolute time: source frame 5 given to an output at position 4.6
        // with hop 0.01 s gets 0.004 s added to its start, then clamped to plus or minus 0.05 s.
        const double start = (j - positions[k]) * hop + static_cast<double>(trs->start);
        copy->start =
            static_cast<float>(std::max(std::min(start, k_segment_limit), -k_segment_limit));
        set_segment(*target, copy);
        taken[k] = true;
    }
}

// Builds one output frame per time in seconds, each a blend of the two source frames around time /
// hop. Segments are stripped from the blended frames and placed afterwards by rehome_segments, so
// each source segment lands on at most one output.
std::unique_ptr<vocstruct::block> frontend::resample_block(const vocstruct::block* b,
                                                           std::vector<float> times) {
    auto out = std::make_unique<vocstruct::block>();
    // A null source gives an empty block with default hop and representation; an empty one keeps
    // its hop and representation.
    if (b == nullptr) return out;
    out->hop = b->hop;
    out->representation = b->representation;
    const int32_t n = b->size();
    if (n == 0) return out;
    const double h = b->hop;
    std::vector<double> positions;
    positions.reserve(times.size());
    for (float t : times) {
        double pos = static_cast<double>(t) / h;
        // A non-finite time or hop puts the frame at position 0.
        if (!std::isfinite(pos)) pos = 0.0;
        // Beyond the ends every position gives the same frame and weight.
        pos = std::clamp(pos, -1.0, static_cast<double>(n));
        // The pair index stays in [0, n - 2] so i + 1 exists: with n 10, position 9.5 gives i 8
        // and w 1.5 clamped to 1, frame 9 itself. With one frame both ends are frame 0.
        int32_t i = std::max(dsp_trunc_i32(pos), 0);
        i = std::max(std::min(i, n - 2), 0);
        double w = pos - i;
        w = std::max(std::min(w, 1.0), 0.0);
        const vocstruct::frame* fa = b->get_frame(i);
        const vocstruct::frame* fb = b->get_frame(std::min(i + 1, n - 1));
        // Stored clamped to [0, n - 1] for rehome_segments, so a time before the start counts as
        // frame 0.
        positions.push_back(std::clamp(pos, 0.0, static_cast<double>(n - 1)));
        // A null frame is appended as null so output indices stay aligned with positions.
        if (fa == nullptr) {
            out->append_frame(nullptr);
            continue;
        }
        auto a = clone_as(*fa);
        if (auto* e = dynamic_cast<vocstruct::encoding_frame*>(a.get())) {
            const auto* eb = dynamic_cast<const vocstruct::encoding_frame*>(fb);
            const size_t m = eb != nullptr ? std::min(e->features.size(), eb->features.size()) : 0;
            for (size_t j = 0; j < m; ++j) {
                const float d = eb->features[j] - e->features[j];
                e->features[j] = static_cast<float>(static_cast<double>(e->features[j]) +
                                                    static_cast<double>(d) * w);
            }
        } else if (auto* k = dynamic_cast<vocstruct::kvox_frame*>(a.get());
                   k != nullptr && k->container) {
            const auto* kb = dynamic_cast<const vocstruct::kvox_frame*>(fb);
            if (kb != nullptr && kb->container) {
                k->f0_delta = k->f0_delta + (kb->f0_delta - k->f0_delta) * w;
                lerp_kvox(*k, *kb, static_cast<float>(w), static_cast<float>(w), 0);
            }
            // Removed even when there is no partner frame; rehome_segments supplies segments
            // afresh.
            kvox_container_remove(k->container.get(), kvox_frame_trs);
        }
        out->append_frame(std::move(a));
    }
    rehome_segments(*b, positions, h, *out);
    return out;
}

// Blends a toward b frame by frame over the shortest of the two blocks and the two weight lists;
// an empty wn reuses w, and the segment fade follows wn.
void frontend::interpolate_blocks(vocstruct::block* a, const vocstruct::block* b,
                                  std::vector<float> w, std::vector<float> wn) {
    if (a == nullptr || b == nullptr) return;
    if (wn.empty()) wn = w;
    const auto n = std::min({static_cast<size_t>(std::max(a->size(), 0)),
                             static_cast<size_t>(std::max(b->size(), 0)), w.size(), wn.size()});
    for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<int32_t>(i);
        interpolate_frame(a->get_frame(k), b->get_frame(k), w[i], wn[i], -1.0f);
    }
}

} // namespace tovek::vocoder
