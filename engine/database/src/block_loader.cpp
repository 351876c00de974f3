/*
 * Routes each loader's counting and loading to its database when it has one, and to the block
 * files otherwise; the database in turn reads from its archive when open and falls back to the
 * same file readers when not. Counting stores hop and frame_total in the loader. Loading a range
 * first counts through the loader, then reads only rows first..last-1 and places them at their own
 * indexes in a view whose other entries are null. Acoustic frames come from field lists and
 * vocstruct frames from decoded kvox containers.
 */
#include "database/block_loader.h"

#include "database/block_files.h"
#include "database/database.h"
#include "database/vocstruct_frames.h"

#include "dsp/kvox_keys.h"

#include <cmath>

namespace tovek {

namespace acoustic {

bool block_loader::frame_count() {
    return database != nullptr ? database->count_acoustic_frames(*this)
                               : count_block_file_frames(*this);
}

std::unique_ptr<ranged_block> block_loader::load_range(int32_t first, int32_t last) {
    // Without a database there is no range loading; the result is null.
    return database != nullptr ? database->load_acoustic_range(*this, first, last) : nullptr;
}

std::unique_ptr<block> block_loader::load() {
    return database != nullptr ? database->load_acoustic_block(*this) : read_block_file(*this);
}

} // namespace acoustic

namespace vocstruct {

bool block_loader::frame_count() {
    return database != nullptr ? database->count_vocstruct_frames(*this)
                               : count_block_file_frames(*this);
}

std::unique_ptr<ranged_block> block_loader::load_range(int32_t first, int32_t last) {
    return database != nullptr ? database->load_vocstruct_range(*this, first, last) : nullptr;
}

std::unique_ptr<block> block_loader::load() {
    return database != nullptr ? database->load_vocstruct_block(*this) : read_block_file(*this);
}

} // namespace vocstruct

namespace {

bool usable_hop(double h) {
    return std::isfinite(h) && h > 0.0;
}

// A view of total null entries over [first, last).
template <typename View, typename Block>
std::unique_ptr<View> empty_view(int32_t total, int32_t first, int32_t last) {
    // The shell only sizes the view with total null entries, so a range of 3 frames out of 100
    // leaves 97 entries null.
    Block shell;
    shell.frames.resize(static_cast<size_t>(total));
    return std::make_unique<View>(shell, first, last);
}

// A kvox frame of a decoded container: layer form, f0_delta from key 15.
std::unique_ptr<vocstruct::kvox_frame> kvox_of(kvox_container* c) {
    auto k = std::make_unique<vocstruct::kvox_frame>(c, true);
    // When the container has no f0-delta member, f0_delta keeps the value the constructor gave it.
    if (const void* d = kvox_container_get(c, kvox_frame_f0delta))
        k->f0_delta = kvox_scalar_float(d);
    return k;
}

// A ranged view cut from a whole loose block; an empty range is an empty
// view, a range outside the block none.
template <typename View, typename Block>
std::unique_ptr<View> cut(std::unique_ptr<Block> whole, int32_t first, int32_t last) {
    // The whole file is read even for a small range; first == last gives an empty view, and a
    // range outside the block gives null.
    if (!whole || first < 0 || first > last || last > whole->size()) return nullptr;
    return std::make_unique<View>(*whole, first, last);
}

} // namespace

bool database::count_acoustic_frames(acoustic::block_loader& loader) {
    // With an archive the count is queried again each time, even when frame_total is already set.
    if (!archive) return acoustic::count_block_file_frames(loader);
    const double h = config.matching.hop;
    if (!usable_hop(h)) return false;
    loader.hop.store(h, std::memory_order_relaxed);
    const int32_t n = archive->frame_count(loader.source_name);
    if (n < 0) return false;
    loader.frame_total.store(n, std::memory_order_relaxed);
    return true;
}

bool database::count_vocstruct_frames(vocstruct::block_loader& loader) {
    if (!archive) return vocstruct::count_block_file_frames(loader);
    const vocstruct::frame_hop h = vocstruct::read_frame_hop(*archive, loader.source_name);
    if (!h.found || !usable_hop(h.hop)) return false;
    loader.hop.store(h.hop, std::memory_order_relaxed);
    const int32_t n = archive->frame_count(loader.source_name);
    if (n < 0) return false;
    loader.frame_total.store(n, std::memory_order_relaxed);
    return true;
}

std::unique_ptr<acoustic::ranged_block>
database::load_acoustic_range(acoustic::block_loader& loader, int32_t first, int32_t last) {
    if (!archive)
        return cut<acoustic::ranged_block>(acoustic::read_block_file(loader), first, last);
    // frame_count goes through the loader, which fills frame_total and hop before they are read
    // below.
    if (!loader.frame_count()) return nullptr;
    const int32_t total = loader.frame_total.load(std::memory_order_relaxed);
    // The frames go to entries first .. last-1 of the view: they must exist.
    if (first < 0 || first >= last || last > total) return nullptr;
    const auto fields = archive->read_frames(loader.source_name, first, last);
    // Any row count other than the one requested gives null rather than a partly filled view.
    if (fields.size() != static_cast<size_t>(last - first)) return nullptr;
    auto view = empty_view<acoustic::ranged_block, acoustic::block>(total, first, last);
    view->hop = loader.hop.load(std::memory_order_relaxed);
    for (size_t i = 0; i < fields.size(); ++i) {
        auto f = acoustic::frame_from_fields(fields[i]);
        if (!f) return nullptr;
        // Rows go to their absolute indexes: with first 10 and last 13, rows 0..2 fill entries 10,
        // 11 and 12.
        view->frames[static_cast<size_t>(first) + i] = std::move(f);
    }
    return view;
}

std::unique_ptr<vocstruct::ranged_block>
database::load_vocstruct_range(vocstruct::block_loader& loader, int32_t first, int32_t last) {
    if (!archive)
        return cut<vocstruct::ranged_block>(vocstruct::read_block_file(loader), first, last);
    if (!loader.frame_count()) return nullptr;
    const int32_t total = loader.frame_total.load(std::memory_order_relaxed);
    // Unlike the file path, an empty range (first == last) gives null here.
    if (first < 0 || first >= last || last > total) return nullptr;
    const auto fields = archive->read_frames(loader.source_name, first, last);
    if (fields.size() != static_cast<size_t>(last - first)) return nullptr;
    auto view = empty_view<vocstruct::ranged_block, vocstruct::block>(total, first, last);
    view->hop = loader.hop.load(std::memory_order_relaxed);
    // Representation 1 marks kvox frames, which block::flatten refuses.
    view->representation = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        kvox_container* c = vocstruct::decode_kvox_frame(fields[i]);
        if (c == nullptr) return nullptr;
        view->frames[static_cast<size_t>(first) + i] = kvox_of(c);
    }
    return view;
}

