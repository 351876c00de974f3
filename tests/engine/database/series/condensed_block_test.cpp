/*
 * Checks condensed blocks, which hold runs: a stored frame plus a duration counted in frames.
 * Frame indices map through the runs, and slices cut and re-stretch runs. The flat float form
 * round-trips and rejects malformed records, and appends and new runs refuse what the block cannot
 * hold. Runs are read back through stored_count, get_stored_frame and get_stored_duration.
 */
#include "series_test_blocks.h"

#include "series/condensed_block.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace series_test;
using tovek::timeseries;
using tovek::acoustic::condensed_block;

namespace {

// A (id 0, duration 3) then B (id 1, duration 2).
condensed_block a3_b2() {
    condensed_block c;
    EXPECT_TRUE(c.append_run(acoustic_frame(0), 3.0));
    EXPECT_TRUE(c.append_run(acoustic_frame(1), 2.0));
    return c;
}

struct StoredRun {
    float id;
    double duration;
    bool operator==(const StoredRun&) const = default;
};

// Lists each stored run as (first value, duration). The reference dynamic_cast throws
// std::bad_cast if s is not a condensed block.
std::vector<StoredRun> runs_of(const tovek::timeseries& s) {
    const auto& c = dynamic_cast<const condensed_block&>(s);
    std::vector<StoredRun> out;
    for (int i = 0; i < c.stored_count(); ++i)
        out.push_back({id_of(c.get_stored_frame(i)), c.get_stored_duration(i)});
    return out;
}

} // namespace

TEST(CondensedBlock, FramesComeFromTheirRuns) {
    const condensed_block c = a3_b2();
    EXPECT_EQ(c.size(), 5);
    EXPECT_EQ(c.stored_count(), 2);
    // Indices 0 to 2 fall in run A and 3 to 4 in run B. Index 5 and above clamp to the last run,
    // and negative indices clamp to the first.
    for (auto [index, id] :
         {std::pair{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {100, 1}, {-1, 0}})
        EXPECT_EQ(id_of(c.get_frame(index)), static_cast<float>(id)) << index;
    // Stored indices clamp too: 7 reads B's duration and -1 reads A's frame.
    EXPECT_EQ(c.get_stored_duration(0), 3.0);
    EXPECT_EQ(c.get_stored_duration(7), 2.0);
    EXPECT_EQ(id_of(c.get_stored_frame(-1)), 0.0f);

    const condensed_block empty;
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.get_frame(0), nullptr);
    EXPECT_EQ(empty.get_stored_duration(0), 0.0);
    EXPECT_EQ(empty.slice(0, 4)->size(), 0);
}

TEST(CondensedBlock, SlicesCutAndStretchTheRuns) {
    const condensed_block c = a3_b2();
    struct Case {
        int first, last;
        std::vector<StoredRun> runs;
        int size;
    };
    // A slice keeps each run it touches, with the overlap as the new duration and the range ends
    // clamped. So 1..4 takes 2 of A and 1 of B. In 4..9 B's frame repeats past the end, stretching
    // B to 5. In -2..2 frame 0 repeats twice, giving A a length of 4.
    const std::vector<Case> cases{
        {1, 4, {{0, 2}, {1, 1}}, 3}, {4, 9, {{1, 5}}, 5}, {6, 8, {{1, 2}}, 2}, {-2, 2, {{0, 4}}, 4},
        {0, 5, {{0, 3}, {1, 2}}, 5}, {3, 3, {}, 0},       {4, 1, {}, 0},
    };
    for (const Case& k : cases) {
        auto s = c.slice(k.first, k.last);
        EXPECT_EQ(runs_of(*s), k.runs) << k.first << " " << k.last;
        EXPECT_EQ(s->size(), k.size) << k.first << " " << k.last;
    }
    auto t = c.slice_time(0.0051, 0.0201); // frames 1 to 4
    EXPECT_EQ(runs_of(*t), (std::vector<StoredRun>{{0, 2}, {1, 1}}));
}

