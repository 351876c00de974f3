// The blocks of a voice container file and their in-memory classes.
//
// File: a 16-byte header (u32 magic 0xF580, u32 version, u64 end of the used
// area), then blocks without padding. Every block is framed as u32 total size,
// u16 type, payload, u32 total size again. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "container/nofs_frame_fields.h"
#include "container/nofs_stream.h"

class nofs_master_tablehead;

namespace nofs {

inline constexpr uint32_t magic = 0xF580;
inline constexpr uint32_t written_version = 10;
inline constexpr uint32_t header_size = 16;
inline constexpr uint32_t framing_size = 10;
inline constexpr uint32_t master_table_size = 4096;
inline constexpr uint64_t empty_container_size = header_size + master_table_size;

enum block_type : uint16_t {
    type_free = 0,
    type_named = 1,
    type_frame = 16,
    type_frame_tablehead = 256,
    type_frame_nodetable = 512,
    type_master_tablehead = 4096,
    type_master_nodetable = 8192,
};

// 32-bit FNV-1a over the name's bytes taken as signed 8-bit values; never 0
// (key 0 is the free list), a name hashing to 0 is keyed as " " + name.
uint32_t name_key(const std::string& name);

} // namespace nofs

// A block as it lies in the file: position, total size, type and the stream
// it reads and writes itself through (not owned). Position 0 is the empty
// block, which operations returning a block by value use to signal failure.
class nofs_block {
public:
    int64_t position = 0;
    uint32_t size = 0;
    uint16_t type = 0;
    nofs::stream* stream = nullptr;

    nofs_block() = default;
    nofs_block(int64_t position, uint32_t size, uint16_t type, nofs::stream* stream)
        : position(position), size(size), type(type), stream(stream) {}
    nofs_block(const nofs_block&) = default;
    nofs_block& operator=(const nofs_block&) = default;
    virtual ~nofs_block();

    // A copy of the payload, positioned at 0; none when it is empty or short.
    virtual std::unique_ptr<nofs::memstream> open_payload();
    // Turns the block into free space, merged with free neighbours; the free
    // block it became part of, or the empty block on failure.
    virtual nofs_block release(nofs_master_tablehead& index);
    // Writes the framing (size, type, trailer) at the block's position.
    virtual bool write();

    // Cuts a free block into a first part of `first_size` bytes and a free rest.
    nofs_block split(uint32_t first_size, nofs_master_tablehead& index);

protected:
    // Reads `n` bytes at `at` into a new memory stream; none when short or empty.
    std::unique_ptr<nofs::memstream> read_range(int64_t at, uint64_t n);
};

// One encoded frame of a frame table.
class nofs_frame : public nofs_block {
public:
    using nofs_block::nofs_block;

    // Decodes the block's payload with the table's layout; none when the
    // payload is damaged, cut short or the layout is not valid.
    std::unique_ptr<nofs::frame::field_list> decode_fields(const nofs::frame::layout& l);
};

// A named entry: u16 name length N, the name, u32 data length D, D bytes.
class nofs_namedblock : public nofs_block {
public:
    std::string name;
    uint32_t data_length = 0;

    using nofs_block::nofs_block;

    // Reads the name and data length with the stream at position + 6.
    bool read_header(nofs::stream& s);

    std::unique_ptr<nofs::memstream> open_payload() override;
    nofs_block release(nofs_master_tablehead& index) override;
};

// A table of (u32 key, u64 position) slots of the master index with the
// position of the next table of the chain in its last 12 bytes.
class nofs_master_nodetable : public nofs_block {
public:
    std::vector<std::pair<uint32_t, int64_t>> entries;
    int64_t next = 0;

    using nofs_block::nofs_block;

    static uint32_t capacity_for(uint32_t size) { return size < 18 ? 0 : (size - 18) / 12; }
    uint32_t capacity() const { return capacity_for(size); }

    // Reads the slots and the next position; the stream stands at position + 6.
    bool read_entries(nofs::stream& s);
    // Writes the whole table in place; refuses more entries than slots.
    bool write() override;
    // The master tables belong to the chain for good.
    nofs_block release(nofs_master_tablehead& index) override;
    // The next table of the chain, or none.
    std::unique_ptr<nofs_master_nodetable> next_node_table();
};

// The first master table, always at offset 16, holding the whole index in
// memory: key -> positions in the order they were added, key 0 the free list.
class nofs_master_tablehead : public nofs_master_nodetable {
public:
    std::map<uint32_t, std::vector<int64_t>> index;
    bool modified = false;

    using nofs_master_nodetable::nofs_master_nodetable;

    // Appends unless already listed; `mark` sets the modified flag either way.
    void add_position(uint32_t key, int64_t position, bool mark);
    void remove_position(uint32_t key, int64_t position);
    void remove_free_position(int64_t position);
    size_t position_count() const;
    // The positions listed under the key; empty when none.
    const std::vector<int64_t>& positions(uint32_t key) const;
};

// A frame node table: frame block positions in frame order, then the position
// of the next node table of the chain in its last 12 bytes.
class nofs_frame_nodetable : public nofs_block {
public:
    std::vector<int64_t> positions;
    int64_t next_table = 0;

    using nofs_block::nofs_block;

    static uint32_t capacity_for(uint32_t size) { return size < 18 ? 0 : (size - 18) / 8; }
    uint32_t capacity() const { return capacity_for(size); }

    // Reads the slots and the next position; the stream stands at position + 6.
    bool read_slots(nofs::stream& s);
    // Writes the whole table; refuses more positions than slots.
    bool write() override;
    // Releases the listed frame blocks, then the table itself.
    nofs_block release(nofs_master_tablehead& index) override;
    std::unique_ptr<nofs_frame_nodetable> next_node_table();
};

// The head of a frame table: a named block of type 256 whose data are the
// first node table's position, the serialised layout and the raw data.
class nofs_frame_tablehead : public nofs_namedblock {
public:
    nofs::frame::layout layout;
    std::string raw_data;
    int64_t first_table = 0;
    std::vector<int64_t> frame_positions;

    using nofs_namedblock::nofs_namedblock;

    // The head's data; empty when the layout cannot be serialised.
    static std::string build_payload(const nofs::frame::layout& l, const std::string& raw,
                                     int64_t first_table);
    // Reads the data (first table, layout, raw data) from a stream holding them.
    bool read_payload(nofs::stream& s);

    // The data after the first table's position.
    std::unique_ptr<nofs::memstream> open_payload() override;
    // Rewrites the head in place; refuses a payload whose length changed.
    bool write() override;
    // Releases the node tables with their frames, then the head.
    nofs_block release(nofs_master_tablehead& index) override;
    std::unique_ptr<nofs_frame_nodetable> first_node_table();
};

namespace nofs::frame {

// Appends the descriptors of a serialised layout to the head's layout; false
// when it is cut short, counts run past the stream or the layout is not valid.
bool read_layout(nofs::stream& s, nofs_frame_tablehead& head);
// The serialised layout; none for more than 65,535 descriptors, a layout that
// is not valid, or a has-default descriptor without a default of its class.
std::unique_ptr<nofs::memstream> write_layout(const layout& l);

} // namespace nofs::frame

namespace nofs {

// Loads the block starting at the stream's position; none for a short read,
// an unknown type, a size that does not frame a block inside the stream, or a
// master chain that is broken or loops. The stream position is undefined then.
std::unique_ptr<nofs_block> load_block(stream& s);

} // namespace nofs
