// Table text read into a joint-sequence table, then written out, read back
// and pruned: whatever the text, nothing may crash, and a table that was read
// whole comes back with the same keys.
#include "clf/jsm_training.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    clf::jsm_table table(1e-12);
    if (!clf::load_text(table, text)) return 0;
    std::string again;
    for (const auto& row : clf::to_rows(table)) {
        if (row.size() != 2) std::abort();
        again += row[0] + "\t" + row[1] + "\n";
    }
    clf::jsm_table copy(1e-12);
    // Keys holding a tab or a line break cannot survive the text form.
    bool plain = true;
    for (const auto& [outer, group] : table.entries) {
        plain = plain && outer.find_first_of("\t\r\n") == std::string::npos;
        for (const auto& [inner, value] : group)
            plain = plain && inner.find_first_of("\t\r\n") == std::string::npos;
    }
    if (clf::load_text(copy, again) != true && plain) std::abort();
    if (plain) {
        if (copy.entries.size() != table.entries.size()) std::abort();
        for (const auto& [outer, group] : table.entries)
            if (copy.entries.at(outer).size() != group.size()) std::abort();
    }
    clf::prune(table, 0.5);
    return 0;
}
