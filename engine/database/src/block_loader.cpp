#include "database/block_loader.h"

// The loading operations come with the block readers; until then every
// loader reports no data.
namespace tovek {

namespace acoustic {

bool block_loader::frame_count() {
    return false;
}

std::unique_ptr<ranged_block> block_loader::load_range(int32_t, int32_t) {
    return nullptr;
}

std::unique_ptr<block> block_loader::load() {
    return nullptr;
}

} // namespace acoustic

namespace vocstruct {

bool block_loader::frame_count() {
    return false;
}

std::unique_ptr<ranged_block> block_loader::load_range(int32_t, int32_t) {
    return nullptr;
}

std::unique_ptr<block> block_loader::load() {
    return nullptr;
}

} // namespace vocstruct

} // namespace tovek
