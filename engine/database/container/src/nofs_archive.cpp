/*
 * Stores named byte entries and frame tables in one container stream laid out as a header (magic,
 * version, end of the used area), then a master table head, then framed blocks. The constructor
 * checks the header and loads the head. The head's in-memory index maps name keys to block
 * positions, and key 0 lists the free blocks. To write, a caller gets space from allocate, which
 * reuses a listed free block or appends at the end of the used area; the caller writes the block's
 * type last and then lists the new position. Index changes reach the file only through commit,
 * which the destructor runs when the index is marked modified.
 */
#include "container/nofs_archive.h"

#include "container/nofs_frame_codec.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace nofs {

// If the stream is null, a seek or read fails, the magic is wrong, the version is outside 1 to 19,
// or the head is not at header_size, tables_ stays null. After that, the calls below fail or
// return empty.
archive::archive(std::unique_ptr<nofs::stream> s, bool create) : stream_(std::move(s)) {
    if (!stream_) return;
    auto tables = std::make_unique<archive_tables>();
    tables->stream = stream_.get();
    if (!stream_->seek(0)) return;
    if (create) {
        // A read of zero bytes at position 0 means the stream is empty. Any existing bytes, even
        // fewer than four, are left alone and checked below instead.
        uint8_t probe[4];
        // Only a stream with nothing in it is made into a container.
        if (stream_->read(probe, 4) == 0) initialise();
    }
    if (!stream_->seek(0)) return;
    // load_block reads at the position these three fields leave behind, so the head check below
    // only passes when that position equals header_size.
    if (!stream_->read_u32(tables->magic) || !stream_->read_u32(tables->version) ||
        !stream_->read_u64(tables->end_of_used_area))
        return;
    if (tables->magic != nofs::magic) return;
    if (tables->version < 1 || tables->version > 19) return;
    auto block = load_block(*stream_);
    auto* head = dynamic_cast<nofs_master_tablehead*>(block.get());
    if (!head || head->position != header_size) return;
    // Appends start at the end of the used area: one before the head's end
    // would overwrite blocks, one past the stream would leave a gap.
    if (tables->end_of_used_area < header_size + uint64_t{head->size} ||
        tables->end_of_used_area > stream_->size())
        return;
    // Only the head's fields move into tables_; the loaded block itself is dropped. modified
    // starts false, so opening an archive alone never makes the destructor commit.
    tables->head.position = head->position;
    tables->head.size = head->size;
    tables->head.type = head->type;
    tables->head.stream = stream_.get();
    tables->head.entries = std::move(head->entries);
    tables->head.next = head->next;
    tables->head.index = std::move(head->index);
    tables->head.modified = false;
    tables_ = std::move(tables);
}

// Lays out an empty container: the header with empty_container_size as the end of the used area,
// then a zero-filled master table head framed with its size at both ends. All-zero slots load as
// no entries, and the zero next link loads as no chain.
bool archive::initialise() {
    nofs::stream& s = *stream_;
    if (!s.seek(0) || !s.write_u32(nofs::magic) || !s.write_u32(written_version) ||
        !s.write_u64(empty_container_size))
        return false;
    const std::vector<uint8_t> zeros(master_table_size, 0);
    if (s.write(zeros.data(), master_table_size) != master_table_size) return false;
    if (!s.seek(header_size) || !s.write_u32(master_table_size) ||
        !s.write_u16(type_master_tablehead))
        return false;
    // The trailing size copy in the block's last four bytes lets release step back over this block
    // from the block after it.
    return s.seek(empty_container_size - 4) && s.write_u32(master_table_size);
}

// Positions listed under a key may belong to other names whose keys collide, so each one is loaded
// and its stored name compared. The first match in list order wins, and 0 means not found. find
// takes no lock itself; read and contains call it under mutex_.
int64_t archive::find(const std::string& name) {
    if (!tables_) return 0;
    for (int64_t p : tables_->head.positions(name_key(name))) {
        if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) continue;
        auto block = load_block(*stream_);
        auto* named = dynamic_cast<nofs_namedblock*>(block.get());
        if (named && named->name == name) return p;
    }
    return 0;
}

