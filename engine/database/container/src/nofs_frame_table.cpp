/*
 * Reads and writes the layout that a frame table head stores, plus the stored form of table heads
 * and their chain of node tables. A head's payload is the 8-byte position of the first node table,
 * the serialised layout, then a length-prefixed run of raw bytes; build_payload and read_payload
 * follow that order. A node table holds a fixed number of 8-byte slot positions naming frame
 * blocks, followed by the next node table's position, so a table's frames are reached by walking
 * the chain from first_node_table. Releasing a head walks that chain, releasing node tables and
 * their frames before the head.
 */
#include <bit>
#include <set>

#include "container/nofs_block.h"

namespace nofs::frame {

namespace {

uint64_t bytes_left(nofs::stream& s) {
    const uint64_t size = s.size();
    const uint64_t at = s.tell();
    return at < size ? size - at : 0;
}

bool read_f32(nofs::stream& s, float& v) {
    uint32_t bits = 0;
    if (!s.read_u32(bits)) return false;
    v = std::bit_cast<float>(bits);
    return true;
}

// Reads a default field in the form write_layout stores it: byte and vector defaults as a u32
// count then the data, scalars as 4 bytes. Counts are checked against the remaining bytes before
// allocating; an unknown class reads nothing here, and layout_is_valid refuses the layout
// afterwards.
bool read_default(nofs::stream& s, field_spec& spec) {
    switch (spec.field_class()) {
        case class_byte: {
            uint32_t c = 0;
            if (!s.read_u32(c) || c > bytes_left(s)) return false;
            auto f = std::make_unique<byte_field>(c);
            if (c > 0 && s.read(f->data.data(), c) != c) return false;
            spec.default_field = std::move(f);
            return true;
        }
        case class_float: {
            uint32_t c = 0;
            if (!s.read_u32(c) || uint64_t{c} * 4 > bytes_left(s)) return false;
            auto f = std::make_unique<float_field>(c);
            for (uint32_t j = 0; j < c; ++j)
                if (!read_f32(s, f->data[j])) return false;
            spec.default_field = std::move(f);
            return true;
        }
        case class_fscalar: {
            float v = 0.0f;
            if (!read_f32(s, v)) return false;
            spec.default_field = std::make_unique<fscalar_field>(v);
            return true;
        }
        case class_iscalar: {
            uint32_t v = 0;
            if (!s.read_u32(v)) return false;
            spec.default_field = std::make_unique<iscalar_field>(static_cast<int32_t>(v));
            return true;
        }
        default:
            return true;
    }
}

// A default field of the class its descriptor names.
bool default_fits(const field_spec& spec) {
    const field* f = spec.default_field.get();
    switch (spec.field_class()) {
        case class_byte:
            return dynamic_cast<const byte_field*>(f) != nullptr;
        case class_float:
            return dynamic_cast<const float_field*>(f) != nullptr;
        case class_fscalar:
            return dynamic_cast<const fscalar_field*>(f) != nullptr;
        case class_iscalar:
            return dynamic_cast<const iscalar_field*>(f) != nullptr;
        default:
            return false;
    }
}

} // namespace

// Reads a u16 spec count, then per spec the kind and flags bytes, a u32 count if fixed, min and
// max if the range is in the layout, and a default if flagged. Specs are collected locally and
// appended to head.layout only after all of them read and validate, so a failure leaves the head
// unchanged.
bool read_layout(nofs::stream& s, nofs_frame_tablehead& head) {
    uint16_t d = 0;
    if (!s.read_u16(d)) return false;
    layout read;
    // Each spec takes at least two bytes, so the reservation is bounded by half the remaining
    // bytes rather than by the stored count alone.
    read.reserve(std::min<uint64_t>(d, bytes_left(s) / 2));
    for (uint16_t i = 0; i < d; ++i) {
        field_spec spec;
        if (!s.read_u8(spec.kind) || !s.read_u8(spec.flags)) return false;
        if ((spec.kind & kind_fixed_count) && !s.read_u32(spec.count)) return false;
        if (spec.flags & flag_layout_range)
            if (!read_f32(s, spec.min) || !read_f32(s, spec.max)) return false;
        if ((spec.kind & kind_has_default) && !read_default(s, spec)) return false;
        read.push_back(std::move(spec));
    }
    // A layout the codec would read differently from how it writes is refused.
    if (!layout_is_valid(read)) return false;
    for (auto& spec : read) head.layout.push_back(std::move(spec));
    return true;
}

// Serialises a layout in the order read_layout expects. More than 65535 specs cannot be counted in
// the u16 header, an invalid layout is refused, and a default whose runtime type does not match
// the spec's class fails the whole write.
std::unique_ptr<nofs::memstream> write_layout(const layout& l) {
    if (l.size() > 65535 || !layout_is_valid(l)) return nullptr;
    auto s = std::make_unique<nofs::memstream>(1024);
    bool ok = s->write_u16(static_cast<uint16_t>(l.size()));
    for (const auto& spec : l) {
        ok = ok && s->write_u8(spec.kind) && s->write_u8(spec.flags);
        if (spec.kind & kind_fixed_count) ok = ok && s->write_u32(spec.count);
        if (spec.flags & flag_layout_range)
            ok = ok && s->write_u32(std::bit_cast<uint32_t>(spec.min)) &&
                 s->write_u32(std::bit_cast<uint32_t>(spec.max));
        if (spec.kind & kind_has_default) {
            if (!default_fits(spec)) return nullptr;
            const field* f = spec.default_field.get();
            if (auto* b = dynamic_cast<const byte_field*>(f)) {
                ok = ok && s->write_u32(static_cast<uint32_t>(b->data.size()));
                if (!b->data.empty())
                    ok = ok && s->write(b->data.data(), static_cast<uint32_t>(b->data.size())) ==
                                   b->data.size();
            } else if (auto* v = dynamic_cast<const float_field*>(f)) {
                ok = ok && s->write_u32(static_cast<uint32_t>(v->data.size()));
                for (float x : v->data) ok = ok && s->write_u32(std::bit_cast<uint32_t>(x));
            } else if (auto* fs = dynamic_cast<const fscalar_field*>(f)) {
                ok = ok && s->write_u32(std::bit_cast<uint32_t>(fs->value));
            } else if (auto* is = dynamic_cast<const iscalar_field*>(f)) {
                ok = ok && s->write_u32(static_cast<uint32_t>(is->value));
            }
        }
        if (!ok) return nullptr;
    }
    return ok ? std::move(s) : nullptr;
}

} // namespace nofs::frame

