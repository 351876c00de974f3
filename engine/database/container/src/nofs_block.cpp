/*
 * Defines the container's on-disk blocks and how they are loaded, freed, split and written. Each
 * block starts with a 32-bit size and a 16-bit type and repeats the size in its last four bytes.
 * load_block reads that framing at the stream's current position and builds the matching block
 * type, and a master or frame table head walks its chain of node tables. Freeing writes free
 * framing and merges with a listed free neighbour on either side, using the trailing size to find
 * the block before. The master table head holds the key-to-positions index these operations keep
 * current, with key 0 as the free list.
 */
#include "container/nofs_block.h"

#include <algorithm>
#include <set>

namespace nofs {

// Key 0 is the free list, so a name that hashes to 0 is hashed again with a space in front,
// repeating until the result is nonzero. Equal names always get equal keys.
uint32_t name_key(const std::string& name) {
    std::string keyed = name;
    for (;;) {
        uint32_t h = 0x811C9DC5u;
        for (char c : keyed) {
            // Bytes enter widened as signed 8-bit values: 0x80 becomes 0xFFFFFF80.
            const auto w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
            h = (h ^ w) * 0x01000193u;
        }
        if (h != 0) return h;
        keyed.insert(keyed.begin(), ' ');
    }
}

} // namespace nofs

nofs_block::~nofs_block() = default;

// Copies n bytes starting at at into a memstream of one chunk (chunk size 0 means n). A zero count
// gives null, so an empty payload reads the same as a failed one.
std::unique_ptr<nofs::memstream> nofs_block::read_range(int64_t at, uint64_t n) {
    if (!stream || n == 0 || at < 0) return nullptr;
    // Never allocate more than the stream can deliver.
    const uint64_t available = stream->size();
    if (static_cast<uint64_t>(at) > available || n > available - static_cast<uint64_t>(at))
        return nullptr;
    if (!stream->seek(static_cast<uint64_t>(at))) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    uint64_t done = 0;
    while (done < n) {
        // Each read asks for at most UINT32_MAX bytes, because read takes a 32-bit count; a read
        // that returns nothing ends with null.
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(n - done, UINT32_MAX));
        const uint32_t got = stream->read(bytes.data() + done, want);
        if (got == 0) return nullptr;
        done += got;
    }
    return std::make_unique<nofs::memstream>(bytes.data(), n, 0);
}

std::unique_ptr<nofs::memstream> nofs_block::open_payload() {
    if (size < nofs::framing_size) return nullptr;
    return read_range(position + 6, size - nofs::framing_size);
}

namespace {
// Size and type of the block at `at`; the neighbours of a release need no
// more (loading a frame table head would walk its whole chain).
bool read_framing(nofs::stream& s, uint64_t at, uint32_t& size, uint16_t& type) {
    if (!s.seek(at) || !s.read_u32(size) || !s.read_u16(type)) return false;
    const uint64_t total = s.size();
    return size >= nofs::framing_size && at <= total && size <= total - at;
}

bool on_free_list(const nofs_master_tablehead& index, int64_t position) {
    const auto& list = index.positions(0);
    return std::find(list.begin(), list.end(), position) != list.end();
}
} // namespace

