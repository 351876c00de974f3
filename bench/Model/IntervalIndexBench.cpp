/*
 * Times lookups and updates on an IntervalIndex filled once with the 10,000 ranges from makeTable.
 * Query points and window starts are random multiples of 1000 across the table's span. The fixture
 * is static and built on first use, so every benchmark shares the same index and its building is
 * never timed.
 */
#include "Model/IntervalIndex.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// 10,000 note-like ranges: mostly sequential with some overlaps and duplicates.
IntervalIndex::RangeTable makeTable()
{
    std::mt19937 rng (7);
    IntervalIndex::RangeTable table;
    juce::int64 onset = 0;

    for (int i = 0; i < 10000; ++i)
    {
        // Onsets advance by 0 to 3 units of 176400000, so a zero step repeats the previous start;
        // lengths of 1 to 3 units make neighbours overlap.
        onset += (juce::int64) (rng() % 4) * 176400000;
        table.emplace_back (onset, onset + 176400000 + (juce::int64) (rng() % 3) * 176400000);
    }

    return table;
}

struct Fixture
{
    Fixture()
        : table (makeTable())
    {
        for (const auto& r : table)
            index.insert (r.start, r.end);
    }

    IntervalIndex::RangeTable table;
    IntervalIndex index;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_FindContaining (benchmark::State& state)
{
    auto& f = fixture();
    std::mt19937 rng (1);
    const auto span = f.table.back().end;

    for (auto _ : state)
        benchmark::DoNotOptimize (f.index.findContaining ((juce::int64) (rng() % (unsigned) (span / 1000)) * 1000));
}

void BM_FindOverlapping (benchmark::State& state)
{
    auto& f = fixture();
    std::mt19937 rng (2);
    const auto span = f.table.back().end;

    for (auto _ : state)
    {
        const auto start = (juce::int64) (rng() % (unsigned) (span / 1000)) * 1000;
        // Each window is four of makeTable's units long.
        benchmark::DoNotOptimize (f.index.findOverlapping (start, start + 705600000));
    }
}

void BM_GetIndicesAt (benchmark::State& state)
{
    auto& f = fixture();
    std::mt19937 rng (3);
    const auto span = f.table.back().end;

    for (auto _ : state)
        benchmark::DoNotOptimize (f.index.getIndicesAt (f.table, (juce::int64) (rng() % (unsigned) (span / 1000)) * 1000));
}

void BM_InsertRemove (benchmark::State& state)
{
    auto& f = fixture();
    std::mt19937 rng (4);

    for (auto _ : state)
    {
        // The range is copied from the table, so each insert adds a duplicate of one already
        // indexed and the remove takes it out again.
        const auto& r = f.table[rng() % f.table.size()];
        f.index.insert (r.start, r.end);
        f.index.remove (r.start, r.end);
    }
}
} // namespace

BENCHMARK (BM_FindContaining);
BENCHMARK (BM_FindOverlapping);
BENCHMARK (BM_GetIndicesAt);
BENCHMARK (BM_InsertRemove);
