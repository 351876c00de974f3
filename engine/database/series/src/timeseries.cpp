/*
 * Base behaviour of a series of owned frames: flatten and append refuse by default, drop_front and
 * drop_back erase clamped counts, clone_entries deep-copies while keeping null entries, and bind
 * gives each vocstruct frame a copy of the matching frame of another series of the same size.
 */
#include "series/timeseries.h"

#include "series/vocstruct.h"

#include <algorithm>

namespace tovek {

std::vector<float> timeseries::flatten() const {
    throw not_applicable_error();
}

void timeseries::append(const timeseries&) {
    throw not_applicable_error();
}

void timeseries::drop_front(int32_t n) {
    // The count is clamped to 0..size, so dropping 10 of 4 frames empties the series and a
    // negative count removes nothing.
    const auto count =
        static_cast<ptrdiff_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(frames.size())));
    frames.erase(frames.begin(), frames.begin() + count);
}

void timeseries::drop_back(int32_t n) {
    const auto count =
        static_cast<ptrdiff_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(frames.size())));
    frames.erase(frames.end() - count, frames.end());
}

void timeseries::append_frame(std::unique_ptr<framebase> frame) {
    frames.push_back(std::move(frame));
}

std::vector<std::unique_ptr<timeseries::framebase>> timeseries::clone_entries() const {
    std::vector<std::unique_ptr<framebase>> out;
    out.reserve(frames.size());
    for (const auto& f : frames) out.push_back(f ? f->clone() : nullptr);
    return out;
}

void timeseries::bind(const timeseries& other) {
    if (other.size() != size()) throw vocstruct::block::bind_failure();
    // Every clone is made before any companion changes, so a throw from the
    // other series (an empty view) leaves this one as it was.
    std::vector<std::pair<vocstruct::frame*, std::unique_ptr<framebase>>> pending;
    for (int32_t i = 0; i < size(); ++i) {
        framebase* mine = frames[static_cast<size_t>(i)].get();
        // Null entries get no companion and are left out; any other entry that is not a vocstruct
        // frame aborts the bind before anything changes.
        if (mine == nullptr) continue;
        auto* target = dynamic_cast<vocstruct::frame*>(mine);
        if (target == nullptr) throw not_applicable_error();
        const framebase* theirs = other.get_frame(i);
        pending.emplace_back(target, theirs ? theirs->clone() : nullptr);
    }
    for (auto& [target, companion] : pending) target->bound = std::move(companion);
}

} // namespace tovek
