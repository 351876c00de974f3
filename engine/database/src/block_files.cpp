/*
 * Reads and writes the frames of blocks kept outside the database archive, and converts acoustic
 * frames to and from the archive's field lists. Acoustic block files are raw floats cut into
 * frames of a size taken from the matching settings; vocstruct block files are xchg trees whose
 * conf holds the hop and whose frames rows each decode to a kvox container. frame_to_fields,
 * frame_from_fields and frame_layout must agree on field order: three scalars, the coefficients,
 * then the tail for structured frames, or one float vector otherwise. Both count_block_file_frames
 * functions cache hop and frame_total in the loader and return early once frame_total is set.
 */
#include "database/block_files.h"

#include "database/vocstruct_xchg.h"
#include "database/xchg_node.h"

#include "atomic_file.h"

#include "config/utilities.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_gaps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tovek {

namespace fr = nofs::frame;

bool write_raw_file(const std::string& path, const std::vector<float>& values) {
    // Values go out as raw 4-byte floats in the machine's own byte order; an empty vector makes an
    // empty file.
    return write_file_atomically(path, [&](std::FILE* f) {
        return values.empty() || std::fwrite(values.data(), 4, values.size(), f) == values.size();
    });
}

namespace acoustic {

namespace {

bool usable_hop(double h) {
    return std::isfinite(h) && h > 0.0;
}

// One size for cutting and counting, so frames hold what their counts say.
int64_t frame_values(const dtw_settings& s) {
    // Structured frames hold three leading scalars, then coefficients, then extra values: 20
    // coefficients and 4 extras give 27 values per frame.
    return s.structured ? int64_t{3} + s.coefficient_count + s.extra_count : s.frame_size;
}

} // namespace

std::unique_ptr<block> read_block_file(const block_loader& loader) {
    const dtw_settings& s = loader.settings;
    const int64_t size = frame_values(s);
    // The size must fit the int32 that from_values takes; an empty result from read_raw_file gives
    // no block.
    if (loader.source_name.empty() || size < 1 || size > 2147483647 || !usable_hop(s.hop))
        return nullptr;
    std::vector<float> values = read_raw_file(loader.source_name);
    if (values.empty()) return nullptr;
    auto b = std::make_unique<block>();
    if (s.structured)
        b->from_values(std::move(values), static_cast<int32_t>(size), s.hop, s.coefficient_count,
                       s.extra_count);
    else
        b->from_values(std::move(values), static_cast<int32_t>(size), s.hop);
    return b;
}

bool count_block_file_frames(block_loader& loader) {
    if (loader.frame_total.load(std::memory_order_relaxed) >= 0) return true;
    const dtw_settings& s = loader.settings;
    const int64_t size = frame_values(s);
    if (loader.source_name.empty() || size < 1 || !usable_hop(s.hop)) return false;
    const std::vector<float> values = read_raw_file(loader.source_name);
    if (values.empty()) return false;
    loader.hop.store(s.hop, std::memory_order_relaxed);
    // Trailing values short of a whole frame are not counted: 100 values with a frame size of 27
    // give 3 frames.
    loader.frame_total.store(static_cast<int32_t>(static_cast<int64_t>(values.size()) / size),
                             std::memory_order_relaxed);
    return true;
}

std::unique_ptr<frame> frame_from_fields(const fr::field_list& fields) {
    // One float field is an unstructured frame; five fields, three scalars then two vectors, a
    // structured one; any other shape gives null.
    if (fields.size() == 1) {
        const auto* v = dynamic_cast<const fr::float_field*>(fields.places[0].get());
        if (v == nullptr) return nullptr;
        return std::make_unique<frame>(v->data);
    }
    if (fields.size() != 5) return nullptr;
    std::vector<float> values;
    for (size_t i = 0; i < 3; ++i) {
        const auto* s = dynamic_cast<const fr::fscalar_field*>(fields.places[i].get());
        if (s == nullptr) return nullptr;
        values.push_back(s->value);
    }
    const auto* coefs = dynamic_cast<const fr::float_field*>(fields.places[3].get());
    const auto* tail = dynamic_cast<const fr::float_field*>(fields.places[4].get());
    if (coefs == nullptr || tail == nullptr) return nullptr;
    values.insert(values.end(), coefs->data.begin(), coefs->data.end());
    values.insert(values.end(), tail->data.begin(), tail->data.end());
    return std::make_unique<frame>(std::move(values), static_cast<int32_t>(coefs->data.size()),
                                   static_cast<int32_t>(tail->data.size()));
}

std::optional<fr::field_list> frame_to_fields(const frame& f, bool structured) {
    auto vector_of = [](std::vector<float>::const_iterator from,
                        std::vector<float>::const_iterator to) {
        auto v = std::make_unique<fr::float_field>(static_cast<uint32_t>(to - from));
        std::copy(from, to, v->data.begin());
        return v;
    };
    if (!structured) {
        fr::field_list l(1);
        l.places[0] = vector_of(f.values.begin(), f.values.end());
        return l;
    }
    // A structured frame needs its three scalars. The coefficient and tail counts are clamped to
    // the values that follow, and values past both are not written: 10 values with coef_count 5
    // and tail_count 4 give 5 coefficients and a tail of 2.
    if (f.values.size() < 3) return std::nullopt;
    fr::field_list l(5);
    for (size_t i = 0; i < 3; ++i) l.places[i] = std::make_unique<fr::fscalar_field>(f.values[i]);
    const size_t rest = f.values.size() - 3;
    const size_t coefs = std::min(rest, static_cast<size_t>(std::max(f.coef_count, 0)));
    const size_t tail = std::min(rest - coefs, static_cast<size_t>(std::max(f.tail_count, 0)));
    const auto start = f.values.begin() + 3;
    l.places[3] = vector_of(start, start + static_cast<ptrdiff_t>(coefs));
    l.places[4] = vector_of(start + static_cast<ptrdiff_t>(coefs),
                            start + static_cast<ptrdiff_t>(coefs + tail));
    return l;
}

fr::layout frame_layout(bool structured) {
    auto spec = [](uint8_t kind) {
        fr::field_spec s;
        s.kind = kind;
        return s;
    };
    fr::layout l;
    // The field kinds must match the order frame_to_fields fills, scalar fields first.
    if (structured)
        for (int i = 0; i < 3; ++i) l.push_back(spec(fr::class_fscalar | fr::kind_always_present));
    l.push_back(spec(fr::class_float | fr::kind_always_present));
    if (structured) l.push_back(spec(fr::class_float | fr::kind_always_present));
    return l;
}

bool write_frame_table(nofs::archive& archive, const std::string& name, const block& b,
                       bool structured) {
    // Every frame is converted before the archive is touched, so a null entry, a non-frame entry
    // or a short structured frame leaves the archive unchanged.
    std::vector<fr::field_list> frames;
    for (int32_t i = 0; i < b.size(); ++i) {
        const frame* f = dynamic_cast<const frame*>(b.frames[static_cast<size_t>(i)].get());
        if (f == nullptr) return false;
        auto l = frame_to_fields(*f, structured);
        if (!l) return false;
        frames.push_back(std::move(*l));
    }
    if (!archive.write_frame_table(name, frame_layout(structured), std::string())) return false;
    // The table is created even with no frames; frames are written only when there are some.
    return frames.empty() || archive.update_frames(name, std::move(frames));
}

} // namespace acoustic

