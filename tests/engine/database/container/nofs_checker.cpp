/*
 * check_container walks the used area of an open archive block by block from offset 16. It
 * reports, one line each, blocks that overrun the used area, trailers that differ from the size,
 * two adjacent free blocks, unknown types and a master table head away from offset 16. It then
 * loads each frame table head found in the walk and follows its chain of node tables, checking
 * that every frame part is reached exactly once and only through a frame table. Last, it compares
 * the (key, position) pairs seen in the walk with the archive's index in both directions.
 */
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
    // With the used area past the stream's end there is nothing sound to walk, so the check stops
    // here.
    if (end > file.size()) {
        problems << "end of used area " << end << " past the stream (" << file.size() << ")\n";
        return problems.str();
    }
    std::set<std::pair<uint32_t, int64_t>> walked; // what the index ought to list
    std::set<int64_t> frame_parts;                 // frame blocks and node tables seen
    std::vector<int64_t> heads;
    // Blocks start right after the 16-byte file header and lie end to end, so each block's size
    // gives the next position.
    uint64_t p = 16;
    bool previous_free = false;
    while (p < end) {
        // Ten bytes is the smallest block: a four-byte size, a two-byte type and a four-byte
        // trailer. After a cut or a bad size, the walk cannot find the next block and stops.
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
                // Free blocks are expected in the index under key 0, next to the named blocks
                // under their name keys.
                walked.emplace(0, pos);
                break;
            case 1:
            case 256: {
                // The name length is the two bytes at offset 6 and the name follows from offset 8.
                // Type 256 blocks are also kept as frame table heads for the second pass.
                const uint16_t n = static_cast<uint16_t>(file[p + 6] | (file[p + 7] << 8));
                const std::string name(file.begin() + static_cast<long>(p) + 8,
                                       file.begin() + static_cast<long>(p) + 8 + n);
                walked.emplace(nofs::name_key(name), pos);
                if (type == 256) heads.push_back(pos);
                break;
            }
            case 16:
            case 512:
                frame_parts.insert(pos);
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
    // Every frame block and node table belongs to exactly one frame table.
    nofs::memstream copy(file.data(), file.size(), 0);
    std::set<int64_t> reached;
    for (int64_t h : heads) {
        copy.seek(static_cast<uint64_t>(h));
        auto block = nofs::load_block(copy);
        auto* head = dynamic_cast<nofs_frame_tablehead*>(block.get());
        if (!head) {
            problems << "frame table head at " << h << " does not load\n";
            continue;
        }
        for (auto t = head->first_node_table(); t; t = t->next_node_table()) {
            // A node table reached twice means a loop or two heads sharing a table; breaking off
            // keeps a looping chain from running forever.
            if (!reached.insert(t->position).second) {
                problems << "node table at " << t->position << " reached twice\n";
                break;
            }
            for (int64_t q : t->positions) {
                // A position of 0 ends a node table's list of frames.
                if (q == 0) break;
                if (!reached.insert(q).second) problems << "frame at " << q << " reached twice\n";
            }
        }
    }
    for (int64_t q : frame_parts)
        if (!reached.count(q)) problems << "block at " << q << " belongs to no frame table\n";
    for (int64_t q : reached)
        if (!frame_parts.count(q)) problems << "frame table refers to " << q << ", no frame part\n";

    std::set<std::pair<uint32_t, int64_t>> listed;
    // Only types 0, 1 and 256 enter walked, so an index entry for a frame part or a master table
    // is reported as listing no such block.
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