std::string archive::read(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tables_) return {};
    const int64_t p = find(name);
    if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) return {};
    auto block = load_block(*stream_);
    // A frame table head is itself a named block (its payload is opened through nofs_namedblock),
    // so it is tested first. In the other order, read would return its encoded head bytes instead
    // of raw_data.
    if (auto* head = dynamic_cast<nofs_frame_tablehead*>(block.get())) return head->raw_data;
    auto* named = dynamic_cast<nofs_namedblock*>(block.get());
    if (!named) return {};
    // An entry with empty data has no payload stream, so it reads as an empty string, the same as
    // a missing entry.
    auto payload = named->open_payload();
    if (!payload) return {};
    return payload->read_all();
}

} // namespace nofs

namespace nofs {

// A commit failure here is dropped; only an explicit commit call reports one.
archive::~archive() {
    if (tables_ && tables_->head.modified) commit();
}

bool archive::contains(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return tables_ && find(name) > 0;
}

// Names come back in block position order, not name order. The map also keeps a position listed
// under two keys from being loaded twice. Free-list positions load as free blocks and are skipped.
std::vector<std::string> archive::list_entries() {
    if (!tables_) return {};
    std::map<int64_t, std::string> by_position;
    for (const auto& [key, list] : tables_->head.index)
        for (int64_t p : list) {
            if (p <= 0 || by_position.count(p) || !stream_->seek(static_cast<uint64_t>(p)))
                continue;
            auto block = load_block(*stream_);
            if (auto* named = dynamic_cast<nofs_namedblock*>(block.get()))
                by_position.emplace(p, named->name);
        }
    std::vector<std::string> names;
    names.reserve(by_position.size());
    for (auto& [p, name] : by_position) names.push_back(std::move(name));
    return names;
}

// Hands out a block of at least size bytes that is no longer on the free list but whose framing
// still reads as free, so the caller must write the type last. A result with position 0 means
// failure.
nofs_block archive::allocate(uint32_t size) {
    if (!tables_ || size < framing_size) return {};
    nofs_master_tablehead& head = tables_->head;
    head.index.try_emplace(0);
    std::unique_ptr<nofs_block> candidate;
    const std::vector<int64_t> free_list = head.positions(0);
    // The scan keeps the last listed free block that is large enough, not the best fit. One bad
    // position anywhere in the list fails the whole allocation.
    for (int64_t p : free_list) {
        if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) return {};
        auto block = load_block(*stream_);
        // A listed position that does not hold a free block is never handed out.
        if (block && block->type == type_free && block->size >= size) candidate = std::move(block);
    }
    if (!candidate) {
        const uint64_t end = tables_->end_of_used_area;
        if (!stream_->seek(end)) return {};
        // The whole block is written as zeros first, so the file has its final
        // length before the framing goes in.
        const std::vector<uint8_t> zeros(std::min<uint32_t>(size, 1u << 20), 0);
        for (uint32_t done = 0; done < size;) {
            const uint32_t part =
                std::min<uint32_t>(size - done, static_cast<uint32_t>(zeros.size()));
            if (stream_->write(zeros.data(), part) != part) return {};
            done += part;
        }
        nofs_block appended(static_cast<int64_t>(end), size, type_free, stream_.get());
        if (!appended.write()) return {};
        // The appended block is listed as free and reloaded, so the code below treats it exactly
        // like a reused one.
        tables_->end_of_used_area = end + size;
        head.add_position(0, appended.position, true);
        if (!stream_->seek(end)) return {};
        candidate = load_block(*stream_);
        if (!candidate) return {};
    }
    nofs_block taken(candidate->position, candidate->size, candidate->type, stream_.get());
    // A block is split only when the remainder would exceed framing_size. With F as framing_size,
    // a 100-byte free block asked for 40 bytes splits into 40 and 60 when 40 + F < 100; otherwise
    // all 100 bytes are handed out. Callers therefore read the real size from the block.
    if (uint64_t{size} + framing_size < taken.size) {
        taken = taken.split(size, head);
        if (taken.position == 0) return {};
    }
    head.remove_free_position(taken.position);
    return taken;
}