namespace vocstruct {

namespace {

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The tree of a block file and its "frames" and hop; none for a damaged file
// or one without them.
struct block_tree {
    std::unique_ptr<xchg_node> root;
    const xchg_node* frames = nullptr;
    double hop = 0.0;
};

std::optional<block_tree> open_tree(const std::string& path) {
    std::unique_ptr<FILE, file_closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) return std::nullopt;
    block_tree t;
    try {
        t.root = xchg_node::read(f.get());
    } catch (const xchg_node::unsupported_object_error&) {
        return std::nullopt;
    }
    if (!t.root) return std::nullopt;
    const xchg_node* conf = t.root->member("conf");
    t.frames = t.root->member("frames");
    const xchg_node* thop = conf != nullptr ? conf->member("thop") : nullptr;
    // Refuses a tree lacking conf, frames or conf's thop, or whose frames node is not type 2 or
    // thop node not type 3.
    if (conf == nullptr || t.frames == nullptr || thop == nullptr || thop->type != 3 ||
        t.frames->type != 2)
        return std::nullopt;
    t.hop = static_cast<double>(thop->scalar);
    // A width of 0.02 / hop frames needs a hop that is a positive number.
    if (!(std::isfinite(t.hop) && t.hop > 0.0)) return std::nullopt;
    return t;
}

} // namespace

// The width in frames is 0.02 / hop, raised to at least 3 and capped at the int32 maximum: a hop
// of 0.01 gives 2, raised to 3.
int32_t f0_average_width(double hop) {
    return dsp_trunc_i32(std::min(std::max(0.02 / hop, 3.0), 2147483647.0));
}

std::unique_ptr<block> read_block_file(const block_loader& loader) {
    std::optional<block_tree> t = open_tree(loader.source_name);
    if (!t) return nullptr;
    auto b = std::make_unique<block>();
    b->hop = t->hop;
    // A negative row count is read as no rows; any row that does not decode discards the whole
    // block.
    const int32_t n = std::max(t->frames->rows, 0);
    std::vector<float> f0(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        kvox_container* c = frame_from_xchg(t->frames->element(i, 0));
        if (c == nullptr) return nullptr;
        auto k = std::make_unique<kvox_frame>(c, true);
        f0[static_cast<size_t>(i)] = k->get_f0();
        b->append_frame(std::move(k));
    }
    if (n > 0) {
        // dsp_fill_zero_gaps returns one value per frame in an array freed here with std::free;
        // each value becomes that frame's f0_delta. The cast holds because every entry appended
        // above is a kvox_frame.
        std::unique_ptr<float, decltype(&std::free)> delta(
            dsp_fill_zero_gaps(f0.data(), n, f0_average_width(t->hop)), &std::free);
        for (int32_t i = 0; i < n; ++i)
            static_cast<kvox_frame&>(*b->frames[static_cast<size_t>(i)]).f0_delta = delta.get()[i];
    }
    return b;
}

bool count_block_file_frames(block_loader& loader) {
    if (loader.frame_total.load(std::memory_order_relaxed) >= 0) return true;
    std::optional<block_tree> t = open_tree(loader.source_name);
    if (!t) return false;
    loader.hop.store(t->hop, std::memory_order_relaxed);
    // The whole tree is parsed just to read the row count.
    loader.frame_total.store(std::max(t->frames->rows, 0), std::memory_order_relaxed);
    return true;
}

} // namespace vocstruct

} // namespace tovek
