// Opens arbitrary bytes as a voice container and decodes every frame of its
// frame tables as a vocal-structure frame; whatever decodes must encode again
// and decode to a frame with the same members.
#include "database/vocstruct_frames.h"

#include "container/nofs_stream.h"

#include "dsp/kvox_keys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    nofs::archive a(std::make_unique<nofs::memstream>(data, size, 0), false);
    for (const std::string& name : a.list_entries()) {
        tovek::vocstruct::read_frame_hop(a, name);
        for (const auto& fields : a.read_frames(name, 0, -1)) {
            kvox_container* c = tovek::vocstruct::decode_kvox_frame(fields);
            if (c == nullptr) continue;
            auto again = tovek::vocstruct::encode_kvox_frame(c);
            if (!again) std::abort();
            kvox_container* d = tovek::vocstruct::decode_kvox_frame(*again);
            if (d == nullptr) std::abort();
            for (int32_t key = 0; key < 20; ++key)
                if ((kvox_container_get(c, key) == nullptr) !=
                        (kvox_container_get(d, key) == nullptr) &&
                    key != kvox_frame_nm)
                    std::abort();
            kvox_container_free(d);
            kvox_container_free(c);
        }
    }
    return 0;
}