// Turns this block into free space and returns the free block it ends up in. That is the block
// before it when that block is free and listed. A result with position 0 means failure, and the
// head at header_size or anything before it is never released.
nofs_block nofs_block::release(nofs_master_tablehead& index) {
    if (!stream || position <= static_cast<int64_t>(nofs::header_size) || size < nofs::framing_size)
        return {};
    const auto p = static_cast<uint64_t>(position);
    uint32_t total = size;
    int64_t merged_after = 0;
    // Merge with a free block directly after. Only a listed one counts: a stale
    // block beyond the used area also reads as type 0.
    uint32_t after_size = 0;
    uint16_t after_type = 0;
    if (read_framing(*stream, p + total, after_size, after_type) && after_type == nofs::type_free &&
        on_free_list(index, static_cast<int64_t>(p + total)) &&
        uint64_t{total} + after_size <= UINT32_MAX) {
        merged_after = static_cast<int64_t>(p + total);
        total += after_size;
    }
    nofs_block freed(position, total, nofs::type_free, stream);
    if (!freed.nofs_block::write()) return {};
    type = nofs::type_free;
    size = total;
    // The neighbour leaves the free list only once the merged framing is on disk.
    if (merged_after != 0) index.remove_free_position(merged_after);
    uint32_t before_size = 0;
    // A failure from here on leaves this block free on disk but unlisted; write_named lists it
    // itself in that case.
    if (!stream->seek(p - 4) || !stream->read_u32(before_size)) return {};
    // The trailing size of the block before must fit between header_size and this block. At
    // position 1000, a trailing size of 200 puts that block at 800, and its own leading size must
    // also read 200.
    if (before_size < nofs::framing_size || before_size > p - nofs::header_size) return {};
    const uint64_t before_at = p - before_size;
    uint32_t size_there = 0;
    uint16_t type_there = 0;
    if (!read_framing(*stream, before_at, size_there, type_there) || size_there != before_size)
        return {};
    // Without a merge backwards, this block's own position is listed. After such a merge, only the
    // earlier block stays listed, now with the combined size.
    if (type_there != nofs::type_free || !on_free_list(index, static_cast<int64_t>(before_at)) ||
        uint64_t{before_size} + total > UINT32_MAX) {
        index.add_position(0, position, true);
        return freed;
    }
    nofs_block merged(static_cast<int64_t>(before_at), before_size + total, nofs::type_free,
                      stream);
    if (!merged.nofs_block::write()) return {};
    return merged;
}

// Writes only the framing, never the body: size and type at the start and the size again in the
// last four bytes.
bool nofs_block::write() {
    if (!stream || position <= 0 || size < nofs::framing_size) return false;
    if (!stream->seek(static_cast<uint64_t>(position))) return false;
    if (!stream->write_u32(size) || !stream->write_u16(type)) return false;
    if (!stream->seek(static_cast<uint64_t>(position) + size - 4)) return false;
    return stream->write_u32(size);
}

// The first part keeps this block's type and the rest becomes a listed free block. The rest must
// be at least framing_size bytes.
nofs_block nofs_block::split(uint32_t first_size, nofs_master_tablehead& index) {
    if (first_size < nofs::framing_size || uint64_t{first_size} + nofs::framing_size > size)
        return {};
    nofs_block first(position, first_size, type, stream);
    nofs_block rest(position + first_size, size - first_size, nofs::type_free, stream);
    // The rest's framing first: until the first part's size field changes, the
    // block still reads whole.
    if (!rest.nofs_block::write() || !first.nofs_block::write()) return {};
    index.add_position(0, rest.position, true);
    return first;
}

// ---------------------------------------------------------------------------

bool nofs_namedblock::read_header(nofs::stream& s) {
    uint16_t n = 0;
    // A zero name length is rejected, because write_named never stores an empty name.
    if (!s.read_u16(n) || n == 0) return false;
    // Name, data length field and framing must all fit inside the block.
    if (static_cast<uint64_t>(n) + 16 > size) return false;
    std::string bytes(n, '\0');
    if (s.read(bytes.data(), n) != n) return false;
    uint32_t d = 0;
    if (!s.read_u32(d)) return false;
    // The sum is checked in 64 bits, so a huge data length cannot wrap it.
    if (static_cast<uint64_t>(n) + d + 16 > size) return false;
    name = std::move(bytes);
    data_length = d;
    return true;
}

std::unique_ptr<nofs::memstream> nofs_namedblock::open_payload() {
    // Data starts after the size, type, name length, name and data length: 12 bytes plus the name.
    return read_range(position + 12 + static_cast<int64_t>(name.size()), data_length);
}

nofs_block nofs_namedblock::release(nofs_master_tablehead& index) {
    // Dropping the key position first keeps find from returning this block even when freeing its
    // space fails.
    index.remove_position(nofs::name_key(name), position);
    return nofs_block::release(index);
}

// ---------------------------------------------------------------------------