std::unique_ptr<acoustic::block> database::load_acoustic_block(acoustic::block_loader& loader) {
    if (!archive) return acoustic::read_block_file(loader);
    const double h = config.matching.hop;
    if (!usable_hop(h)) return nullptr;
    const auto fields = archive->read_frames(loader.source_name, 0, -1);
    // An empty read gives no block, so a table with no frames does not load; any frame that does
    // not convert fails the whole load.
    if (fields.empty()) return nullptr;
    auto b = std::make_unique<acoustic::block>();
    b->hop = h;
    for (const auto& l : fields) {
        auto f = acoustic::frame_from_fields(l);
        if (!f) return nullptr;
        b->append_frame(std::move(f));
    }
    return b;
}

std::unique_ptr<vocstruct::block> database::load_vocstruct_block(vocstruct::block_loader& loader) {
    if (!archive) return vocstruct::read_block_file(loader);
    const vocstruct::frame_hop h = vocstruct::read_frame_hop(*archive, loader.source_name);
    // The hop is read by read_frame_hop from the archive for this source, not taken from the
    // matching settings as for acoustic blocks.
    if (!h.found || !usable_hop(h.hop)) return nullptr;
    const auto fields = archive->read_frames(loader.source_name, 0, -1);
    if (fields.empty()) return nullptr;
    auto b = std::make_unique<vocstruct::block>();
    b->hop = h.hop;
    b->representation = 1;
    for (const auto& l : fields) {
        kvox_container* c = vocstruct::decode_kvox_frame(l);
        if (c == nullptr) return nullptr;
        b->append_frame(kvox_of(c));
    }
    return b;
}

} // namespace tovek
