// Structural checks of an open container, independent of the library's own
// bookkeeping: walks the used area block by block and compares with the index.
#pragma once

#include <string>

#include "container/nofs_archive.h"
#include "container/nofs_stream.h"

namespace nofs_test {

// Empty when the container is sound, else one line per problem found.
std::string check_container(nofs::archive& a);

// A memory stream whose writes fail once `budget` bytes have been written.
class failing_stream : public nofs::memstream {
public:
    explicit failing_stream(uint32_t chunk) : nofs::memstream(chunk) {}
    uint32_t write(const void* buffer, uint32_t n) override {
        if (n > budget) {
            // A transient failure refuses this one write only.
            budget = transient ? UINT64_MAX : 0;
            return 0;
        }
        budget -= n;
        if (written) *written += n;
        return nofs::memstream::write(buffer, n);
    }
    uint64_t budget = UINT64_MAX;
    uint64_t* written = nullptr; // counts the bytes written, when set
    bool transient = false;
};

} // namespace nofs_test
