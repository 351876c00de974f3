/*
 * Tests the acoustic and vocal-structure block loaders against three sources: frame tables in an
 * in-memory archive, raw float files, and frameset files in a scratch folder. load returns a whole
 * block. load_range returns a block as long as the source with only the half-open range filled.
 * frame_count caches the count in frame_total. Bad sources, missing hops and invalid ranges yield
 * null rather than a throw. Further tests convert acoustic frames to and from field lists and
 * share one loader between four threads.
 */
#include "database/block_files.h"
#include "database/database.h"
#include "database/vocstruct_frames.h"
#include "database/vocstruct_xchg.h"

#include "container/nofs_stream.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_gaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "scratch_dir.h"

namespace fr = nofs::frame;
using tovek::database;
namespace acoustic = tovek::acoustic;
namespace vocstruct = tovek::vocstruct;

namespace {

// Lets unique_ptr release the C containers through kvox_container_free.
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

// A scratch folder of its own for each test, removed afterwards.
using scratch = test_support::scratch_dir;

// The stream opens in truncating mode, so rewriting a path replaces the earlier bytes.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Value i sits at position i, so a raw file shows where each frame begins: with frame size 2,
// frame 4 starts at 8.
std::vector<float> ramp(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(i);
    return v;
}

// A structured acoustic block of n frames: f0 = 100 + i, 4 coefficients, 2 tail values.
acoustic::block acoustic_frames(int n) {
    acoustic::block b;
    for (int i = 0; i < n; ++i) {
        // Nine values: 3 leading scalars, the 4 coefficients and the 2 tail values. f0 sits at
        // index 1, so frame 15 reads 115.
        std::vector<float> v{1.0f,  100.0f + static_cast<float>(i), 1.0f, 0.5f,
                             -0.5f, static_cast<float>(i),          2.0f, 7.0f,
                             9.0f};
        b.append_frame(std::make_unique<acoustic::frame>(v, 4, 2));
    }
    return b;
}

container_ptr conf_of() {
    kvox_conf_options* o = kvox_conf_options_new();
    o->npsd = 8;
    o->nchannel = 2;
    container_ptr c(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    kvox_container_set_int(c.get(), kvox_conf_nspec, 16);
    return c;
}

container_ptr kvox_container_of(float f0, bool with_delta) {
    container_ptr f(kvox_frame_new(0, 2, 2, 8));
    kvox_container_remove(f.get(), kvox_frame_hm);
    kvox_container_set_float(f.get(), kvox_frame_f0, f0);
    if (with_delta) kvox_container_set_float(f.get(), kvox_frame_f0delta, 0.125f);
    return f;
}

// An archive-backed database over a 1 MiB memory stream. Its matching hop of 0.005 becomes the hop
// of every block loaded from it.
std::shared_ptr<database> archive_voice() {
    auto db = std::make_shared<database>();
    db->archive = std::make_unique<nofs::archive>(std::make_unique<nofs::memstream>(1 << 20), true);
    db->archive_backed = true;
    db->config.matching.hop = 0.005;
    db->config.matching.structured = true;
    return db;
}

} // namespace

TEST(BlockLoaders, ArchiveRangesAndCounts) {
    auto db = archive_voice();
    ASSERT_TRUE(acoustic::write_frame_table(*db->archive, "tab", acoustic_frames(100), true));
    acoustic::block_loader l;
    l.database = db.get();
    l.source_name = "tab";
    // Range 10 to 20 yields a 100-frame view in which only indices 10 to 19 are loaded and the
    // rest stay null.
    auto view = l.load_range(10, 20);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), 100);
    EXPECT_EQ(view->hop, 0.005);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(view->frames[i] != nullptr, i >= 10 && i < 20) << i;
    EXPECT_EQ(view->get_frame(15)->values[1], 115.0f);
    EXPECT_EQ(view->get_frame(15)->coef_count, 4);
    // Ranges that run past the end, are empty, start below zero or are reversed all give null.
    for (auto [first, last] : {std::pair{95, 105}, {7, 7}, {-3, 5}, {30, 20}})
        EXPECT_EQ(l.load_range(first, last), nullptr);
    auto whole = l.load();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->size(), 100);

    EXPECT_TRUE(l.frame_count());
    EXPECT_EQ(l.frame_total, 100);
    // Once the entry is gone frame_count fails, yet frame_total keeps the 100 counted earlier.
    ASSERT_TRUE(db->archive->remove_entry("tab"));
    EXPECT_FALSE(l.frame_count()); // asked again
    EXPECT_EQ(l.frame_total, 100);

    // Frames of three fields are neither layout.
    fr::layout three(3);
    for (auto& s : three) s.kind = fr::class_fscalar | fr::kind_always_present;
    ASSERT_TRUE(db->archive->write_frame_table("three", three, ""));
    std::vector<fr::field_list> lists;
    for (int i = 0; i < 4; ++i) {
        fr::field_list f(3);
        for (auto& p : f.places) p = std::make_unique<fr::fscalar_field>(1.0f);
        lists.push_back(std::move(f));
    }
    ASSERT_TRUE(db->archive->update_frames("three", lists));
    l.source_name = "three";
    EXPECT_EQ(l.load(), nullptr);
    EXPECT_EQ(l.load_range(0, 2), nullptr);
}

