// A view over one frame range of a stored block: it has the whole block's
// length, owns clones of the frames inside [first, last) and holds nulls
// elsewhere. Indices are those of the whole block; access clamps into the
// range.
#pragma once

#include "series/timeseries.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>

namespace tovek {

template <typename Block, typename Frame> class ranged_interface : public Block {
public:
    // Thrown by frame access on a view whose range is empty or whose first is
    // negative (and so by slice, slice_time and resample on such a view).
    class empty_range : public std::exception {
    public:
        const char* what() const noexcept override {
            return "tovek::ranged_interface::empty_range";
        }
    };

    // A first or last beyond the source is clamped to its size and last is
    // kept at or above first. A negative first is kept: such a view is empty
    // and holds no frames.
    ranged_interface(const Block& source, int32_t first_frame, int32_t last_frame) {
        const int32_t n = std::max<int32_t>(source.size(), 0);
        this->hop = source.hop;
        first = first_frame;
        last = std::clamp(last_frame, std::clamp(first, 0, n), n);
        if (first > n) first = n;
        this->frames.resize(static_cast<size_t>(n));
        if (first < 0) return;
        for (int32_t i = first; i < last; ++i) {
            const Frame* f = source.get_frame(i);
            if (f != nullptr) this->frames[static_cast<size_t>(i)] = f->clone();
        }
    }
    explicit ranged_interface(const Block& source) : ranged_interface(source, 0, source.size()) {}

    ranged_interface(ranged_interface&&) = default;
    ranged_interface& operator=(ranged_interface&&) = default;

    std::unique_ptr<timeseries> clone() const override {
        return std::make_unique<ranged_interface>(*this, first, last);
    }

    Frame* get_frame(int32_t index) const override {
        if (!(last > first && first >= 0)) throw empty_range();
        const int32_t k = std::min(std::max(index, first), last - 1);
        // Frames dropped from the view's ends leave the range reaching past
        // the array: such positions read as empty.
        if (static_cast<size_t>(k) >= this->frames.size()) return nullptr;
        return dynamic_cast<Frame*>(this->frames[static_cast<size_t>(k)].get());
    }

    int32_t first = 0; // first frame of the range
    int32_t last = 0;  // one past the last frame of the range
};

} // namespace tovek
