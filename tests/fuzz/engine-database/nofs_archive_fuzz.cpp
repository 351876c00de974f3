// Opens arbitrary bytes as a voice container and reads from it: nothing may
// crash, hang or read outside a buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "container/nofs_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<nofs::memstream> s;
    if (size == 0)
        s = std::make_unique<nofs::memstream>(1024);
    else
        s = std::make_unique<nofs::memstream>(data, size, 0);
    nofs::archive a(std::move(s), false);
    // The names the seed containers store.
    for (const char* name : {"a", ".name", "f0model", "empty", "big", "free-neighbour", "chained"})
        a.read(name);
    return 0;
}
