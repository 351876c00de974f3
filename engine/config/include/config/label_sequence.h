// One tier of consecutive time labels: label i runs from the end of label
// i - 1 (0 for the first) to ends[i].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

struct label_item {
    std::string name;
    bool flag = false;
    double start = 0.0;
    double end = 0.0;
};

struct label_sequence {
    // Always of equal length.
    std::vector<std::string> names;
    std::vector<bool> flags;
    std::vector<double> ends;

    // n labels "0", "1", ... of total / n each, all flagged; a total of 0
    // stands for n. A negative n gives an empty sequence.
    static label_sequence make_uniform(std::int32_t n, double total);

    std::size_t size() const { return names.size(); }
    bool empty() const { return names.empty(); }

    // The index is clamped into the labels; an empty sequence gives an empty
    // name, false, 0 and 0.
    label_item get_item(std::int32_t index) const;

    void append(std::string name, bool flag, double end);
    void clear();
};

} // namespace tovek
