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
