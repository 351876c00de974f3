// An open voice container: named entries looked up through the master index.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// Locking: `read`, `read_frames`, `describe_frames`, `frame_count` and `contains` hold the
// archive's mutex for their whole run, so readers on several threads are serialised on the shared
// stream. The mutex is not recursive. `find` takes no lock; it runs inside a locked operation or a
// writer. The writers (`write_entry`, `remove_entry`, `allocate_block`, `write_frame_table`,
// `update_frames`, `copy_entry`), `list_entries`, `commit` and closing take no lock: a writer must
// be the only user of its archive object.
//
// Blocks are written to the stream at once; the master index and the end of
// the used area reach it only through `commit`, or when an archive with
// uncommitted index changes is closed (whose result cannot be reported:
// writers call `commit` themselves and check it).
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

    bool contains(std::string name);
    // Frames first .. end - 1 of a frame table (a negative end: up to the last);
    // all of them or none.
    std::vector<nofs::frame::field_list> read_frames(std::string name, int32_t first, int32_t end);
    // Any output may be null; false when the name holds no frame table.
    bool describe_frames(std::string name, nofs::frame::layout* layout, int32_t* count,
                         std::string* raw);
    // Frames of a frame table; -1 for a plain entry or a missing name.
    int32_t frame_count(std::string name);

    // Creates an empty frame table under the name, replacing what was stored;
    // a failure keeps the old entry.
    bool write_frame_table(std::string name, nofs::frame::layout layout, std::string raw);
    // Appends frames to a frame table. Frames written by a call that then fails
    // before the node tables are touched are given back.
    bool update_frames(std::string name, std::vector<nofs::frame::field_list> frames);
    // Names of all named blocks in ascending order of position.
    std::vector<std::string> list_entries();
    // Stores the data under the name. Replacing writes the new block first and
    // frees the old one only afterwards, so a failure keeps the old entry.
    bool write_entry(std::string name, std::string data);
    bool remove_entry(std::string name);
    // A free-framed block of at least `size` bytes taken off the free list
    // (the last fitting one in list order) or appended; 0 on failure.
    uint64_t allocate_block(uint32_t size);

    // Writes the index into the master table chain, lengthening the chain as
    // needed. Pairs go out in ascending key order, so equal writes give
    // byte-identical files.
    bool write_master_table();
    // Master tables, then the end of the used area, then magic and version,
    // then a flush; the first failure returns false.
    bool commit();

    // Not owned; for tests and the voice update.
    nofs::stream* get_stream() { return stream_.get(); }
    // None when the open failed.
    const archive_tables* tables() const { return tables_.get(); }
    archive_tables* tables() { return tables_.get(); }

private:
    nofs_block allocate(uint32_t size);
    bool write_named(const std::string& name, const std::string& data, uint16_t type);
    bool store(const std::string& name, const std::string& data, uint16_t type);
    std::unique_ptr<nofs_frame_tablehead> load_head(const std::string& name);

    std::unique_ptr<nofs::stream> stream_;
    std::unique_ptr<archive_tables> tables_;
    std::mutex mutex_;
};

// Copies one entry as the voice update does: a frame table through its
// description and frames, a plain entry through its bytes.
bool copy_entry(archive& source, archive& target, const std::string& name);

} // namespace nofs
