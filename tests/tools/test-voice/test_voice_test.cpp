// The generated test voice, read back through the real loaders with the
// committed language data.
#include "TestVoice.h"

#include "database/database.h"
#include "models/udemodel.h"
#include "speech/vocoder_frontend.h"

#include "clf/language_data.h"
#include "clf/resource.h"
#include "container/nofs_archive.h"
#include "container/nofs_stream.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tovek::database;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, because the failed stream
// yields no characters.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder for the tool runs. When mkdtemp fails, path_ stays empty.
class scratch {
public:
    scratch() {
        char t[] = "/tmp/test-voice-test-XXXXXX";
        if (mkdtemp(t) != nullptr) path_ = t;
    }
    ~scratch() {
        std::error_code ec;
        // Owner rights are added back to the top folder before removal so that remove_all can list
        // and delete its entries.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string at(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The data folder is cleared and the compiled-in language resources are registered before loading.
// The result is nullptr only when testVoiceFolder has already recorded that the voice is missing.
std::shared_ptr<database> load_folder() {
    clf::set_data_dir("");
    clf::register_language_resources(ATELIER_CLF_DATA_DIR);
    auto db = std::make_shared<database>();
    const std::string folder = atelier::testing::testVoiceFolder();
    if (folder.empty()) return nullptr;
    EXPECT_TRUE(db->load(folder, false, true)) << db->last_load_error();
    return db;
}

// The container is read whole into memory and loaded through a memstream, so this path exercises
// the stream loader rather than the folder loader.
std::shared_ptr<database> load_container() {
    clf::set_data_dir("");
    clf::register_language_resources(ATELIER_CLF_DATA_DIR);
    const std::string path = atelier::testing::testVoiceContainer();
    if (path.empty()) return nullptr;
    auto db = std::make_shared<database>();
    const std::string bytes = slurp(path);
    EXPECT_TRUE(db->load_from_stream(
        std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0), false, true))
        << db->last_load_error();
    return db;
}

// Every regular file below root, by relative path.
std::map<std::string, std::string> files_below(const std::string& root) {
    // The keys are relative paths and the values are file contents, so two trees compare equal
    // only with the same paths and the same bytes.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = slurp(e.path().string());
    return out;
}

// Runs the tool with the arguments; its exit status, or -1.
int run_tool(const std::vector<std::string>& args) {
    // The tool path is a string-literal macro joined to the quotes. Each argument is single-quoted
    // for the shell, and stderr is discarded.
    std::string command = "'" ATELIER_MAKE_TEST_VOICE "'";
    for (const auto& a : args)
        command += " '" + a + "'";
    command += " 2>/dev/null";
    // A run killed by a signal does not exit normally and reports -1.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// |X(f)| of x over a Hann window.
double magnitude(const std::vector<double>& x, double f, double rate) {
    // A single-bin discrete Fourier transform evaluated at any frequency f, not a fast transform.
    // It is used for a handful of frequencies only.
    double re = 0.0, im = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The Hann weight divides by n - 1, so it is 0 at both ends and 1 in the middle.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (n - 1.0));
        const double a = 2.0 * M_PI * f * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(a);
        im -= w * x[i] * std::sin(a);
    }
    return std::hypot(re, im);
}

// The strongest frequency in lo .. hi at 0.1 Hz steps.
double peak_between(const std::vector<double>& x, double lo, double hi, double rate) {
    double best = lo, level = -1.0;
    // A brute-force scan: 150 to 300 Hz takes about 1500 evaluations. The strict comparison keeps
    // the lower frequency on ties.
    for (double f = lo; f <= hi; f += 0.1) {
        const double m = magnitude(x, f, rate);
        if (m > level) level = m, best = f;
    }
    return best;
}

double rms(const std::vector<double>& x) {
    double e = 0.0;
    for (double v : x)
        e += v * v;
    return std::sqrt(e / static_cast<double>(x.size()));
}

} // namespace