TEST(CondensedBlock, FlatFormRoundTripsAndRefusesBadRecords) {
    const condensed_block c = a3_b2();
    const std::vector<float> flat = c.flatten();
    // The layout is the run count, then for each run its value count, duration and values. Here: 2
    // runs; then 3 values, 3 frames, 0 0 1; then 3 values, 2 frames, 1 10 11.
    EXPECT_EQ(flat, (std::vector<float>{2, 3, 3, 0, 0, 1, 3, 2, 1, 10, 11}));
    condensed_block back;
    EXPECT_TRUE(back.load_flat(flat));
    EXPECT_EQ(runs_of(back), runs_of(c));
    EXPECT_EQ(back.flatten(), flat);
    auto copy = c.clone();
    EXPECT_EQ(copy->flatten(), flat);
    EXPECT_EQ(runs_of(*copy), runs_of(c));

    struct Case {
        std::vector<float> flat;
        bool ok;
        std::vector<StoredRun> runs;
    };
    const float nan = NAN;
    // A failed load keeps the runs read before the failure, as the first row shows. A zero or
    // negative run count succeeds with no runs.
    const std::vector<Case> cases{
        {{2, 1, 3, 0.5f}, false, {{0.5f, 3}}}, // the second record is missing
        {{}, false, {}},
        {{0, 1, 2}, true, {}},
        {{-3}, true, {}},
        {{nan}, false, {}},
        {{1, -1, 3}, false, {}},      // negative value count
        {{1, 2, 3, 7}, false, {}},    // fewer values than counted
        {{1, 1, 0, 7}, false, {}},    // no duration
        {{1, 1, 2.5f, 7}, false, {}}, // not a whole number of frames
        {{1, 1, INFINITY, 7}, false, {}},
        {{1e30f, 0, 1}, false, {{-1, 1}}}, // a huge count ends with the data
        {{1, 0, 2, 99}, true, {{-1, 2}}},  // trailing floats are ignored
    };
    for (const Case& k : cases) {
        condensed_block b;
        EXPECT_EQ(b.load_flat(k.flat), k.ok) << k.flat.size();
        std::vector<StoredRun> runs;
        for (int i = 0; i < b.stored_count(); ++i) {
            const auto* f = b.get_stored_frame(i);
            runs.push_back({f->values.empty() ? -1.0f : f->values[0], b.get_stored_duration(i)});
        }
        EXPECT_EQ(runs, k.runs) << k.flat.size();
    }
}

TEST(CondensedBlock, AppendAndRefusals) {
    condensed_block c = a3_b2();
    c.append(a3_b2());
    EXPECT_EQ(c.size(), 10);
    EXPECT_EQ(id_of(c.get_frame(5)), 0.0f);
    EXPECT_EQ(id_of(c.get_frame(9)), 1.0f);
    // Appending onto itself doubles the block, from 10 frames in 4 runs to 20 frames in 8.
    c.append(c); // onto itself
    EXPECT_EQ(c.size(), 20);
    EXPECT_EQ(c.stored_count(), 8);

    const auto plain = acoustic_block(3);
    condensed_block d = a3_b2();
    // A plain block cannot be appended to a condensed one, and the refused call leaves the size at
    // 5.
    EXPECT_THROW(d.append(plain), timeseries::not_applicable_error);
    EXPECT_EQ(d.size(), 5);
    // The other way round each stored frame is appended once.
    auto p = acoustic_block(1);
    p.append(d);
    EXPECT_EQ(ids_of(p), (std::vector<float>{0, 0, 1}));

    // Resampling and dropping frames are refused on a condensed block.
    EXPECT_THROW(d.resample({0.0f}), timeseries::not_applicable_error);
    EXPECT_THROW(d.drop_front(1), timeseries::not_applicable_error);
    EXPECT_THROW(d.drop_back(1), timeseries::not_applicable_error);
    // Zero, negative, NaN, infinite and tiny durations are all refused and leave the block
    // unchanged.
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY), 1e-300})
        EXPECT_FALSE(d.append_run(acoustic_frame(7), bad)) << bad; // the frame is deleted (ASan)
    EXPECT_EQ(d.size(), 5);
    EXPECT_EQ(d.stored_count(), 2);
    // A fractional duration is accepted: the total of 5.5 truncates to size 5, and index 5 clamps
    // into the new run.
    EXPECT_TRUE(d.append_run(acoustic_frame(2), 0.5));
    EXPECT_EQ(d.size(), 5); // 5.5 truncated
    EXPECT_EQ(id_of(d.get_frame(5)), 2.0f);
}
