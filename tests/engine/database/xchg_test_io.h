// Byte-level helpers for the exchange-tree tests: trees to bytes and back
// through anonymous temporary files.
#pragma once

#include "database/xchg_node.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace xchg_test {

using bytes = std::vector<uint8_t>;

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

inline file_ptr file_of(const bytes& b) {
    file_ptr f(std::tmpfile());
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f.get());
    std::rewind(f.get());
    return f;
}

inline std::unique_ptr<tovek::xchg_node> read_bytes(const bytes& b) {
    file_ptr f = file_of(b);
    return tovek::xchg_node::read(f.get());
}

// The bytes written, or an empty vector when write refused.
inline bytes write_bytes(const tovek::xchg_node& n, const std::string& name = "r") {
    file_ptr f(std::tmpfile());
    if (!n.write(f.get(), name)) return {};
    bytes out(static_cast<size_t>(std::ftell(f.get())));
    std::rewind(f.get());
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f.get()) != out.size()) return {};
    return out;
}

inline void u32(bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void name(bytes& b, const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

} // namespace xchg_test
