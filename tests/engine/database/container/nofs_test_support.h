// Byte-level container builder for the tests, independent of the library's
// writers, plus scratch folders and key collisions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "container/nofs_block.h"
#include "container/nofs_stream.h"
#include "scratch_dir.h"

namespace nofs_test {

using bytes = std::vector<uint8_t>;

inline void put_u16(bytes& b, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_u32(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_u64(bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get_u32(const bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}
inline uint64_t get_u64(const bytes& b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
    return v;
}

// Builds a container byte by byte: header, a 4096-byte master table head at
// 16, then whatever blocks are appended. `finish` writes the head's slots and
// the end of the used area.
class builder {
public:
    using slot = std::pair<uint32_t, uint64_t>;

    explicit builder(uint32_t magic = 0xF580, uint32_t version = 10) : data_(4112, 0) {
        put_u32(data_, 0, magic);
        put_u32(data_, 4, version);
        frame(16, 4096, 4096);
    }

    // A block of `type` with the payload bytes; returns its position.
    uint64_t add_block(uint16_t type, const bytes& payload) {
        const uint64_t at = data_.size();
        const auto size = static_cast<uint32_t>(payload.size() + 10);
        data_.resize(data_.size() + size, 0);
        frame(at, size, type);
        std::copy(payload.begin(), payload.end(), data_.begin() + static_cast<long>(at) + 6);
        return at;
    }

    // A named entry listed in the head under its key (unless `list` is false).
    uint64_t add_named(const std::string& name, const std::string& value, size_t slack = 0,
                       bool list = true) {
        bytes payload(2 + name.size() + 4 + value.size() + slack, 0);
        put_u16(payload, 0, static_cast<uint16_t>(name.size()));
        std::copy(name.begin(), name.end(), payload.begin() + 2);
        put_u32(payload, 2 + name.size(), static_cast<uint32_t>(value.size()));
        std::copy(value.begin(), value.end(), payload.begin() + 6 + static_cast<long>(name.size()));
        const uint64_t at = add_block(1, payload);
        if (list) head_slots.emplace_back(nofs::name_key(name), at);
        return at;
    }

    // A free block of `size` bytes listed under key 0.
    uint64_t add_free(uint32_t size, bool list = true) {
        const uint64_t at = add_block(0, bytes(size - 10, 0));
        if (list) head_slots.emplace_back(0, at);
        return at;
    }

    // A master node table of `size` bytes with the given slots and next position.
    uint64_t add_master_table(const std::vector<slot>& slots, uint64_t next, uint32_t size = 4096,
                              uint16_t type = 8192) {
        const uint64_t at = add_block(type, bytes(size - 10, 0));
        write_slots(at, size, slots, next);
        return at;
    }

    bytes finish() {
        bytes out = data_;
        write_slots_into(out, 16, 4096, head_slots, head_next);
        put_u64(out, 8, end_ ? end_ : out.size());
        return out;
    }

    std::vector<slot> head_slots;
    uint64_t head_next = 0;
    uint64_t end_ = 0;
    bytes& raw() { return data_; }

private:
    void frame(uint64_t at, uint32_t size, uint16_t type) {
        put_u32(data_, at, size);
        put_u16(data_, at + 4, type);
        put_u32(data_, at + size - 4, size);
    }
    void write_slots(uint64_t at, uint32_t size, const std::vector<slot>& slots, uint64_t next) {
        write_slots_into(data_, at, size, slots, next);
    }
    static void write_slots_into(bytes& b, uint64_t at, uint32_t size,
                                 const std::vector<slot>& slots, uint64_t next) {
        for (size_t k = 0; k < slots.size(); ++k) {
            put_u32(b, at + 6 + 12 * k, slots[k].first);
            put_u64(b, at + 10 + 12 * k, slots[k].second);
        }
        put_u64(b, at + size - 12, next);
    }

    bytes data_;
};

inline std::unique_ptr<nofs::memstream> to_stream(const bytes& b, uint32_t chunk = 1 << 20) {
    if (b.empty()) return std::make_unique<nofs::memstream>(chunk);
    return std::make_unique<nofs::memstream>(b.data(), b.size(), chunk);
}

inline bytes stream_bytes(nofs::stream& s) {
    const std::string all = s.read_all();
    return bytes(all.begin(), all.end());
}

// Two different names with one key, found by a birthday search.
inline std::pair<std::string, std::string> colliding_names() {
    std::unordered_map<uint32_t, std::string> seen;
    uint32_t state = 1;
    for (uint32_t i = 0;; ++i) {
        state = state * 1103515245u + 12345u;
        uint32_t v = state ^ (i * 2654435761u);
        std::string name(6, 'a');
        for (char& c : name) {
            c = static_cast<char>('a' + v % 26);
            v /= 26;
        }
        auto [it, fresh] = seen.emplace(nofs::name_key(name), name);
        if (!fresh && it->second != name) return {it->second, name};
    }
}

// A scratch folder made atomically with a unique name, removed at the end.
using scratch_dir = test_support::scratch_dir;

} // namespace nofs_test