bool nofs_master_nodetable::read_entries(nofs::stream& s) {
    // Every 12-byte slot up to capacity is read, including empty ones as key 0 and position 0,
    // which the head's loader skips.
    const uint32_t count = capacity();
    entries.clear();
    entries.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t key = 0;
        uint64_t pos = 0;
        if (!s.read_u32(key) || !s.read_u64(pos)) return false;
        entries.emplace_back(key, static_cast<int64_t>(pos));
    }
    // The next link sits in the 8 bytes before the trailing size.
    if (!s.seek(static_cast<uint64_t>(position) + size - 12)) return false;
    uint64_t n = 0;
    if (!s.read_u64(n)) return false;
    next = static_cast<int64_t>(n);
    return true;
}

// Rewrites the whole table: framing, entries, zeros over unused slots up to the link, then the
// next link. More entries than capacity are refused.
bool nofs_master_nodetable::write() {
    if (entries.size() > capacity()) return false;
    if (!stream || position <= 0) return false;
    const auto p = static_cast<uint64_t>(position);
    if (!stream->seek(p) || !stream->write_u32(size) || !stream->write_u16(type)) return false;
    if (!stream->seek(p + size - 4) || !stream->write_u32(size)) return false;
    if (!stream->seek(p + 6)) return false;
    for (const auto& [key, pos] : entries)
        if (!stream->write_u32(key) || !stream->write_u64(static_cast<uint64_t>(pos))) return false;
    const uint64_t fill_end = p + size - 12;
    const uint64_t at = stream->tell();
    if (at < fill_end) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(fill_end - at), 0);
        if (stream->write(zeros.data(), static_cast<uint32_t>(zeros.size())) != zeros.size())
            return false;
    }
    return stream->write_u64(static_cast<uint64_t>(next));
}

// Master tables are never returned to free space here; the null block tells callers nothing was
// freed.
nofs_block nofs_master_nodetable::release(nofs_master_tablehead&) {
    return {};
}

namespace {

bool frames_inside(nofs::stream& s, uint64_t position, uint32_t size) {
    if (size < nofs::framing_size) return false;
    const uint64_t total = s.size();
    return position <= total && size <= total - position;
}

// One block; a master table read inside a chain walk does not walk the chain
// again itself (the walk that found it goes on from its next position).
std::unique_ptr<nofs_block> load_one(nofs::stream& s, bool chain_member) {
    // The size is checked against framing_size and the stream's length before any block type reads
    // its body.
    const uint64_t p = s.tell();
    uint32_t size = 0;
    uint16_t type = 0;
    if (!s.read_u32(size) || !s.read_u16(type)) return nullptr;
    if (!frames_inside(s, p, size)) return nullptr;
    const auto pos = static_cast<int64_t>(p);
    switch (type) {
        case nofs::type_free:
            return std::make_unique<nofs_block>(pos, size, type, &s);
        case nofs::type_frame:
            return std::make_unique<nofs_frame>(pos, size, type, &s);
        case nofs::type_named: {
            auto b = std::make_unique<nofs_namedblock>(pos, size, type, &s);
            if (!b->read_header(s)) return nullptr;
            return b;
        }
        case nofs::type_frame_nodetable: {
            if (size < 18) return nullptr;
            auto t = std::make_unique<nofs_frame_nodetable>(pos, size, type, &s);
            if (!t->read_slots(s)) return nullptr;
            return t;
        }
        case nofs::type_frame_tablehead: {
            auto head = std::make_unique<nofs_frame_tablehead>(pos, size, type, &s);
            if (!head->read_header(s) || head->data_length < 8) return nullptr;
            // The head's data are parsed from a copy bounded by the block.
            auto data = head->nofs_namedblock::open_payload();
            if (!data || !head->read_payload(*data)) return nullptr;
            std::set<int64_t> visited;
            bool ended = false;
            // Frame positions are gathered along the chain up to the first zero slot. Later tables
            // are still loaded and must be valid, but they add nothing. A cycle, a bad link or a
            // block that is not a frame node table fails the whole head.
            for (int64_t next = head->first_table; next != 0;) {
                if (!visited.insert(next).second) return nullptr;
                if (next < 0 || !s.seek(static_cast<uint64_t>(next))) return nullptr;
                auto block = load_one(s, true);
                auto* table = dynamic_cast<nofs_frame_nodetable*>(block.get());
                if (!table) return nullptr;
                for (int64_t p : table->positions) {
                    if (ended || p == 0) {
                        ended = true;
                        break;
                    }
                    head->frame_positions.push_back(p);
                }
                next = table->next_table;
            }
            return head;
        }
        case nofs::type_master_nodetable:
        case nofs::type_master_tablehead: {
            // 18 bytes is the minimum for a master table: 6 bytes of size and type, the 8-byte
            // next link and the 4-byte trailing size.
            if (size < 18) return nullptr;
            if (type == nofs::type_master_nodetable || chain_member) {
                auto t = std::make_unique<nofs_master_nodetable>(pos, size, type, &s);
                if (!t->read_entries(s)) return nullptr;
                return t;
            }
            auto head = std::make_unique<nofs_master_tablehead>(pos, size, type, &s);
            if (!head->read_entries(s)) return nullptr;
            // listed drops repeated key and position pairs across all tables, and slots with
            // position 0 are empty, so index holds each pair once.
            std::set<std::pair<uint32_t, int64_t>> listed;
            auto take = [&](const std::vector<std::pair<uint32_t, int64_t>>& slots) {
                for (const auto& slot : slots)
                    if (slot.second != 0 && listed.insert(slot).second)
                        head->index[slot.first].push_back(slot.second);
            };
            take(head->entries);
            std::set<int64_t> visited{pos};
            int64_t next = head->next;
            while (next != 0) {
                // A damaged file may link the chain back on itself.
                if (!visited.insert(next).second) return nullptr;
                if (next < 0 || !s.seek(static_cast<uint64_t>(next))) return nullptr;
                auto table = load_one(s, true);
                auto* t = dynamic_cast<nofs_master_nodetable*>(table.get());
                if (!t) return nullptr;
                take(t->entries);
                next = t->next;
            }
            return head;
        }
        default:
            return nullptr;
    }
}

} // namespace

