// Unit lookup on a synthetic voice of 1,000 entries of 50 labels, with and
// without a context; loading 60-frame ranges through a container, on one
// thread and on four sharing the voice; loading a 1,000-frame loose
// vocal-structure file.
#include "database/block_files.h"
#include "database/database.h"
#include "database/vocstruct_xchg.h"
#include "database/voice_writer.h"

#include "container/nofs_stream.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Labels cycle through the 12 phones by index (7e + 5l) % 12, so entry 0 begins a, k, m; label l
// carries 0.1 (l + 1). Even entries are "soft" and odd ones "hard", with the attribute equal to
// the group.
std::shared_ptr<tovek::database> synthetic() {
    static const char* phones[] = {"a", "i", "u", "e", "o", "k", "s", "t", "n", "h", "m", "r"};
    auto db = std::make_shared<tovek::database>();
    for (int e = 0; e < 1000; ++e) {
        tovek::database::entry entry;
        entry.name = "e" + std::to_string(e);
        entry.group = e % 2 == 0 ? "soft" : "hard";
        entry.attribute = entry.group;
        for (int l = 0; l < 50; ++l)
            entry.labels.append(phones[(e * 7 + l * 5) % 12], true, 0.1 * (l + 1));
        db->entries.push_back(std::move(entry));
    }
    // Built once every entry is in place, so the timed lookups run against the full index.
    db->build_unit_index();
    db->config.groups.pairs.mark("soft", "ctx");
    return db;
}

void find_units(benchmark::State& state) {
    const auto db = synthetic();
    // Argument 0 looks up with an empty context and 1 with "soft"; 2 passes "ctx" with pair mode
    // on, the pair marked against "soft" in synthetic().
    const std::string context = state.range(0) == 0 ? "" : "soft";
    const bool pair_mode = state.range(0) == 2;
    for (auto _ : state) {
        auto units = db->find_units("a", pair_mode ? "ctx" : context, pair_mode);
        benchmark::DoNotOptimize(units.data());
    }
}
// 0: no context, 1: by attribute, 2: by pair.
BENCHMARK(find_units)->Arg(0)->Arg(1)->Arg(2);

// One shared archive voice holding a 1,000-frame acoustic table of 72 values.
std::shared_ptr<tovek::database> archive_voice() {
    // Built on the first call and then shared, so the four threads of load_range all read this one
    // archive; the language guards the static's initialisation, so concurrent first calls build it
    // once.
    static std::shared_ptr<tovek::database> db = [] {
        auto d = std::make_shared<tovek::database>();
        d->archive =
            std::make_unique<nofs::archive>(std::make_unique<nofs::memstream>(1 << 22), true);
        d->archive_backed = true;
        d->config.matching.hop = 0.005;
        tovek::acoustic::block b;
        for (int i = 0; i < 1000; ++i) {
            std::vector<float> v(72);
            for (int j = 0; j < 72; ++j)
                v[static_cast<size_t>(j)] = static_cast<float>((i * 31 + j) % 97) * 0.1f;
            b.append_frame(std::make_unique<tovek::acoustic::frame>(std::move(v), 64, 5));
        }
        tovek::acoustic::write_frame_table(*d->archive, "block", b, true);
        d->entries.emplace_back();
        // Points the only entry's loader at this database and at the "block" table written above,
        // so load_range reads from the archive.
        d->entries[0].acoustic_loader->database = d.get();
        d->entries[0].acoustic_loader->source_name = "block";
        return d;
    }();
    return db;
}

void load_range(benchmark::State& state) {
    auto db = archive_voice();
    auto& loader = *db->entries[0].acoustic_loader;
    // Threads start 97 frames apart and step 61 frames modulo 940, so first stays 0 to 939 and
    // first + 60 at most 999; thread 1's first read starts at 158.
    int32_t first = static_cast<int32_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        first = (first + 61) % 940;
        auto v = loader.load_range(first, first + 60);
        benchmark::DoNotOptimize(v.get());
    }
    state.SetItemsProcessed(state.iterations() * 60);
}
// UseRealTime so the four-thread run is judged by wall time, not summed CPU time.
BENCHMARK(load_range)->Threads(1)->Threads(4)->UseRealTime();

