// Opens arbitrary bytes as a voice container and reads from it: nothing may
// crash, hang or read outside a buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "container/nofs_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<nofs::memstream> s;
    if (size == 0)
        s = std::make_unique<nofs::memstream>(1024);
    else
        s = std::make_unique<nofs::memstream>(data, size, 0);
    nofs::archive a(std::move(s), false);
    // The names the seed containers store.
    for (const char* name : {"a", ".name", "f0model", "empty", "big", "free-neighbour", "chained"})
        a.read(name);

    // Copy whatever reads back into a fresh container, reopen it and compare.
    auto target = std::make_unique<nofs::archive>(std::make_unique<nofs::memstream>(1 << 20), true);
    std::vector<std::pair<std::string, std::string>> copied;
    std::vector<std::pair<std::string, int32_t>> tables;
    for (const std::string& name : a.list_entries()) {
        nofs::frame::layout layout;
        int32_t count = -1;
        std::string raw;
        const bool is_table = a.describe_frames(name, &layout, &count, &raw);
        const int32_t n = a.frame_count(name);
        const auto frames = a.read_frames(name, 0, -1);
        if (is_table != (n >= 0) || (is_table && n != count)) __builtin_trap();
        if (!frames.empty() && static_cast<int32_t>(frames.size()) != n) __builtin_trap();
        if (is_table) {
            // A table whose frames all decode copies whole.
            const bool readable = static_cast<int32_t>(frames.size()) == n;
            if (nofs::copy_entry(a, *target, name) != readable) __builtin_trap();
            if (readable) tables.emplace_back(name, n);
            continue;
        }
        std::string value = a.read(name);
        if (!target->write_entry(name, value)) __builtin_trap();
        copied.emplace_back(name, std::move(value));
    }
    if (!target->commit()) __builtin_trap();
    const std::string bytes = target->get_stream()->read_all();
    target.reset();
    nofs::archive back(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0), false);
    for (const auto& [name, value] : copied)
        if (back.read(name) != value) __builtin_trap();
    for (const auto& [name, n] : tables)
        if (back.frame_count(name) != n ||
            static_cast<int32_t>(back.read_frames(name, 0, -1).size()) != n)
            __builtin_trap();
    return 0;
}
