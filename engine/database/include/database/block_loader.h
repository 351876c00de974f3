// Lazy block loaders: each database entry owns one for its acoustic block and
// one for its vocal-structure block, which know where the block is stored and
// fetch it, whole or as a frame range, only when asked: from the database's
// container, or from loose files when there is no container or no database.
//
// Render workers may use one loader of a shared database from several
// threads at once: the two fields frame_count writes are atomics, container
// reads are serialised by the archive, and every block handed out is new.
#pragma once

#include "config/voice_config.h"
#include "series/acoustic.h"
#include "series/vocstruct.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tovek {

class database;

template <typename Block, typename View> class lazyloader {
public:
    lazyloader() = default;
    // frame_total and hop are atomics only so that engines sharing a
    // database may learn them concurrently; every writer stores the same.
    lazyloader(const lazyloader& o)
        : source_name(o.source_name), database(o.database),
          frame_total(o.frame_total.load(std::memory_order_relaxed)),
          hop(o.hop.load(std::memory_order_relaxed)) {}
    lazyloader& operator=(const lazyloader& o) {
        source_name = o.source_name;
        database = o.database;
        frame_total.store(o.frame_total.load(std::memory_order_relaxed), std::memory_order_relaxed);
        hop.store(o.hop.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    virtual ~lazyloader() = default;

    // Makes frame_total and hop known; true on success.
    virtual bool frame_count() = 0;
    // A new view holding frames first .. last-1, or null.
    virtual std::unique_ptr<View> load_range(int32_t first, int32_t last) = 0;
    // A new block of all frames, or null.
    virtual std::unique_ptr<Block> load() = 0;

    std::string source_name;             // archive entry or loose file
    tovek::database* database = nullptr; // not owned; null for loose files only
    std::atomic<int32_t> frame_total{-1};
    std::atomic<double> hop{0.0};
};

namespace acoustic {

class block_loader : public lazyloader<block, ranged_block> {
public:
    bool frame_count() override;
    std::unique_ptr<ranged_block> load_range(int32_t first, int32_t last) override;
    std::unique_ptr<block> load() override;

    // The voice configuration's frame layout and alignment settings.
    dtw_settings settings;
};

} // namespace acoustic

namespace vocstruct {

class block_loader : public lazyloader<block, ranged_block> {
public:
    bool frame_count() override;
    std::unique_ptr<ranged_block> load_range(int32_t first, int32_t last) override;
    std::unique_ptr<block> load() override;
};

} // namespace vocstruct

} // namespace tovek
