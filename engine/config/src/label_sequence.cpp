/*
 * Labels kept as three parallel vectors of names, flags and ends. A label's start is the end of
 * the label before it, and the first label starts at 0. append and clear change all three vectors
 * together, so they stay the same length.
 */
#include "config/label_sequence.h"

#include <utility>

namespace tovek {

label_sequence label_sequence::make_uniform(std::int32_t n, double total) {
    label_sequence labels;
    if (n <= 0) return labels;
    // A total of 0 gives each label one unit. For example, n = 4 gives ends 1, 2, 3, 4, while n =
    // 4 with total 2 gives 0.5, 1, 1.5, 2.
    if (total == 0.0) total = n;
    labels.names.reserve(static_cast<std::size_t>(n));
    labels.ends.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        labels.append(std::to_string(i), true, (static_cast<double>(i) + 1.0) * total / n);
    return labels;
}

label_item label_sequence::get_item(std::int32_t index) const {
    label_item item;
    if (names.empty()) return item;
    const auto last = static_cast<std::int64_t>(names.size()) - 1;
    const std::int64_t wanted = index;
    // Out-of-range indices are clamped, so -5 gives the first label and anything past the end
    // gives the last. An empty sequence gives a default item.
    const auto i = static_cast<std::size_t>(wanted < 0 ? 0 : (wanted > last ? last : wanted));
    item.name = names[i];
    item.flag = flags[i];
    item.start = i == 0 ? 0.0 : ends[i - 1];
    item.end = ends[i];
    return item;
}

void label_sequence::append(std::string name, bool flag, double end) {
    names.push_back(std::move(name));
    flags.push_back(flag);
    ends.push_back(end);
}

void label_sequence::clear() {
    names.clear();
    flags.clear();
    ends.clear();
}

} // namespace tovek