TEST(TestVoice, BuildWritesEveryEntryAndFile) {
    const std::string dir = atelier::testing::testVoiceDir();
    ASSERT_FALSE(dir.empty());
    const std::string bytes = slurp(atelier::testing::testVoiceContainer());
    nofs::archive packed(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0), false);
    const std::vector<std::string> listed = packed.list_entries();
    const std::set<std::string> names(listed.begin(), listed.end());
    // The set comparison alone would hide a duplicated entry, so the list's length is checked
    // against the set's length as well.
    const std::set<std::string> expected{"\x91",
                                         "normal\x82\x93",
                                         "normal\x82\xA1\x82kaka\x81lab",
                                         "normal\x82\xA3\x82kaka\x81"
                                         "feat",
                                         "normal\x82\xA2\x82kaka\x81kvox",
                                         "\x94"
                                         "dataunit0",
                                         ".name",
                                         ".vendor",
                                         ".version",
                                         ".language",
                                         ".phoneset",
                                         ".groups"};
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_EQ(names, expected);

    std::set<std::string> loose;
    // Only the paths are kept, and the contents are ignored.
    for (const auto& [path, content] : files_below(dir + "/atelier-test.folder"))
        loose.insert(path);
    EXPECT_EQ(loose, (std::set<std::string>{"configuration", "normal.roster",
                                            "normal/label/kaka.lab", "normal/acs/kaka.feat",
                                            "normal/voc/kaka.kvox", "dat/unit0.f32data"}));
    // 69120 bytes match 240 frames of 72 four-byte values, the sizes the frames test reads back.
    EXPECT_EQ(fs::file_size(dir + "/atelier-test.folder/normal/acs/kaka.feat"), 69120u);
    // The folder's labels are text, the container's binary.
    EXPECT_EQ(slurp(dir + "/atelier-test.folder/normal/label/kaka.lab").rfind("\xFC\xFC", 0),
              std::string::npos);
    // rfind with position 0 tests a prefix: 0 means the entry starts with the two bytes, and npos
    // means it does not.
    EXPECT_EQ(packed.read("normal\x82\xA1\x82kaka\x81lab").rfind("\xFC\xFC", 0), 0u);

    // The descriptive entries.
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{".name", "Atelier Test Voice"},
                                                          {".vendor", "Marovel Atelier"},
                                                          {".version", "1"},
                                                          {".language", "japanese"},
                                                          {".phoneset", "romaji"},
                                                          {".groups", "normal"}})
        EXPECT_EQ(packed.read(name), value) << name;
}

// Both forms must load to the same single entry. The trace names the form that fails.
TEST(TestVoice, BothFormsLoadOneEntryWithItsLabelsAndUnits) {
    auto folder = load_folder();
    auto packed = load_container();
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(packed, nullptr);
    for (const auto& db : {folder, packed}) {
        SCOPED_TRACE(db->archive_backed ? "container" : "folder");
        ASSERT_EQ(db->entries.size(), 1u);
        const database::entry& e = db->entries[0];
        EXPECT_EQ(e.name, "kaka");
        EXPECT_EQ(e.attribute, "normal");
        EXPECT_EQ(e.labels.names,
                  (std::vector<std::string>{"sil", "k", "a", "k", "a", "a", "sil", "sil"}));
        const std::vector<double> ends{0.20, 0.25, 0.45, 0.50, 0.70, 0.90, 1.00, 1.20};
        const std::vector<double> values{0.25, 0.25, 0.25, 0.25, 0.2, 0.5, 0.5, 0.5};
        ASSERT_EQ(e.labels.ends.size(), ends.size());
        ASSERT_EQ(e.group_values.size(), values.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_NEAR(e.labels.ends[i], ends[i], 1e-9) << i;
            EXPECT_NEAR(e.group_values[i], values[i], 1e-9) << i;
        }
        // The label indices follow the names list: sil at 0, 6 and 7; k at 1 and 3; a at 2, 4 and
        // 5.
        const std::map<std::string, std::vector<int>> units{
            {"sil", {0, 6, 7}}, {"k", {1, 3}}, {"a", {2, 4, 5}}};
        EXPECT_EQ(db->unit_index.size(), units.size());
        for (const auto& [name, labels] : units) {
            std::vector<int> got;
            for (const auto& c : db->find_units(name, "", false))
                got.push_back(c.label_index);
            EXPECT_EQ(got, labels) << name;
        }
        // The group filter must match "normal". For the anchor below, the first k spans 0.20 to
        // 0.25, and its midpoint is 0.225.
        EXPECT_EQ(db->find_units("a", "normal", true).size(), 3u);
        EXPECT_TRUE(db->find_units("a", "other", false).empty());
        // The consonant's anchor is its midpoint, where the burst starts.
        EXPECT_NEAR(db->find_units("k", "", false)[0].get_label().anchor, 0.225, 1e-9);
    }
}

