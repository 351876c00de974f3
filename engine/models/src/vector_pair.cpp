/*
 * Element-wise arithmetic on a pair of float vectors plus a scalar; each operation works on a copy
 * and leaves the operands unchanged.
 */
#include "models/vector_pair.h"

namespace tovek {

vector_pair vector_pair::scaled(float factor) const {
    vector_pair out = *this;
    for (float& v : out.first) v = v * factor;
    for (float& v : out.second) v = v * factor;
    out.scalar = out.scalar * factor;
    return out;
}

namespace {

// Only the common length is summed. With into of size 3 and other of size 5, other's last two
// entries are ignored and into keeps its size.
void add_into(std::vector<float>& into, const std::vector<float>& other) {
    const std::size_t n = into.size() < other.size() ? into.size() : other.size();
    for (std::size_t i = 0; i < n; ++i) into[i] = into[i] + other[i];
}

} // namespace

vector_pair vector_pair::add(const vector_pair& other) const {
    vector_pair out = *this;
    add_into(out.first, other.first);
    add_into(out.second, other.second);
    out.scalar = out.scalar + other.scalar;
    return out;
}

} // namespace tovek