TEST(BlockLoaders, ArchiveVocalStructureFrames) {
    auto db = archive_voice();
    auto conf = conf_of();
    std::vector<container_ptr> owned;
    std::vector<const kvox_container*> frames;
    for (int i = 0; i < 6; ++i) {
        // Frame 2 gets f0 0 so it loads unvoiced, and frame 3 is written without an f0 delta.
        owned.push_back(kvox_container_of(i == 2 ? 0.0f : 180.0f, i != 3));
        frames.push_back(owned.back().get());
    }
    ASSERT_TRUE(vocstruct::write_frame_table(*db->archive, "voc", conf.get(), frames, 0.01f));
    vocstruct::block_loader l;
    l.database = db.get();
    l.source_name = "voc";
    auto b = l.load();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size(), 6);
    EXPECT_EQ(b->hop, static_cast<double>(0.01f));
    EXPECT_EQ(b->get_representation(), 1);
    EXPECT_EQ(b->get_frame(0)->representation(), 1);
    auto& k0 = dynamic_cast<vocstruct::kvox_frame&>(*b->get_frame(0));
    auto& k3 = dynamic_cast<vocstruct::kvox_frame&>(*b->get_frame(3));
    // The stored delta comes back within a small tolerance rather than exactly.
    EXPECT_NEAR(k0.f0_delta, 0.125, 0.2 / 65535.0 * 2);
    EXPECT_EQ(k3.f0_delta, 0.0); // no key 15
    EXPECT_EQ(k3.bound, nullptr);
    // As in the acoustic case, the range view spans all 6 frames.
    auto r = l.load_range(2, 4);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size(), 6);
    EXPECT_FALSE(r->get_frame(2)->is_voiced());

    // A table without a stored hop gives nothing, though its frames decode.
    ASSERT_TRUE(
        db->archive->write_frame_table("nohop", *vocstruct::frame_field_layout(conf.get()), ""));
    std::vector<fr::field_list> lists;
    for (const auto* f : frames) lists.push_back(*vocstruct::encode_kvox_frame(f));
    ASSERT_TRUE(db->archive->update_frames("nohop", lists));
    l.source_name = "nohop";
    EXPECT_EQ(l.load(), nullptr);
    EXPECT_FALSE(l.frame_count());
    EXPECT_EQ(l.load_range(0, 2), nullptr);
}