// Returns only the position, 0 on failure; the block's framing still reads as free.
uint64_t archive::allocate_block(uint32_t size) {
    return static_cast<uint64_t>(allocate(size).position);
}

bool archive::write_named(const std::string& name, const std::string& data, uint16_t type) {
    // The 16 bytes cover the 6-byte size and type, the 2-byte name length, the 4-byte data length
    // and the 4-byte trailing size. A name "abc" with 5 data bytes needs 24. The name must fit its
    // 16-bit length field, and the total must fit the 32-bit block size.
    const uint64_t need = uint64_t{name.size()} + data.size() + 16;
    if (name.empty() || name.size() > 65535 || need > UINT32_MAX) return false;
    nofs_block block = allocate(static_cast<uint32_t>(need));
    if (block.position == 0) return false;
    nofs::stream& s = *stream_;
    // The type goes in last: until then the block still reads as free space,
    // so a failure part-way can hand it back without writing anything.
    const bool written =
        s.seek(static_cast<uint64_t>(block.position) + 6) &&
        s.write_u16(static_cast<uint16_t>(name.size())) &&
        s.write(name.data(), static_cast<uint32_t>(name.size())) == name.size() &&
        s.write_u32(static_cast<uint32_t>(data.size())) &&
        (data.empty() || s.write(data.data(), static_cast<uint32_t>(data.size())) == data.size()) &&
        s.seek(static_cast<uint64_t>(block.position) + 4) && s.write_u16(type);
    if (!written) {
        const int64_t at = block.position;
        // If releasing the block fails, its position is listed directly, since its type was never
        // written and it still reads as free.
        if (block.release(tables_->head).position == 0) tables_->head.add_position(0, at, true);
        return false;
    }
    // The new position goes to the end of the key's list, so find still reaches an older block of
    // the same name first until store drops it.
    tables_->head.add_position(name_key(name), block.position, true);
    return true;
}

bool archive::write_entry(std::string name, std::string data) {
    return store(name, data, type_named);
}

// The new block is written before the old one is touched, so a failed write leaves the previous
// entry readable.
bool archive::store(const std::string& name, const std::string& data, uint16_t type) {
    if (!tables_) return false;
    const int64_t old = find(name);
    if (!write_named(name, data, type)) return false;
    if (old > 0) {
        // The new block is listed; the old one must leave the index even when
        // its space cannot be freed, or lookups would still find it first.
        tables_->head.remove_position(name_key(name), old);
        if (stream_->seek(static_cast<uint64_t>(old)))
            if (auto block = load_block(*stream_)) block->release(tables_->head);
    }
    return true;
}

// For a named block, release first drops its position from the name's key list. The entry is then
// gone from find even when freeing its space fails and false comes back.
bool archive::remove_entry(std::string name) {
    if (!tables_) return false;
    const int64_t p = find(name);
    if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) return false;
    auto block = load_block(*stream_);
    if (!block) return false;
    return block->release(tables_->head).position > 0;
}