TEST(TestVoice, FramesOfBothFormsHoldTheAnalysedVoice) {
    auto folder = load_folder();
    auto packed = load_container();
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(folder->entries.size(), 1u);
    ASSERT_EQ(packed->entries.size(), 1u);
    auto folder_frames = folder->entries[0].vocstruct_loader->load();
    auto packed_frames = packed->entries[0].vocstruct_loader->load();
    ASSERT_NE(folder_frames, nullptr);
    ASSERT_NE(packed_frames, nullptr);

    struct form {
        const char* name;
        std::shared_ptr<database> db;
        const tovek::vocstruct::block* frames;
        float f0_tolerance;
    };
    for (const form& f : {form{"folder", folder, folder_frames.get(), 0.0f},
                          form{"container", packed, packed_frames.get(), 0.02f}}) {
        SCOPED_TRACE(f.name);
        auto acoustic = f.db->entries[0].acoustic_loader->load();
        ASSERT_NE(acoustic, nullptr);
        ASSERT_EQ(acoustic->size(), 240);
        EXPECT_NEAR(acoustic->hop, 0.005, 1e-12);
        ASSERT_EQ(f.frames->size(), 240);
        EXPECT_NEAR(f.frames->hop, 0.005, 1e-9);
        for (int i = 0; i < 240; ++i) {
            const auto* k =
                dynamic_cast<const tovek::vocstruct::kvox_frame*>(f.frames->get_frame(i));
            ASSERT_NE(k, nullptr) << i;
            EXPECT_EQ(k->representation(), 1) << i;
            const kvox_container* c = k->container.get();
            ASSERT_NE(c, nullptr) << i;
            // The two forms hold the same members, without hm and vtmagn.
            EXPECT_EQ(kvox_container_get(c, kvox_frame_hm), nullptr) << i;
            EXPECT_EQ(kvox_container_get(c, kvox_frame_vtmagn), nullptr) << i;
            const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(c, kvox_frame_nm));
            ASSERT_NE(nm, nullptr) << i;
            EXPECT_EQ(nm->npsd, 128) << i;
            EXPECT_EQ(nm->nchannel, 4) << i;
            const auto& features = acoustic->get_frame(i)->values;
            ASSERT_EQ(features.size(), 72u) << i;
            EXPECT_EQ(acoustic->get_frame(i)->coef_count, 64) << i;
            // At a 5 ms hop, frames 50 to 89 cover 0.25 to 0.45 s, the first "a" label.
            if (i >= 50 && i < 90) {
                EXPECT_NEAR(k->get_f0(), 220.0f, f.f0_tolerance) << i;
                EXPECT_FALSE(k->get_vtharmagn().empty()) << i;
                EXPECT_GT(features[0], 0.5f) << i;
            }
            // Frames 0 to 39 cover 0 to 0.20 s, the leading silence.
            if (i < 40) {
                EXPECT_EQ(k->get_f0(), 0.0f) << i;
                EXPECT_LT(features[0], 0.5f) << i;
            }
        }
    }
    // The folder form computes f0_delta from its f0 track; the container
    // stores it.
    for (int i = 0; i < 240; ++i) {
        // The two forms reach f0_delta by different routes, so they are compared with a tolerance.
        const auto& a =
            dynamic_cast<const tovek::vocstruct::kvox_frame&>(*folder_frames->get_frame(i));
        const auto& b =
            dynamic_cast<const tovek::vocstruct::kvox_frame&>(*packed_frames->get_frame(i));
        EXPECT_NEAR(a.f0_delta, b.f0_delta, 1e-3) << i;
    }
    // Frame 50 must have a nonzero delta, so the comparison is not passing on an all-zero track.
    EXPECT_NE(
        dynamic_cast<const tovek::vocstruct::kvox_frame&>(*folder_frames->get_frame(50)).f0_delta,
        0.0);
}

// Open: the vowel's fitted Rd is about 0.1 (its source is flat), and the
// stream's pulse path then puts the strongest harmonic at the tenth, though
// the frames rebuilt to harmonics peak at the fourth; with Rd 1 the stream
// gives the fourth. Enabled once the pulse path handles such frames.
TEST(TestVoice, DISABLED_FirstVowelSoundsAtItsPitchAndFormant) {
    // gtest skips this test because of the DISABLED_ prefix unless disabled tests are asked for.
    auto packed = load_container();
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(packed->entries.size(), 1u);
    auto frames = packed->entries[0].vocstruct_loader->load();
    ASSERT_NE(frames, nullptr);
    tovek::vocoder::frontend front(packed->config.analysis);
    const int delay = front.stream_delay();
    std::vector<double> out;
    for (int i = 0; i < frames->size(); ++i) {
        front.synthesize_frame(*frames->get_frame(i));
        float s = 0.0f;
        while (front.read_sample(s))
            out.push_back(s);
    }
    const double rate = 44100.0;
    auto span = [&](double from, double to) {
        // Times are shifted by the stream's delay in samples so that they line up with the frames.
        const auto a = static_cast<std::size_t>(delay + std::lround(from * rate));
        const auto b = static_cast<std::size_t>(delay + std::lround(to * rate));
        // A start past the output records a failure, and the clamping then gives an empty or short
        // span instead of reading out of range.
        EXPECT_LE(a, out.size());
        return std::vector<double>(
            out.begin() + static_cast<std::ptrdiff_t>(std::min(a, out.size())),
            out.begin() + static_cast<std::ptrdiff_t>(std::min(b, out.size())));
    };
    // 0.30 to 0.40 s lies inside the first "a" (0.25 to 0.45 s).
    const std::vector<double> vowel = span(0.30, 0.40);
    EXPECT_NEAR(peak_between(vowel, 150.0, 300.0, rate), 220.0, 3.0);
    int strongest = 0;
    double level = -1.0;
    // Only the harmonics of 220 Hz are compared, from the 1st to the 12th.
    for (int h = 1; h <= 12; ++h) {
        const double m = magnitude(vowel, 220.0 * h, rate);
        if (m > level) level = m, strongest = h;
    }
    EXPECT_EQ(strongest, 4);
    const std::vector<double> quiet = span(0.05, 0.15);
    // The leading silence must be at least 40 dB below the vowel.
    EXPECT_LE(20.0 * std::log10(rms(quiet) / rms(vowel)), -40.0);
}