std::unique_ptr<nofs_master_nodetable> nofs_master_nodetable::next_node_table() {
    if (next <= 0 || !stream || !stream->seek(static_cast<uint64_t>(next))) return nullptr;
    auto block = load_one(*stream, true);
    if (!dynamic_cast<nofs_master_nodetable*>(block.get())) return nullptr;
    return std::unique_ptr<nofs_master_nodetable>(
        static_cast<nofs_master_nodetable*>(block.release()));
}

// ---------------------------------------------------------------------------

void nofs_master_tablehead::add_position(uint32_t key, int64_t pos, bool mark) {
    auto& list = index[key];
    // A position already under the key is not added twice. With mark false, the index changes
    // without being marked for commit.
    if (std::find(list.begin(), list.end(), pos) == list.end()) list.push_back(pos);
    if (mark) modified = true;
}

// modified is set only when a position was actually removed.
void nofs_master_tablehead::remove_position(uint32_t key, int64_t pos) {
    auto it = index.find(key);
    if (it == index.end()) return;
    auto& list = it->second;
    auto at = std::find(list.begin(), list.end(), pos);
    if (at == list.end()) return;
    list.erase(at);
    modified = true;
}

void nofs_master_tablehead::remove_free_position(int64_t pos) {
    // This also leaves key 0 present in index, even as an empty list.
    index.try_emplace(0);
    remove_position(0, pos);
}

// Free-list positions are counted too, because they are stored in the master tables alongside name
// keys.
size_t nofs_master_tablehead::position_count() const {
    size_t n = 0;
    for (const auto& [key, list] : index) n += list.size();
    return n;
}

// A missing key gives a shared empty list rather than creating an entry.
const std::vector<int64_t>& nofs_master_tablehead::positions(uint32_t key) const {
    static const std::vector<int64_t> none;
    auto it = index.find(key);
    return it == index.end() ? none : it->second;
}

namespace nofs {

// Loads the block at the stream's current position. A master table head found here walks its whole
// chain and fills its index.
std::unique_ptr<nofs_block> load_block(stream& s) {
    return load_one(s, false);
}

} // namespace nofs
