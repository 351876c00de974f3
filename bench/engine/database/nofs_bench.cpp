/*
 * Measures the container in memory: reading one entry of 64 bytes or 1 MiB, writing 10,000 small
 * entries and committing, repeated replacement that grows a free list, encoding and decoding one
 * ten-field vocal-structure frame, and reading and writing tables of 10,000 frames.
 * archive_with_entry writes an entry's raw block by hand behind an empty container's header and
 * patches the header, so the read benchmark does not depend on the write path. The frame
 * benchmarks all share the layout from vocal_layout and copies of the frame from vocal_frame.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "container/nofs_archive.h"
#include "container/nofs_frame_codec.h"

namespace {

// A container in memory with one entry of `n` bytes, built through a raw
// named block appended behind the empty container.
std::unique_ptr<nofs::archive> archive_with_entry(const std::string& name, size_t n) {
    auto s = std::make_unique<nofs::memstream>(1 << 20);
    nofs::archive empty(std::make_unique<nofs::memstream>(1 << 20), true);
    // The empty archive's bytes supply a valid header to copy before the hand-built block.
    const std::string header = empty.get_stream()->read_all();
    s->write(header.data(), static_cast<uint32_t>(header.size()));
    const uint64_t at = s->tell();
    // The block size counts the name, the data and 16 bytes of fixed fields (4 size, 2, 2, 4 data
    // length, 4 trailing size); "entry" with 64 bytes gives 5 + 64 + 16 = 85.
    const uint32_t size = static_cast<uint32_t>(name.size() + n + 16);
    s->write_u32(size);
    s->write_u16(1);
    s->write_u16(static_cast<uint16_t>(name.size()));
    s->write(name.data(), static_cast<uint32_t>(name.size()));
    s->write_u32(static_cast<uint32_t>(n));
    const std::string data(n, 'x');
    s->write(data.data(), static_cast<uint32_t>(n));
    // The size is written again at the block's end, as at its start.
    s->write_u32(size);
    const uint64_t end = s->tell();
    // Patches the header: the stream's end position at offset 8, then at offset 22 the entry
    // name's key and the block's start position.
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
    // Each iteration reads n bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ReadEntry)->Arg(64)->Arg(1 << 20);

} // namespace

namespace {

void BM_WriteSmallEntries(benchmark::State& state) {
    for (auto _ : state) {
        // A new archive per iteration, so every run starts empty; commit is inside the timing.
        nofs::archive a(std::make_unique<nofs::memstream>(1 << 20), true);
        for (int i = 0; i < 10000; ++i) a.write_entry("entry" + std::to_string(i), "small value");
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
        // Replacement sizes cycle through 50 + (37n) % 400, from 50 to 449 bytes; n = 1 writes 87
        // bytes to "e1", n = 2 writes 124 to "e2".
        a.write_entry("e" + std::to_string(n % 2000), std::string(50 + (n * 37) % 400, 'y'));
    }
    // Read after the loop: the length of position list 0 of the head table, reported as
    // free_blocks.
    state.counters["free_blocks"] = static_cast<double>(a.tables()->head.positions(0).size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReplaceHeavy);

} // namespace

namespace {

// Builds one field description; count defaults to 0 and the range to [-1, 1].
nofs::frame::field_spec entry(uint8_t kind, uint8_t flags, uint32_t count = 0, float min = -1.0f,
                              float max = 1.0f) {
    nofs::frame::field_spec s;
    s.kind = kind;
    s.flags = flags;
    s.count = count;
    s.min = min;
    s.max = max;
    return s;
}

// The ten-field vocal-structure layout with 128 PSD levels and 4 channels.
nofs::frame::layout vocal_layout() {
    // Spec k describes places[k] of vocal_frame: the counts 128 and 4 on the seventh and eighth
    // specs match the 128 PSD floats and 4 channel floats at places 6 and 7.
    return {entry(0x20, 0x11, 0, 0.0f, 1000.0f),
            entry(0x30, 0x22),
            entry(0x20, 0x11, 0, -0.2f, 0.2f),
            entry(0x22, 0x11, 0, 0.0f, 1200.0f),
            entry(0x22, 0x11, 0, 0.0f, 5.0f),
            entry(0x30, 0x12, 0, -3.14159265f, 3.14159265f),
            entry(0x33, 0x22, 128),
            entry(0x33, 0x02, 4),
            entry(0x00, 0x00),
            entry(0x00, 0x00)};
}

nofs::frame::field_list vocal_frame() {
    using namespace nofs::frame;
    // Places 2 and 9 are never filled.
    field_list f(10);
    f.places[0] = std::make_unique<fscalar_field>(700.0f);
    auto harm = std::make_unique<float_field>(80);
    for (uint32_t i = 0; i < 80; ++i) harm->data[i] = -20.0f + 0.25f * static_cast<float>(i % 37);
    f.places[1] = std::move(harm);
    f.places[3] = std::make_unique<fscalar_field>(220.0f);
    f.places[4] = std::make_unique<fscalar_field>(1.2f);
    auto phase = std::make_unique<float_field>(80);
    for (uint32_t i = 0; i < 80; ++i) phase->data[i] = -3.0f + 0.075f * static_cast<float>(i);
    f.places[5] = std::move(phase);
    auto psd = std::make_unique<float_field>(128);
    for (uint32_t i = 0; i < 128; ++i) psd->data[i] = -80.0f + 0.3f * static_cast<float>(i % 50);
    f.places[6] = std::move(psd);
    auto chan = std::make_unique<float_field>(4);
    chan->data = {0.1f, 0.2f, 0.3f, 0.4f};
    f.places[7] = std::move(chan);
    auto env = std::make_unique<byte_field>(64);
    f.places[8] = std::move(env);
    return f;
}

void BM_EncodeVocalFrame(benchmark::State& state) {
    const auto layout = vocal_layout();
    const auto frame = vocal_frame();
    for (auto _ : state) {
        auto payload = nofs::frame::encode_fields(layout, frame);
        benchmark::DoNotOptimize(payload.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EncodeVocalFrame);

void BM_DecodeVocalFrame(benchmark::State& state) {
    const auto layout = vocal_layout();
    // Encoded once outside the loop; each iteration decodes from a new memstream over the same
    // bytes.
    const std::string payload = nofs::frame::encode_fields(layout, vocal_frame())->read_all();
    for (auto _ : state) {
        nofs::memstream s(payload.data(), payload.size(), 0);
        auto frame = nofs::frame::decode_payload(s, layout);
        benchmark::DoNotOptimize(frame.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeVocalFrame);

} // namespace

namespace {

std::vector<nofs::frame::field_list> vocal_frames(int n) {
    std::vector<nofs::frame::field_list> frames;
    frames.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) frames.push_back(vocal_frame());
    return frames;
}

void BM_ReadFrameRanges(benchmark::State& state) {
    nofs::archive a(std::make_unique<nofs::memstream>(1 << 20), true);
    a.write_frame_table("t", vocal_layout(), "");
    a.update_frames("t", vocal_frames(10000));
    int32_t first = 0;
    for (auto _ : state) {
        auto frames = a.read_frames("t", first, first + 50);
        benchmark::DoNotOptimize(frames.data());
        // Windows of 50 frames step by 50 and wrap at 9950, so first runs 0, 50, ..., 9900 and
        // first + 50 never passes 9950.
        first = (first + 50) % 9950;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 50));
}
BENCHMARK(BM_ReadFrameRanges)->Unit(benchmark::kMicrosecond);

// 10,000 frames written in `calls` update_frames calls.
void BM_UpdateFrames(benchmark::State& state) {
    const int calls = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Archive setup and frame building are paused out; the timed part is the update_frames
        // calls.
        state.PauseTiming();
        nofs::archive a(std::make_unique<nofs::memstream>(1 << 20), true);
        a.write_frame_table("t", vocal_layout(), "");
        std::vector<std::vector<nofs::frame::field_list>> batches;
        // 10,000 / calls frames per batch: 1 call writes all 10,000 at once, 100 calls write 100
        // each.
        for (int c = 0; c < calls; ++c) batches.push_back(vocal_frames(10000 / calls));
        state.ResumeTiming();
        for (auto& batch : batches) a.update_frames("t", std::move(batch));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_UpdateFrames)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
