// Vocal-structure storage: encoding and decoding one kvox frame for a frame
// table, and reading a 1,000-frame block file into frame containers.
#include "database/vocstruct_frames.h"
#include "database/vocstruct_xchg.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// npsd 128, four channels of five harmonics, 60 harmonic phases.
kvox_container* bench_frame(float f0) {
    kvox_container* f = kvox_frame_new(0, 4, 5, 128);
    // hm is removed before the other fields are set, so the encoded frame never carries it. The
    // remaining fields are filled below with fixed values.
    kvox_container_remove(f, kvox_frame_hm);
    kvox_container_set_float(f, kvox_frame_f0, f0);
    kvox_container_set_float(f, kvox_frame_rd, 1.1f);
    float* ph = kvox_array_new(60);
    // Phases rise by 0.37 per step, from -3.0 at k = 0 to 0.37 * 59 - 3 = 18.83 at k = 59.
    for (int k = 0; k < 60; ++k) ph[k] = 0.37f * static_cast<float>(k) - 3.0f;
    kvox_container_set_array(f, kvox_frame_vsphse, ph);
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(f, kvox_frame_nm));
    // psd falls by 0.2 per bin, from -40 at bin 0 to -65.4 at bin 127. Envelope amplitude is 0.01
    // * (k + c + 1), so channel 3, harmonic 4 gets 0.08.
    for (int i = 0; i < 128; ++i) nm->psd[i] = -40.0f - 0.2f * static_cast<float>(i);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 5; ++k)
            nm->envelopes[c]->amplitudes[k] = 0.01f * static_cast<float>(k + c + 1);
    return f;
}

void encode_frame(benchmark::State& state) {
    kvox_container* f = bench_frame(220.0f);
    // The same frame f is encoded in every iteration and freed only after the loop. Each encoded
    // result is handed to DoNotOptimize and then dropped.
    for (auto _ : state) benchmark::DoNotOptimize(tovek::vocstruct::encode_kvox_frame(f));
    kvox_container_free(f);
}
BENCHMARK(encode_frame);

void decode_frame(benchmark::State& state) {
    kvox_container* f = bench_frame(220.0f);
    // Encoding happens once, before timing, and the result is dereferenced into fields. Each
    // iteration then times one decode plus freeing the decoded container.
    const auto fields = *tovek::vocstruct::encode_kvox_frame(f);
    for (auto _ : state) kvox_container_free(tovek::vocstruct::decode_kvox_frame(fields));
    kvox_container_free(f);
}
BENCHMARK(decode_frame);

void read_block_file(benchmark::State& state) {
    kvox_conf_options* o = kvox_conf_options_new();
    o->npsd = 128;
    o->maxnhare = 5;
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    // The options are freed right after kvox_conf_new. nspec and nfrm are then set on the config
    // before the frameset is made from it, and nfrm 1000 matches the 1000 frames assigned below.
    kvox_container_set_int(conf, kvox_conf_nspec, 1025);
    kvox_container_set_int(conf, kvox_conf_nfrm, 1000);
    kvox_frameset* set = kvox_frameset_new(conf, 0);
    for (int i = 0; i < 1000; ++i)
        set->frames[i] = bench_frame(100.0f + static_cast<float>(i % 200));
    // mkdtemp rewrites the XXXXXX in place, so dir must be a writable array. If it fails, the
    // benchmark is skipped before any file is written.
    char dir[] = "/tmp/bench-vocstruct-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = std::string(dir) + "/block";
    // The file is written once, before timing. Each iteration reopens it, parses the whole tree,
    // converts every row of the frames member and frees each container at once.
    tovek::vocstruct::write_block_file(path, *set);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        auto root = tovek::xchg_node::read(f);
        std::fclose(f);
        const tovek::xchg_node* frames = root->member("frames");
        for (int32_t i = 0; i < frames->rows; ++i)
            kvox_container_free(tovek::vocstruct::frame_from_xchg(frames->element(i, 0)));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // The file goes before rmdir, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    kvox_frameset_free(set);
    kvox_container_free(conf);
}
BENCHMARK(read_block_file)->Unit(benchmark::kMillisecond);

} // namespace