TEST(BlockLoaders, RawAcousticFiles) {
    scratch dir;
    struct Case {
        const char* what;
        std::string bytes;
        bool structured;
        int frame_size;
        int frames_loaded; // -1: no block
        int values_each;
        int count; // -1: count fails
    };
    auto floats = [](int n) {
        const auto v = ramp(n);
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    };
    // Unstructured frames hold frame_size values each and the remainder is dropped, so 10 floats
    // by 4 give 2 frames. Structured frames hold 3 + coefficient_count + extra_count = 27 values
    // whatever frame_size says, so 1000 values give 37 frames and 300 give 11. Bytes short of a
    // whole float are ignored.
    const std::vector<Case> cases{
        {"10 floats by 4", floats(10), false, 4, 2, 4, 2},
        {"1000 values of 27", floats(1000), true, 27, 37, 27, 37},
        {"300 values, frame size 30 ignored", floats(300), true, 30, 11, 27, 11},
        {"7 bytes hold one value", floats(1) + "xyz", false, 1, 1, 1, 1},
        {"3 bytes hold none", "abc", false, 1, -1, 0, -1},
        {"frame size 0", floats(8), false, 0, -1, 0, -1},
    };
    // Each case writes the same path and uses a fresh loader, so no count carries over between
    // cases.
    for (const Case& c : cases) {
        const std::string path = dir.file("raw");
        write_bytes(path, c.bytes);
        acoustic::block_loader l;
        l.source_name = path;
        l.settings.hop = 0.005;
        l.settings.structured = c.structured;
        l.settings.frame_size = c.frame_size;
        l.settings.coefficient_count = 20;
        l.settings.extra_count = 4;
        auto b = l.load();
        EXPECT_EQ(b ? b->size() : -1, c.frames_loaded) << c.what;
        if (b && b->size() > 0) {
            EXPECT_EQ(b->get_frame(0)->size(), c.values_each) << c.what;
            EXPECT_EQ(b->get_frame(0)->coef_count, c.structured ? 20 : 0) << c.what;
            EXPECT_EQ(b->get_frame(0)->tail_count, c.structured ? 4 : 0) << c.what;
            EXPECT_EQ(b->hop, 0.005);
        }
        // frame_count agrees with the number of frames loaded and fails exactly where no block
        // loads.
        EXPECT_EQ(l.frame_count() ? l.frame_total.load() : -1, c.count) << c.what;
    }
    // The first count is final.
    const std::string path = dir.file("final");
    write_bytes(path, floats(8));
    acoustic::block_loader l;
    l.source_name = path;
    l.settings.hop = 0.005;
    l.settings.frame_size = 2;
    // The count comes from 8 floats by 2, giving 4, and is not taken again after the file grows to
    // 40 floats.
    ASSERT_TRUE(l.frame_count());
    write_bytes(path, floats(40));
    EXPECT_TRUE(l.frame_count());
    EXPECT_EQ(l.frame_total, 4);
    // No hop loads nothing.
    acoustic::block_loader nohop;
    nohop.source_name = path;
    nohop.settings.frame_size = 2;
    EXPECT_EQ(nohop.load(), nullptr);
    EXPECT_FALSE(nohop.frame_count());
    // Without a database, ranges come from nowhere; with a folder database they
    // are cut from the loose file.
    EXPECT_EQ(l.load_range(0, 2), nullptr);
    // A default database serves as the folder database here, and ranges reread the file. The
    // 40-float file now gives a 20-frame view, although frame_total still says 4.
    auto db = std::make_shared<database>();
    l.database = db.get();
    auto empty = l.load_range(7, 7);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 20);
    // Unlike the archive case, an empty range returns a view, but reading a frame from it throws
    // empty_range.
    EXPECT_THROW(empty->get_frame(7), acoustic::ranged_block::empty_range);
    auto cut = l.load_range(3, 5);
    ASSERT_NE(cut, nullptr);
    // With frame size 2, frame 4 starts at value 8 of the ramp.
    EXPECT_EQ(cut->get_frame(4)->values[0], 8.0f);
    // A range ending at 21 passes the 20 frames and gives null, and so does a negative start.
    EXPECT_EQ(l.load_range(18, 21), nullptr);
    EXPECT_EQ(l.load_range(-1, 2), nullptr);
}

