// An open voice container: named entries looked up through the master index.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "container/nofs_block.h"
#include "container/nofs_stream.h"

namespace nofs {

// The in-memory state of an open container.
struct archive_tables {
    uint32_t magic = 0;
    uint32_t version = 0;
    uint64_t end_of_used_area = 0;
    nofs_master_tablehead head;
    nofs::stream* stream = nullptr;
};

// Locking: `read` holds the archive's mutex for its whole run, so readers on
// several threads are serialised on the shared stream. The mutex is not
// recursive. `find` takes no lock; it runs inside a locked operation.
class archive {
public:
    // Takes the stream. With `create`, an empty stream first receives an empty
    // container; a stream holding anything but a container is never
    // overwritten. A failed open leaves an archive without tables whose reads
    // answer empty.
    archive(std::unique_ptr<nofs::stream> s, bool create);
    ~archive();
    archive(const archive&) = delete;
    archive& operator=(const archive&) = delete;

    // Writes the 4112-byte empty container at the start of the stream.
    bool initialise();

    // Position of the named block, 0 when not stored.
    int64_t find(const std::string& name);
    // The entry's bytes; empty when not stored or unreadable.
    std::string read(std::string name);

    // Not owned; for tests and the voice update.
    nofs::stream* get_stream() { return stream_.get(); }
    // None when the open failed.
    const archive_tables* tables() const { return tables_.get(); }

private:
    std::unique_ptr<nofs::stream> stream_;
    std::unique_ptr<archive_tables> tables_;
    std::mutex mutex_;
};

} // namespace nofs