void load_vocstruct_file(benchmark::State& state) {
    kvox_conf_options* o = kvox_conf_options_new();
    o->npsd = 128;
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nspec, 1025);
    kvox_container_set_int(conf, kvox_conf_nfrm, 1000);
    kvox_frameset* set = kvox_frameset_new(conf, 1);
    // Every ninth frame gets f0 0 and the others 150 to 199.
    for (int i = 0; i < 1000; ++i) {
        kvox_container_set_float(set->frames[i], kvox_frame_f0,
                                 i % 9 == 0 ? 0.0f : 150.0f + static_cast<float>(i % 50));
        float* ph = kvox_array_new(60);
        kvox_container_set_array(set->frames[i], kvox_frame_vsphse, ph);
    }
    // mkdtemp rewrites the XXXXXX in place, so dir must be a writable array.
    char dir[] = "/tmp/bench-database-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = std::string(dir) + "/block";
    // Written once outside the loop; each iteration only loads the file.
    tovek::vocstruct::write_block_file(path, *set);
    tovek::vocstruct::block_loader loader;
    loader.source_name = path;
    for (auto _ : state) {
        auto b = loader.load();
        benchmark::DoNotOptimize(b.get());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // The file goes first because rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(dir);
    kvox_frameset_free(set);
    kvox_container_free(conf);
}
BENCHMARK(load_vocstruct_file)->Unit(benchmark::kMillisecond);

// The container bytes of a synthetic voice of 1,000 entries of 50 labels,
// each with a 2-frame acoustic and vocal-structure block.
std::string synthetic_voice_bytes() {
    static const char* phones[] = {"a", "i", "u", "e", "o", "k", "s", "t", "n", "h", "m", "r"};
    tovek::voice_source v;
    auto& c = v.config;
    c.vocstruct_suffix = "vs";
    c.acoustic_suffix = "feat";
    c.analysis.period = 0.005;
    c.analysis.npsd = 4;
    c.analysis.nchannel = 2;
    c.analysis.chanfreq = {4000.0};
    c.analysis.nspec = 8;
    c.matching.hop = 0.005;
    c.matching.frame_size = 4;
    c.groups.group_names = {"g"};
    c.groups.group_attributes["g"] = "g";
    for (int e = 0; e < 1000; ++e) {
        tovek::voice_source::entry entry;
        entry.group = "g";
        entry.name = "e" + std::to_string(e);
        for (int l = 0; l < 50; ++l)
            entry.labels.append(phones[(e * 7 + l * 5) % 12], true, 0.1 * (l + 1));
        for (int i = 0; i < 2; ++i) {
            entry.acoustic.append_frame(
                std::make_unique<tovek::acoustic::frame>(std::vector<float>(4, 1.0f)));
            kvox_container* f = kvox_frame_new(0, 2, 0, 4);
            entry.vocstruct.append_frame(std::make_unique<tovek::vocstruct::kvox_frame>(f, true));
        }
        v.entries.push_back(std::move(entry));
    }
    char dir[] = "/tmp/bench-voice-XXXXXX";
    // An empty result means failure, and load_from_stream skips on it.
    if (mkdtemp(dir) == nullptr) return {};
    const std::string path = std::string(dir) + "/voice.nofs";
    std::string bytes;
    // If writing fails, bytes stays empty and the same skip follows; the file is removed either
    // way.
    if (tovek::write_voice_archive(path, v)) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    rmdir(dir);
    return bytes;
}

void load_from_stream(benchmark::State& state) {
    const std::string bytes = synthetic_voice_bytes();
    if (bytes.empty()) {
        state.SkipWithError("no voice");
        return;
    }
    for (auto _ : state) {
        auto db = std::make_shared<tovek::database>();
        // Each iteration parses the whole container from a new memstream over the same bytes, so
        // no file access is timed.
        if (!db->load_from_stream(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0),
                                  false, false))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db->entries.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(load_from_stream)->Unit(benchmark::kMillisecond);

} // namespace