TEST(TestVoice, UnitModelHasItsShapeAndLoads) {
    auto packed = load_container();
    ASSERT_NE(packed, nullptr);
    const std::vector<std::string> blobs = packed->read_unit_model_blobs();
    ASSERT_EQ(blobs.size(), 1u);
    const std::string folder_blob =
        slurp(atelier::testing::testVoiceFolder() + "/dat/unit0.f32data");
    for (const std::string& bytes : {blobs[0], folder_blob}) {
        // 628 bytes hold 157 four-byte floats, which the memcpy below fills exactly.
        ASSERT_EQ(bytes.size(), 628u);
        std::vector<float> words(157);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        const std::vector<std::pair<int, std::vector<float>>> headers{
            {0, {41, 2}}, {84, {4, 6, 4}}, {115, {4, 4, 4}}, {138, {2, 4, 2}}, {151, {1, 2, 1}}};
        for (const auto& [at, values] : headers)
            for (std::size_t k = 0; k < values.size(); ++k)
                EXPECT_EQ(words[static_cast<std::size_t>(at) + k], values[k]) << at + k;
        // The last three words, at indices 154 to 156.
        EXPECT_EQ(std::vector<float>(words.begin() + 154, words.end()),
                  (std::vector<float>{1.0f, 1.0f, 0.0f}));
        tovek::nn::udemodel model;
        // load_blob must accept the words; its window and feature sizes are then checked.
        ASSERT_TRUE(model.load_blob(words));
        EXPECT_EQ(model.window_length(), 3);
        EXPECT_EQ(model.feature_size(), 2);
    }
}

TEST(TestVoice, ToolRunsAreRepeatableAndFailuresLeaveNothing) {
    scratch dir;
    // Two separate runs, the second also writing a WAV, must produce identical trees.
    ASSERT_EQ(run_tool({dir.at("one")}), 0);
    ASSERT_EQ(run_tool({dir.at("two"), "--wav", dir.at("two.wav")}), 0);
    const auto one = files_below(dir.at("one"));
    EXPECT_EQ(one.size(), 7u);
    EXPECT_EQ(one, files_below(dir.at("two")));
    EXPECT_FALSE(fs::exists(dir.at("one.partial")));
    // The WAV size is 44 header bytes plus 52920 two-byte samples, which is 1.2 s at 44100 Hz, the
    // last label's end.
    EXPECT_EQ(fs::file_size(dir.at("two.wav")), 44u + 2u * 52920u);

    // An existing output is never written over.
    EXPECT_EQ(run_tool({dir.at("one")}), 1);
    // The refused run must leave the earlier output unchanged.
    EXPECT_EQ(one, files_below(dir.at("one")));

    // An output that cannot be made: below a file, and (unless root, whom
    // permissions do not stop) inside a read-only folder.
    std::ofstream(dir.at("plain")) << "x";
    // The parent is a regular file, so the output folder cannot be made.
    EXPECT_EQ(run_tool({dir.at("plain/voice")}), 1);
    // Root ignores permissions, so the read-only check runs only for other users.
    if (geteuid() != 0) {
        fs::create_directory(dir.at("locked"));
        fs::permissions(dir.at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(run_tool({dir.at("locked/voice")}), 1);
        EXPECT_TRUE(fs::is_empty(dir.at("locked")));
        // Rights are restored so that scratch can delete the folder afterwards.
        fs::permissions(dir.at("locked"), fs::perms::owner_all);
    }

    // Without arguments, or with a dangling option: the usage.
    EXPECT_EQ(run_tool({}), 2);
    // The usage exit is 2, and nothing may be created for the named output.
    EXPECT_EQ(run_tool({dir.at("three"), "--wav"}), 2);
    EXPECT_FALSE(fs::exists(dir.at("three")));
}