// ---------------------------------------------------------------------------

bool nofs_frame_nodetable::read_slots(nofs::stream& s) {
    // Reads capacity() slot positions from the current stream position, then seeks to 12 bytes
    // before the block's end, where write puts the next node table's position.
    const uint32_t count = capacity();
    positions.clear();
    positions.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint64_t p = 0;
        if (!s.read_u64(p)) return false;
        positions.push_back(static_cast<int64_t>(p));
    }
    if (!s.seek(static_cast<uint64_t>(position) + size - 12)) return false;
    uint64_t n = 0;
    if (!s.read_u64(n)) return false;
    next_table = static_cast<int64_t>(n);
    return true;
}

// After the shared header from nofs_block::write, writes the slot area from byte 6 of the block,
// size - 18 bytes with unused slots zeroed, then the next-table position, which lands size - 12
// bytes from the start where read_slots looks. A block of size 50 gives 32 slot bytes, room for 4
// slots.
bool nofs_frame_nodetable::write() {
    if (positions.size() > capacity() || size < 18) return false;
    if (!nofs_block::write()) return false;
    const auto p = static_cast<uint64_t>(position);
    std::vector<uint8_t> body(size - 18, 0);
    for (size_t k = 0; k < positions.size(); ++k)
        for (int i = 0; i < 8; ++i)
            body[8 * k + i] = static_cast<uint8_t>(static_cast<uint64_t>(positions[k]) >> (8 * i));
    if (!stream->seek(p + 6)) return false;
    if (!body.empty() &&
        stream->write(body.data(), static_cast<uint32_t>(body.size())) != body.size())
        return false;
    return stream->write_u64(static_cast<uint64_t>(next_table));
}

// Releases each frame named in the slots, stopping at the first zero slot, then the node table
// block itself. A default-constructed block, with position 0, signals failure and is returned as
// soon as any frame fails to release.
nofs_block nofs_frame_nodetable::release(nofs_master_tablehead& index) {
    for (int64_t p : positions) {
        if (p == 0) break;
        if (p < 0 || !stream || !stream->seek(static_cast<uint64_t>(p))) return {};
        auto block = nofs::load_block(*stream);
        // Only frame blocks belong to a table; a slot naming anything else is
        // damage, and releasing that block would free another entry's space.
        if (!dynamic_cast<nofs_frame*>(block.get())) return {};
        if (block->release(index).position == 0) return {};
    }
    return nofs_block::release(index);
}

