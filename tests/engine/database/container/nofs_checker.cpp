#include "nofs_checker.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "nofs_test_support.h"

namespace nofs_test {

std::string check_container(nofs::archive& a) {
    std::ostringstream problems;
    const nofs::archive_tables* t = a.tables();
    if (!t) return "archive has no tables\n";
    const bytes file = stream_bytes(*a.get_stream());
    const uint64_t end = t->end_of_used_area;
    if (end > file.size()) {
        problems << "end of used area " << end << " past the stream (" << file.size() << ")\n";
        return problems.str();
    }
    std::set<std::pair<uint32_t, int64_t>> walked; // what the index ought to list
    uint64_t p = 16;
    bool previous_free = false;
    while (p < end) {
        if (p + 10 > end) {
            problems << "block at " << p << " cut by the end of the used area\n";
            break;
        }
        const uint32_t size = get_u32(file, p);
        const uint16_t type = static_cast<uint16_t>(file[p + 4] | (file[p + 5] << 8));
        if (size < 10 || p + size > end) {
            problems << "block at " << p << " has size " << size << "\n";
            break;
        }
        if (get_u32(file, p + size - 4) != size)
            problems << "block at " << p << " trailer differs from its size\n";
        const auto pos = static_cast<int64_t>(p);
        switch (type) {
            case 0:
                if (previous_free) problems << "free block at " << p << " follows a free block\n";
                walked.emplace(0, pos);
                break;
            case 1:
            case 256: {
                const uint16_t n = static_cast<uint16_t>(file[p + 6] | (file[p + 7] << 8));
                const std::string name(file.begin() + static_cast<long>(p) + 8,
                                       file.begin() + static_cast<long>(p) + 8 + n);
                walked.emplace(nofs::name_key(name), pos);
                break;
            }
            case 16:
            case 512:
                break;
            case 4096:
                if (p != 16) problems << "master table head at " << p << "\n";
                break;
            case 8192:
                break;
            default:
                problems << "block at " << p << " has type " << type << "\n";
        }
        previous_free = type == 0;
        p += size;
    }
    std::set<std::pair<uint32_t, int64_t>> listed;
    for (const auto& [key, list] : t->head.index)
        for (int64_t q : list)
            if (!listed.emplace(key, q).second)
                problems << "(" << key << ", " << q << ") listed twice\n";
    for (const auto& e : walked)
        if (!listed.count(e))
            problems << "block at " << e.second << " (key " << e.first << ") is not listed\n";
    for (const auto& e : listed)
        if (!walked.count(e))
            problems << "index lists (" << e.first << ", " << e.second << ") for no such block\n";
    return problems.str();
}

} // namespace nofs_test
