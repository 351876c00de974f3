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
    for (const std::string& name : a.list_entries()) {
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
    return 0;
}