// Rewrites every index pair into the head and its chain of node tables. The chain grows until its
// total capacity covers position_count, which includes free-list positions.
bool archive::write_master_table() {
    if (!tables_) return false;
    nofs_master_tablehead& head = tables_->head;
    std::vector<std::unique_ptr<nofs_master_nodetable>> chain;
    uint64_t capacity = head.capacity();
    std::set<int64_t> visited{head.position};
    for (nofs_master_nodetable* last = &head;;) {
        if (last->next == 0) break;
        auto next = last->next_node_table();
        if (!next || !visited.insert(next->position).second) {
            // Cut a chain that no longer loads, so the file written reopens.
            last->next = 0;
            break;
        }
        capacity += next->capacity();
        chain.push_back(std::move(next));
        last = chain.back().get();
    }
    while (capacity < head.position_count()) {
        // allocate may hand out more than master_table_size, so the real size is read back from
        // the block and the body after its type is zeroed before the block is loaded as a node
        // table.
        const uint64_t p = allocate_block(master_table_size);
        if (p == 0 || !stream_->seek(p)) return false;
        uint32_t size = 0;
        if (!stream_->read_u32(size) || !stream_->write_u16(type_master_nodetable)) return false;
        const std::vector<uint8_t> zeros(size - framing_size, 0);
        if (stream_->write(zeros.data(), static_cast<uint32_t>(zeros.size())) != zeros.size())
            return false;
        if (!stream_->seek(p)) return false;
        auto block = load_block(*stream_);
        auto* table = dynamic_cast<nofs_master_nodetable*>(block.get());
        if (!table) return false;
        // This is unique_ptr::release: ownership of the table passes to chain below. It does not
        // free the block's space.
        block.release();
        capacity += table->capacity();
        (chain.empty() ? static_cast<nofs_master_nodetable&>(head) : *chain.back()).next =
            static_cast<int64_t>(p);
        chain.emplace_back(table);
    }
    // Pairs are taken from the back, so tables fill in reverse index order. With three pairs, a
    // head of capacity 2 and one node table, the head gets the last two pairs and the node table
    // the first. Tables past what is needed are written with no entries.
    std::vector<std::pair<uint32_t, int64_t>> pairs;
    for (const auto& [key, list] : head.index)
        for (int64_t p : list) pairs.emplace_back(key, p);
    auto fill = [&pairs](nofs_master_nodetable& table) {
        table.entries.clear();
        while (table.entries.size() < table.capacity() && !pairs.empty()) {
            table.entries.push_back(pairs.back());
            pairs.pop_back();
        }
        return table.write();
    };
    if (!fill(head)) return false;
    for (auto& table : chain)
        if (!fill(*table)) return false;
    head.modified = false;
    return true;
}

// The header goes last: the end of the used area at offset 8, then the magic and written_version.
// A container opened at an older accepted version is stamped with the new version only after its
// tables are saved.
bool archive::commit() {
    if (!tables_) return false;
    if (!write_master_table()) return false;
    if (!stream_->seek(8) || !stream_->write_u64(tables_->end_of_used_area)) return false;
    if (!stream_->seek(0) || !stream_->write_u32(nofs::magic) ||
        !stream_->write_u32(written_version))
        return false;
    tables_->magic = nofs::magic;
    tables_->version = written_version;
    stream_->flush();
    return true;
}

} // namespace nofs

namespace nofs {

// Moves ownership from the generic block to a frame table head pointer. Any other kind of entry
// under the name gives null.
std::unique_ptr<nofs_frame_tablehead> archive::load_head(const std::string& name) {
    if (!tables_) return nullptr;
    const int64_t p = find(name);
    if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) return nullptr;
    auto block = load_block(*stream_);
    if (!dynamic_cast<nofs_frame_tablehead*>(block.get())) return nullptr;
    return std::unique_ptr<nofs_frame_tablehead>(
        static_cast<nofs_frame_tablehead*>(block.release()));
}

// end below 0 means all frames, and a larger end is clamped. With 10 frames, first 3 with end -1
// or end 20 both give frames 3 to 9. Any frame that fails to load or decode empties the whole
// result, so callers compare its size with the frame count.
std::vector<nofs::frame::field_list> archive::read_frames(std::string name, int32_t first,
                                                          int32_t end) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto head = load_head(name);
    if (!head || first < 0) return {};
    const auto n = static_cast<int64_t>(head->frame_positions.size());
    const int64_t last = end < 0 ? n : std::min<int64_t>(n, end);
    std::vector<nofs::frame::field_list> frames;
    if (first >= last) return frames;
    frames.reserve(static_cast<size_t>(last - first));
    const nofs::frame::layout layout = head->layout;
    for (int64_t i = first; i < last; ++i) {
        const int64_t p = head->frame_positions[static_cast<size_t>(i)];
        if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) return {};
        auto block = load_block(*stream_);
        auto* frame = dynamic_cast<nofs_frame*>(block.get());
        if (!frame) return {};
        auto decoded = frame->decode_fields(layout);
        if (!decoded) return {};
        frames.push_back(std::move(*decoded));
    }
    return frames;
}