// The f0 averaging width shrinks as the hop grows, from 9 at 0.002 to 3 at 0.01.
TEST(BlockLoaders, LooseVocalStructureFiles) {
    EXPECT_EQ(vocstruct::f0_average_width(0.005f), 4);
    EXPECT_EQ(vocstruct::f0_average_width(0.01f), 3);
    EXPECT_EQ(vocstruct::f0_average_width(0.004f), 4);
    EXPECT_EQ(vocstruct::f0_average_width(0.0025f), 8);
    EXPECT_EQ(vocstruct::f0_average_width(0.002f), 9);

    scratch dir;
    // Writes a frameset file with the given hop and one frame per f0, and returns its path.
    auto write_set = [&](const std::string& name, std::vector<float> f0s, float thop) {
        auto conf = conf_of();
        kvox_container_set_float(conf.get(), kvox_conf_thop, thop);
        kvox_container_set_int(conf.get(), kvox_conf_nfrm, static_cast<int32_t>(f0s.size()));
        kvox_frameset* set = kvox_frameset_new(conf.get(), 1);
        for (size_t i = 0; i < f0s.size(); ++i) {
            kvox_container_set_float(set->frames[i], kvox_frame_f0, f0s[i]);
            kvox_container_set_float(set->frames[i], kvox_frame_f0delta,
                                     5.0f); // ignored on loose files
        }
        EXPECT_TRUE(vocstruct::write_block_file(dir.file(name), *set));
        kvox_frameset_free(set);
        return dir.file(name);
    };
    vocstruct::block_loader l;
    l.source_name = write_set("gap", {200, 0, 0, 220}, 0.005f);
    auto b = l.load();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->hop, static_cast<double>(0.005f));
    const float f0[4] = {200, 0, 0, 220};
    // The expected deltas come from the gap-filling routine over the raw f0s, whose result is
    // released with std::free.
    std::unique_ptr<float, decltype(&std::free)> expected(dsp_fill_zero_gaps(f0, 4, 4), &std::free);
    for (int i = 0; i < 4; ++i) {
        const auto& k = dynamic_cast<vocstruct::kvox_frame&>(*b->get_frame(i));
        EXPECT_EQ(k.f0_delta, static_cast<double>(expected.get()[i])) << i;
        // Only the delta is derived; get_f0 returns the stored f0, zeros included.
        EXPECT_EQ(k.get_f0(), f0[i]);
        EXPECT_TRUE(k.layer_flag);
    }
    // The two zero frames inside the gap still get different deltas.
    EXPECT_NE(dynamic_cast<vocstruct::kvox_frame&>(*b->get_frame(1)).f0_delta,
              dynamic_cast<vocstruct::kvox_frame&>(*b->get_frame(2)).f0_delta);
    EXPECT_TRUE(l.frame_count());
    EXPECT_EQ(l.frame_total, 4);

    vocstruct::block_loader flat;
    flat.source_name = write_set("flat", std::vector<float>(12, 150.0f), 0.005f);
    auto fb = flat.load();
    // A constant f0 gives deltas close to zero.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(dynamic_cast<vocstruct::kvox_frame&>(*fb->get_frame(i)).f0_delta, 0.0, 1e-4)
            << i;

    vocstruct::block_loader none;
    none.source_name = write_set("none", {}, 0.01f);
    // An empty frameset still loads as an empty block that carries its hop and counts 0.
    auto nb = none.load();
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->size(), 0);
    EXPECT_EQ(nb->hop, static_cast<double>(0.01f));
    EXPECT_TRUE(none.frame_count());
    EXPECT_EQ(none.frame_total, 0);

    // No thop, a thop of 0, a cut file, a missing file: nothing, and no throw.
    const std::string zero = write_set("zero", {100}, 0.0f);
    std::string bytes;
    {
        std::ifstream in(l.source_name, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The truncated file is the first half of the "gap" file's bytes read back above.
    write_bytes(dir.file("cut"), bytes.substr(0, bytes.size() / 2));
    // The tree holds conf and frames members, and the conf node is left empty.
    tovek::xchg_node root(1, 0, 1);
    auto conf = std::make_unique<tovek::xchg_node>(1, 0, 1);
    root.set_member("conf", std::move(conf));
    root.set_member("frames", std::make_unique<tovek::xchg_node>(2, 0, 1));
    {
        FILE* f = std::fopen(dir.file("nothop").c_str(), "wb");
        ASSERT_TRUE(root.write(f, "r"));
        std::fclose(f);
    }
    for (const std::string& p : {zero, dir.file("cut"), dir.file("nothop"), dir.file("missing")}) {
        vocstruct::block_loader bad;
        bad.source_name = p;
        EXPECT_EQ(bad.load(), nullptr) << p;
        EXPECT_FALSE(bad.frame_count()) << p;
        // frame_total stays at -1 when no count has succeeded.
        EXPECT_EQ(bad.frame_total, -1);
    }
}

TEST(BlockLoaders, AcousticFramesFromFields) {
    // Builds three scalars followed by coefficient and tail vectors. The frame concatenates them
    // and takes its counts from the two vector lengths: {5, 6} and {7} give 0, 1, 2, 5, 6, 7 with
    // counts 2 and 1.
    auto five = [](std::vector<float> a, std::vector<float> b) {
        fr::field_list l(5);
        for (int i = 0; i < 3; ++i)
            l.places[static_cast<size_t>(i)] = std::make_unique<fr::fscalar_field>(float(i));
        auto va = std::make_unique<fr::float_field>(static_cast<uint32_t>(a.size()));
        va->data = a;
        auto vb = std::make_unique<fr::float_field>(static_cast<uint32_t>(b.size()));
        vb->data = b;
        l.places[3] = std::move(va);
        l.places[4] = std::move(vb);
        return l;
    };
    auto empty = acoustic::frame_from_fields(five({}, {}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->values, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(empty->coef_count, 0);
    auto full = acoustic::frame_from_fields(five({5, 6}, {7}));
    EXPECT_EQ(full->values, (std::vector<float>{0, 1, 2, 5, 6, 7}));
    EXPECT_EQ(full->coef_count, 2);
    EXPECT_EQ(full->tail_count, 1);

    struct Case {
        const char* what;
        fr::field_list fields;
    };
    std::vector<Case> bad;
    {
        auto l = five({1}, {2});
        l.places[1] = std::make_unique<fr::float_field>(1);
        bad.push_back({"a vector among the scalars", std::move(l)});
    }
    {
        auto l = five({1}, {2});
        l.places[4].reset();
        bad.push_back({"an empty place", std::move(l)});
    }
    // Lists of 0, 2, 3, 4 or 6 float vectors are rejected, as is a lone scalar.
    for (size_t n : {0u, 2u, 3u, 4u, 6u}) {
        fr::field_list l(n);
        for (auto& p : l.places) p = std::make_unique<fr::float_field>(1);
        bad.push_back({"wrong field count", std::move(l)});
    }
    {
        fr::field_list l(1);
        l.places[0] = std::make_unique<fr::fscalar_field>(1.0f);
        bad.push_back({"one scalar", std::move(l)});
    }
    for (const Case& c : bad) EXPECT_EQ(acoustic::frame_from_fields(c.fields), nullptr) << c.what;

    // Both layouts round-trip the values, but only the structured one keeps the coefficient count.
    for (bool structured : {true, false}) {
        auto l = acoustic::frame_to_fields(*full, structured);
        ASSERT_TRUE(l);
        auto back = acoustic::frame_from_fields(*l);
        EXPECT_EQ(back->values, full->values);
        EXPECT_EQ(back->coef_count, structured ? 2 : 0);
    }
}

// Four threads share the first database entry's loader, and every frame of every range must carry
// f0 100 + i.
TEST(BlockLoaders, SharedLoaderOnFourThreads) {
    auto db = archive_voice();
    ASSERT_TRUE(acoustic::write_frame_table(*db->archive, "tab", acoustic_frames(200), true));
    db->entries.emplace_back();
    auto& loader = *db->entries[0].acoustic_loader;
    loader.database = db.get();
    loader.source_name = "tab";
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                // first runs from 0 to 139, so first + 60 stays within the 200 frames and every
                // range is valid. For t = 3 and round 20, (140 + 39) % 140 = 39.
                const int first = (round * 7 + t * 13) % 140;
                auto v = loader.load_range(first, first + 60);
                if (!v) {
                    ++mismatches;
                    continue;
                }
                for (int i = first; i < first + 60; ++i)
                    if (v->get_frame(i)->values[1] != 100.0f + static_cast<float>(i)) ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, 0);
    // Only load_range ran on this loader, so it also fills in the count.
    EXPECT_EQ(loader.frame_total, 200);
}
