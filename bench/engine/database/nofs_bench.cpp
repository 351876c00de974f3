#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "container/nofs_archive.h"

namespace {

// A container in memory with one entry of `n` bytes, built through a raw
// named block appended behind the empty container.
std::unique_ptr<nofs::archive> archive_with_entry(const std::string& name, size_t n) {
    auto s = std::make_unique<nofs::memstream>(1 << 20);
    nofs::archive empty(std::make_unique<nofs::memstream>(1 << 20), true);
    const std::string header = empty.get_stream()->read_all();
    s->write(header.data(), static_cast<uint32_t>(header.size()));
    const uint64_t at = s->tell();
    const uint32_t size = static_cast<uint32_t>(name.size() + n + 16);
    s->write_u32(size);
    s->write_u16(1);
    s->write_u16(static_cast<uint16_t>(name.size()));
    s->write(name.data(), static_cast<uint32_t>(name.size()));
    s->write_u32(static_cast<uint32_t>(n));
    const std::string data(n, 'x');
    s->write(data.data(), static_cast<uint32_t>(n));
    s->write_u32(size);
    const uint64_t end = s->tell();
    s->seek(8);
    s->write_u64(end);
    s->seek(22);
    s->write_u32(nofs::name_key(name));
    s->write_u64(at);
    return std::make_unique<nofs::archive>(std::move(s), false);
}

void BM_ReadEntry(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    auto a = archive_with_entry("entry", n);
    for (auto _ : state) {
        std::string v = a->read("entry");
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ReadEntry)->Arg(64)->Arg(1 << 20);

} // namespace

namespace {

void BM_WriteSmallEntries(benchmark::State& state) {
    for (auto _ : state) {
        nofs::archive a(std::make_unique<nofs::memstream>(1 << 20), true);
        for (int i = 0; i < 10000; ++i)
            a.write_entry("entry" + std::to_string(i), "small value");
        benchmark::DoNotOptimize(a.commit());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_WriteSmallEntries)->Unit(benchmark::kMillisecond);

// Replacing entries of varying size leaves a long free list that every
// allocation scans in full.
void BM_ReplaceHeavy(benchmark::State& state) {
    nofs::archive a(std::make_unique<nofs::memstream>(1 << 20), true);
    // Pinned entries between the replaced ones keep freed blocks from merging.
    for (int i = 0; i < 2000; ++i) {
        a.write_entry("e" + std::to_string(i), std::string(100, 'x'));
        a.write_entry("pin" + std::to_string(i), "p");
    }
    uint32_t n = 0;
    for (auto _ : state) {
        ++n;
        a.write_entry("e" + std::to_string(n % 2000), std::string(50 + (n * 37) % 400, 'y'));
    }
    state.counters["free_blocks"] = static_cast<double>(a.tables()->head.positions(0).size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReplaceHeavy);

} // namespace
