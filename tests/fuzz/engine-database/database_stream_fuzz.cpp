// Loads arbitrary bytes as a packed voice (no language environment), then
// looks up every unit and counts and loads every entry's blocks: nothing may
// crash, hang or read outside a buffer.
#include "database/database.h"

#include "container/nofs_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto db = std::make_shared<tovek::database>();
    db->load_from_stream(std::make_unique<nofs::memstream>(data, size, 0), false, false);
    for (const auto& [key, units] : db->unit_index) {
        for (const auto& c : db->find_units(key, "", false)) {
            c.get_label();
            c.get_context(2);
        }
        db->find_units(key, "x", true);
    }
    for (auto& e : db->entries) {
        e.acoustic_loader->frame_count();
        e.acoustic_loader->load();
        e.acoustic_loader->load_range(0, 2);
        e.vocstruct_loader->frame_count();
        e.vocstruct_loader->load();
        e.vocstruct_loader->load_range(0, 2);
    }
    return 0;
}