// Zero or negative positions end the chain; the loaded block is returned only if it is a node
// table, its ownership moving from the loaded pointer into the returned one.
std::unique_ptr<nofs_frame_nodetable> nofs_frame_nodetable::next_node_table() {
    if (next_table <= 0 || !stream || !stream->seek(static_cast<uint64_t>(next_table)))
        return nullptr;
    auto block = nofs::load_block(*stream);
    if (!dynamic_cast<nofs_frame_nodetable*>(block.get())) return nullptr;
    return std::unique_ptr<nofs_frame_nodetable>(
        static_cast<nofs_frame_nodetable*>(block.release()));
}

// ---------------------------------------------------------------------------

std::string nofs_frame_tablehead::build_payload(const nofs::frame::layout& l,
                                                const std::string& raw, int64_t first) {
    // Builds the payload: the first table position in 8 little-endian bytes, the layout, a 4-byte
    // raw length, then the raw bytes. An empty string means the layout would not serialise or the
    // total would not fit a 32-bit length.
    auto serialised = nofs::frame::write_layout(l);
    if (!serialised) return {};
    const std::string layout_bytes = serialised->read_all();
    // Subtracting before comparing keeps the check itself from overflowing; the 12 covers the
    // position and length fields.
    if (raw.size() > UINT32_MAX - 12 - layout_bytes.size()) return {};
    std::string out;
    out.reserve(8 + layout_bytes.size() + 4 + raw.size());
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(static_cast<uint64_t>(first) >> (8 * i)));
    out += layout_bytes;
    const auto r = static_cast<uint32_t>(raw.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(r >> (8 * i)));
    out += raw;
    return out;
}

// Reads the payload parts in the order build_payload writes them; the layout is appended to this
// head's layout, and the raw length is checked against the remaining bytes before the buffer is
// sized.
bool nofs_frame_tablehead::read_payload(nofs::stream& s) {
    uint64_t first = 0;
    if (!s.read_u64(first)) return false;
    first_table = static_cast<int64_t>(first);
    if (!nofs::frame::read_layout(s, *this)) return false;
    uint32_t r = 0;
    if (!s.read_u32(r)) return false;
    if (r > nofs::frame::bytes_left(s)) return false;
    raw_data.assign(r, '\0');
    if (r > 0 && s.read(raw_data.data(), r) != r) return false;
    return true;
}

// Returns the payload without its leading 8-byte first-table position, that is the layout, raw
// length and raw data; a data_length below 8 leaves nothing to return.
std::unique_ptr<nofs::memstream> nofs_frame_tablehead::open_payload() {
    if (data_length < 8) return nullptr;
    return read_range(position + 20 + static_cast<int64_t>(name.size()), data_length - 8);
}

// Rewrites the head in place, so the rebuilt payload must be exactly data_length bytes. After the
// shared header it stamps the block type at offset 4 and writes the payload from 12 bytes plus the
// name's length into the block.
bool nofs_frame_tablehead::write() {
    const std::string payload = build_payload(layout, raw_data, first_table);
    // In place only: the stored data length and what follows it stay as they are.
    if (payload.empty() || payload.size() != data_length) return false;
    if (!nofs_block::write()) return false;
    const auto p = static_cast<uint64_t>(position);
    if (!stream->seek(p + 4) || !stream->write_u16(nofs::type_frame_tablehead)) return false;
    if (!stream->seek(p + 12 + name.size())) return false;
    return stream->write(payload.data(), static_cast<uint32_t>(payload.size())) == payload.size();
}

// Loads the chain's first node table from first_table, with the same checks as next_node_table.
std::unique_ptr<nofs_frame_nodetable> nofs_frame_tablehead::first_node_table() {
    if (first_table <= 0 || !stream || !stream->seek(static_cast<uint64_t>(first_table)))
        return nullptr;
    auto block = nofs::load_block(*stream);
    if (!dynamic_cast<nofs_frame_nodetable*>(block.get())) return nullptr;
    return std::unique_ptr<nofs_frame_nodetable>(
        static_cast<nofs_frame_nodetable*>(block.release()));
}

// Fetches each successor before releasing the current node table, and stops once a position
// repeats, so a looping chain cannot run forever. A failed node release returns a default block;
// otherwise the named block itself is released last.
nofs_block nofs_frame_tablehead::release(nofs_master_tablehead& index) {
    std::set<int64_t> visited;
    auto cur = first_node_table();
    while (cur && visited.insert(cur->position).second) {
        auto next = cur->next_node_table();
        if (cur->release(index).position == 0) return {};
        cur = std::move(next);
    }
    return nofs_namedblock::release(index);
}