// Each output pointer may be null to skip that value.
bool archive::describe_frames(std::string name, nofs::frame::layout* layout, int32_t* count,
                              std::string* raw) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto head = load_head(name);
    if (!head) return false;
    if (count) *count = static_cast<int32_t>(head->frame_positions.size());
    if (layout) *layout = head->layout;
    if (raw) *raw = head->raw_data;
    return true;
}

// -1 means there is no frame table under the name, which differs from 0 for a table with no
// frames.
int32_t archive::frame_count(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto head = load_head(name);
    if (!head) return -1;
    return static_cast<int32_t>(head->frame_positions.size());
}

bool archive::write_frame_table(std::string name, nofs::frame::layout layout, std::string raw) {
    if (!tables_) return false;
    // The payload is built before anything is stored, so a layout that yields no payload leaves
    // any existing entry untouched. store then replaces an existing entry of that name.
    const std::string payload = nofs_frame_tablehead::build_payload(layout, raw, 0);
    if (payload.empty()) return false;
    // One pass as a block of type 256: a plain entry holding head bytes never exists.
    return store(name, payload, type_frame_tablehead);
}

// Appends frames to an existing table. Each frame is encoded into its own block, then all frame
// positions, old and new, are laid out again across the node table chain, with 4096-byte tables
// added as needed. Until the final linking write, nothing on disk refers to the new blocks, which
// is what lets give_back return them.
bool archive::update_frames(std::string name, std::vector<nofs::frame::field_list> frames) {
    auto head = load_head(name);
    if (!head) return false;
    nofs_master_tablehead& index = tables_->head;
    // Blocks this call allocated, and whether their type reached the file.
    std::vector<std::pair<nofs_block, bool>> written;
    // Hands back what this call allocated while nothing links to it yet. A
    // block whose type was never written still reads as free and only needs
    // listing; one that cannot be released is left as lost space.
    auto give_back = [&] {
        for (auto& [b, typed] : written) {
            const int64_t at = b.position;
            // Setting the type to free makes release write free framing even for a block whose own
            // type already reached the file.
            b.type = type_free;
            if (b.release(index).position == 0 && !typed) index.add_position(0, at, true);
        }
        return false;
    };
    for (const auto& frame : frames) {
        auto encoded = nofs::frame::encode_fields(head->layout, frame);
        if (!encoded) return give_back();
        const std::string bytes = encoded->read_all();
        // bytes plus framing must fit the 32-bit block size.
        if (bytes.size() > UINT32_MAX - framing_size) return give_back();
        nofs_block block = allocate(static_cast<uint32_t>(bytes.size() + framing_size));
        if (block.position == 0) return give_back();
        written.emplace_back(block, false);
        const auto p = static_cast<uint64_t>(block.position);
        // The type goes in last, so an unfinished frame still reads as free space.
        const bool ok =
            stream_->seek(p + 6) &&
            (bytes.empty() ||
             stream_->write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size()) &&
            stream_->seek(p + 4) && stream_->write_u16(type_frame);
        if (!ok) return give_back();
        // A position joins frame_positions only once its type is on disk.
        written.back().second = true;
        head->frame_positions.push_back(block.position);
    }
    // The decoded frames are not needed after encoding, so clearing them frees their memory before
    // the table work.
    frames.clear();

    // The existing chain is refilled in order; new tables go behind it.
    std::vector<std::unique_ptr<nofs_frame_nodetable>> chain;
    std::set<int64_t> visited;
    // visited stops the walk at a table seen before, so a looped chain is taken only up to the
    // repeat.
    for (auto t = head->first_node_table(); t && visited.insert(t->position).second;) {
        auto next = t->next_node_table();
        chain.push_back(std::move(t));
        t = std::move(next);
    }
    const std::vector<int64_t>& all = head->frame_positions;
    size_t taken = 0;
    size_t used = 0; // existing tables that receive positions
    std::vector<std::pair<std::vector<int64_t>, int64_t>> before;
    // before keeps each table's slots and link, so a failed write of the last refilled table can
    // be undone.
    for (const auto& t : chain) before.emplace_back(t->positions, t->next_table);
    // Existing tables are refilled in order from the start. With capacities 5 and 5 and 12
    // positions in all, both tables take five, used becomes 2, and two positions remain for a
    // fresh table.
    for (; used < chain.size() && taken < all.size(); ++used) {
        const size_t k = std::min<size_t>(chain[used]->capacity(), all.size() - taken);
        chain[used]->positions.assign(all.begin() + static_cast<long>(taken),
                                      all.begin() + static_cast<long>(taken + k));
        taken += k;
    }
    std::vector<nofs_frame_nodetable> fresh;
    while (taken < all.size()) {
        nofs_block block = allocate(4096);
        if (block.position == 0) return give_back();
        written.emplace_back(block, false);
        nofs_frame_nodetable t(block.position, block.size, type_frame_nodetable, stream_.get());
        const size_t k = std::min<size_t>(t.capacity(), all.size() - taken);
        // A fresh table that holds no positions would never advance taken, so it ends the call
        // instead.
        if (k == 0) return give_back();
        t.positions.assign(all.begin() + static_cast<long>(taken),
                           all.begin() + static_cast<long>(taken + k));
        taken += k;
        fresh.push_back(std::move(t));
    }
    // New tables are written before anything links to them.
    for (size_t i = fresh.size(); i-- > 0;) {
        // Tables are written from last to first, so each next link points at a table already on
        // disk.
        fresh[i].next_table = i + 1 < fresh.size() ? fresh[i + 1].position : 0;
        const bool ok = fresh[i].write();
        // A node table's framing goes out first, so it may be typed even on failure.
        written[written.size() - fresh.size() + i].second = true;
        if (!ok) return give_back();
    }
    const int64_t first_fresh = fresh.empty() ? 0 : fresh.front().position;
    // Only the last existing table links to the fresh ones. If used were below chain.size(), every
    // position would already fit and fresh would be empty.
    if (first_fresh != 0 && used > 0 && used == chain.size())
        chain[used - 1]->next_table = first_fresh;
    // The last refilled table carries the link to the new ones and the new
    // positions; while it is not written nothing refers to this call's blocks.
    // When that write fails, the table is put back as it was (if the stream
    // lets us) before the new blocks are handed back.
    for (size_t i = used; i-- > 0;) {
        if (chain[i]->write()) continue;
        // An earlier table that fails after the last one was written cannot be undone: the new
        // blocks are already reachable, so they are kept and false is returned.
        if (i + 1 != used) return false;
        chain[i]->positions = before[i].first;
        chain[i]->next_table = before[i].second;
        return chain[i]->write() ? give_back() : false;
    }
    // With no existing chain, the head itself must point at the fresh tables. If that write fails,
    // the link is cleared and rewritten before the blocks are handed back.
    if (chain.empty() && first_fresh != 0) {
        head->first_table = first_fresh;
        if (head->write()) return true;
        head->first_table = 0;
        return head->write() ? give_back() : false;
    }
    return true;
}

// Copies one entry between archives: as a frame table when the source has one, otherwise as plain
// data.
bool copy_entry(archive& source, archive& target, const std::string& name) {
    nofs::frame::layout layout;
    int32_t count = 0;
    std::string raw;
    if (source.describe_frames(name, &layout, &count, &raw)) {
        auto frames = source.read_frames(name, 0, -1);
        // read_frames returns empty on any failure, so a failed read shows here as a count
        // mismatch. A table with no frames passes with an empty list.
        if (static_cast<int32_t>(frames.size()) != count) return false;
        return target.write_frame_table(name, layout, raw) &&
               target.update_frames(name, std::move(frames));
    }
    // read returns an empty string both for a missing entry and for empty data, so contains tells
    // the two apart first.
    if (!source.contains(name)) return false;
    return target.write_entry(name, source.read(name));
}

} // namespace nofs
