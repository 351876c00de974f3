// Reads arbitrary bytes as an exchange-tree file. A tree that reads has each
// place of a cell and each struct converted as a frame and as a conf, and is
// written and read again: the second reading writes the same bytes.
#include "database/vocstruct_xchg.h"
#include "database/xchg_node.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

std::vector<uint8_t> bytes_of(const tovek::xchg_node& n) {
    file_ptr f(std::tmpfile());
    if (!f || !n.write(f.get(), "root")) return {};
    std::vector<uint8_t> out(static_cast<size_t>(std::ftell(f.get())));
    std::rewind(f.get());
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f.get()) != out.size()) std::abort();
    return out;
}

void convert_all(const tovek::xchg_node& n, int depth) {
    if (depth > 8) return;
    if (n.type == 1) {
        kvox_container_free(tovek::vocstruct::frame_from_xchg(&n));
        kvox_container_free(tovek::vocstruct::conf_from_xchg(&n));
    }
    for (const auto& c : n.children)
        if (c) convert_all(*c, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    file_ptr f(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
    if (!f) return 0;
    std::unique_ptr<tovek::xchg_node> tree;
    try {
        tree = tovek::xchg_node::read(f.get());
    } catch (const tovek::xchg_node::unsupported_object_error&) {
        return 0;
    }
    if (!tree) return 0;
    convert_all(*tree, 0);
    const std::vector<uint8_t> once = bytes_of(*tree);
    if (once.empty()) return 0; // names that do not read back (none survive reading)
    file_ptr g(fmemopen(const_cast<uint8_t*>(once.data()), once.size(), "rb"));
    auto again = tovek::xchg_node::read(g.get());
    if (!again || bytes_of(*again) != once) std::abort();
    return 0;
}
