/*
 * Stores a series as runs: each stored frame stands for a length of positions kept in durations,
 * and starts maps the cumulative start of each run to its frame index, with a final end-marker key
 * whose index is -1. get_frame, size and slice all search starts, so append_run, which every load
 * and append goes through, keeps frames, durations and starts in step. flatten and load_flat share
 * one float layout: the run count, then for each run its value count, its duration and its values;
 * one run of values a, b lasting 3 flattens to 1, 2, 3, a, b.
 */
#include "series/condensed_block.h"

#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tovek::acoustic {

std::unique_ptr<timeseries> condensed_block::clone() const {
    auto out = std::make_unique<condensed_block>();
    out->hop = hop;
    out->frames = clone_entries();
    out->durations = durations;
    out->starts = starts;
    return out;
}

std::vector<float> condensed_block::flatten() const {
    std::vector<float> out;
    out.push_back(static_cast<float>(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto* f = static_cast<const frame*>(frames[i].get());
        out.push_back(static_cast<float>(f->values.size()));
        out.push_back(static_cast<float>(durations[i]));
        out.insert(out.end(), f->values.begin(), f->values.end());
    }
    return out;
}

int32_t condensed_block::size() const {
    // The end marker's key is the total length of all runs; with runs of 2 and 3 it is 5,
    // truncated to an int and capped at the int32 maximum.
    const double total = std::prev(starts.end())->first;
    return dsp_trunc_i32(std::min(total, 2147483647.0));
}

frame* condensed_block::get_frame(int32_t index) const {
    if (frames.empty()) return nullptr;
    // upper_bound finds the first key after index, so the entry before it is the run holding
    // index: with starts {0:0, 2:1, 5:-1}, index 3 finds key 5 and then run 1. Indexes before the
    // first run clamp to the front frame, and those at or past the end to the back one.
    const auto it = starts.upper_bound(static_cast<double>(index));
    if (it == starts.begin()) return static_cast<frame*>(frames.front().get());
    if (it == starts.end()) return static_cast<frame*>(frames.back().get());
    return static_cast<frame*>(frames[static_cast<size_t>(std::prev(it)->second)].get());
}

std::unique_ptr<timeseries> condensed_block::slice(int32_t first, int32_t last) const {
    auto out = std::make_unique<condensed_block>();
    out->hop = hop;
    if (frames.empty()) return out;
    // The walk begins at the run holding first, clamped into the stored runs, and appends each run
    // cut to its part of [first, last). With starts {0:0, 2:1, 5:-1}, slice(1, 4) gives run 0 for
    // length 1 and run 1 for length 2. The last run always runs to last, so a slice reaching past
    // the end lengthens it.
    auto cur = starts.upper_bound(static_cast<double>(first));
    if (cur == starts.end()) cur = std::prev(starts.end());
    if (cur != starts.begin()) cur = std::prev(cur);
    double pos = first;
    for (;;) {
        const auto next = std::next(cur);
        const bool at_end = next->second < 0;
        const double length =
            at_end ? last - pos : std::min(next->first, static_cast<double>(last)) - pos;
        const auto* f = static_cast<const frame*>(frames[static_cast<size_t>(cur->second)].get());
        // A run of no length (last <= first) is refused by append_run.
        out->append_run(std::make_unique<frame>(*f), length);
        pos = next->first;
        if (at_end || last <= next->first) break;
        cur = next;
    }
    return out;
}

void condensed_block::append(const timeseries& other) {
    const auto* src = dynamic_cast<const condensed_block*>(&other);
    if (src == nullptr) throw timeseries::not_applicable_error();
    // Copies first, so that a block can be appended to itself.
    auto copies = src->clone_entries();
    const std::vector<double> lengths = src->durations;
    for (size_t i = 0; i < copies.size(); ++i)
        append_run(owned_as<frame>(std::move(copies[i])), lengths[i]);
}

void condensed_block::drop_front(int32_t) {
    throw timeseries::not_applicable_error();
}

void condensed_block::drop_back(int32_t) {
    throw timeseries::not_applicable_error();
}

frame* condensed_block::get_stored_frame(int32_t index) const {
    if (frames.empty()) return nullptr;
    // Indexes count stored runs, not positions, and are clamped: with three runs, 7 gives run 2
    // and -1 gives run 0.
    const int32_t k = std::max(std::min(index, stored_count() - 1), 0);
    return static_cast<frame*>(frames[static_cast<size_t>(k)].get());
}

double condensed_block::get_stored_duration(int32_t index) const {
    if (frames.empty()) return 0.0;
    const int32_t k = std::max(std::min(index, stored_count() - 1), 0);
    return durations[static_cast<size_t>(k)];
}

std::unique_ptr<block> condensed_block::resample(std::vector<float>) const {
    throw timeseries::not_applicable_error();
}

bool condensed_block::append_run(std::unique_ptr<frame> f, double duration) {
    if (f == nullptr || !(std::isfinite(duration) && duration > 0.0)) return false;
    const double end = std::prev(starts.end())->first;
    // A run too short to move the end marker off its own key would break
    // the map's order; refuse it as well.
    if (!(end + duration > end)) return false;
    // The end marker is replaced by the new run's start at the old end, and a new marker goes at
    // end + duration; frames and durations grow by one, so the index stored in starts is the run's
    // position in both.
    starts.erase(std::prev(starts.end()));
    starts.emplace(end, static_cast<int32_t>(frames.size()));
    frames.push_back(std::move(f));
    durations.push_back(duration);
    starts.emplace(end + duration, -1);
    return true;
}

namespace {

// A float that holds a whole number of the 32-bit range.
bool whole(float v, int32_t& out) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return false;
    out = dsp_trunc_i32(v);
    return true;
}

} // namespace

bool condensed_block::load_flat(std::vector<float> flat) {
    if (flat.empty()) return false;
    if (!std::isfinite(flat[0])) return false;
    // Every record takes at least two floats, so a huge count ends with the data.
    const double head = std::trunc(static_cast<double>(flat[0]));
    if (head <= 0.0) return true;
    const auto count = static_cast<int64_t>(std::min(head, 1e18));
    size_t at = 1;
    for (int64_t r = 0; r < count; ++r) {
        // at never passes flat.size(), so these subtractions cannot wrap; a record cut short ends
        // the load with false.
        if (flat.size() - at < 2) return false;
        int32_t n = 0;
        if (!whole(flat[at], n) || n < 0) return false;
        const float d = flat[at + 1];
        if (!(std::isfinite(d) && d >= 1.0f && d == std::trunc(d))) return false;
        at += 2;
        if (flat.size() - at < static_cast<size_t>(n)) return false;
        const auto from = flat.begin() + static_cast<ptrdiff_t>(at);
        auto f = std::make_unique<frame>(std::vector<float>(from, from + n));
        if (!append_run(std::move(f), static_cast<double>(d))) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

} // namespace tovek::acoustic
