/*
 * Tests that a voice written as a loose folder or as a nofs container loads back into `database`
 * with the same entries, labels, anchors, group values and frames, and that writing the same
 * source twice gives identical bytes. It also tests that the writers and the loader refuse sources
 * and configurations that would not load back. Further tests cover group rosters, loading only
 * once, archive stream ownership, label file formats and condensed blocks. The helpers build a
 * four-entry sample voice in two groups and write it into a scratch directory that is deleted
 * afterwards. Tests that load with language data first call `register_clf_data`.
 */
#include "database/database.h"
#include "database/database_names.h"
#include "database/voice_writer.h"

#include "config/config_file.h"
#include "config/label_file.h"
#include "container/nofs_stream.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include "clf/language_data.h"
#include "clf/resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using tovek::database;
using tovek::voice_source;
namespace acoustic = tovek::acoustic;
namespace vocstruct = tovek::vocstruct;

namespace {

// Owns a fresh directory under /tmp for one test and deletes the whole tree when it goes out of
// scope, ignoring errors through the error_code overload.
class scratch {
public:
    scratch() {
        // mkdtemp replaces the trailing X's in place, so the template must be a writable array
        // rather than a string literal.
        char t[] = "/tmp/voice-loading-test-XXXXXX";
        if (mkdtemp(t) != nullptr) path_ = t;
    }
    ~scratch() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // Only joins the name onto the directory; it creates nothing on disk.
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    // Lists top-level names only; the refusal test uses an empty listing to show that a failed
    // write left nothing behind.
    std::vector<std::string> listing() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::string path_;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates any missing parent directories first, so callers can write nested paths such as
// "zero/configuration" directly.
void spill(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts how many of its streams are alive.
struct counted_stream : nofs::memstream {
    // The memstream reads from bytes.data(), so the string passed in must outlive the stream;
    // `alive` goes up here and down in the destructor, which lets a test see when the database
    // releases a stream.
    explicit counted_stream(const std::string& bytes, int& alive)
        : nofs::memstream(bytes.data(), bytes.size(), 0), alive_(alive) {
        ++alive_;
    }
    ~counted_stream() override { --alive_; }
    int& alive_;
};

// Every label is appended with the flag true and the given end time, in the order given.
tovek::label_sequence tier(std::vector<std::pair<std::string, double>> labels) {
    tovek::label_sequence s;
    for (auto& [n, e] : labels) s.append(n, true, e);
    return s;
}

// Builds a configuration that the loader accepts; each test spoils one field of it to check a
// single refusal.
tovek::voice_config usable_config() {
    tovek::voice_config c;
    c.language = "japanese";
    c.phoneme_set = "romaji";
    c.vocstruct_suffix = "vs";
    c.acoustic_suffix = "feat";
    c.analysis.period = 0.005;
    c.analysis.npsd = 8;
    c.analysis.nchannel = 2;
    c.analysis.chanfreq = {4000.0};
    c.analysis.maxnhare = 2;
    c.analysis.nspec = 16;
    c.matching.hop = 0.005;
    c.matching.structured = true;
    c.analysis.ncoef = 4; // the same entries give the acoustic counts
    c.analysis.nnoise = 2;
    c.matching.coefficient_count = 4;
    c.matching.extra_count = 2;
    c.matching.frame_size = 9;
    c.matching.condensed = true;
    // "Singing" and "singing" are separate groups that differ only in case; the tests treat the
    // lower-case one specially: the writer refuses entries in it, and a configuration listing only
    // it loads with no entries.
    c.groups.group_names = {"normal", "Singing", "singing"};
    // Every group the configuration declares has an attribute.
    c.groups.group_attributes["normal"] = "Soft";
    c.groups.group_attributes["Singing"] = "Singing";
    c.groups.group_attributes["singing"] = "singing";
    return c;
}

// Builds one entry with six acoustic frames and six vocstruct frames. Acoustic frame i holds nine
// floats, with f0 + i second and 0.125 * i sixth, created with the counts 4 and 2. The condensed
// block has two runs of three frames each, six frames in all. For example, with f0 = 220 the runs
// are {220, 2} and then {-220}, so frame 4 is {-220}.
voice_source::entry make_entry(std::string group, std::string name,
                               std::vector<std::pair<std::string, double>> labels, float f0,
                               bool anchors) {
    voice_source::entry e;
    e.group = std::move(group);
    e.name = std::move(name);
    e.labels = tier(labels);
    if (anchors) e.anchors = tier({{"x", 0.02}, {"y", 0.3}});
    for (int i = 0; i < 6; ++i) {
        std::vector<float> v{1.0f,  f0 + static_cast<float>(i),     1.1f, 0.25f,
                             -0.5f, 0.125f * static_cast<float>(i), 3.0f, 7.5f,
                             -1.0f};
        e.acoustic.append_frame(std::make_unique<acoustic::frame>(v, 4, 2));
        kvox_container* c = kvox_frame_new(0, 2, 2, 8);
        // The hm field is removed, so each vocstruct frame holds only the f0 and rd values set
        // below.
        kvox_container_remove(c, kvox_frame_hm);
        // Frame 2 stores an f0 of 0 and the others store f0 + i; the round-trip test compares all
        // six frames.
        kvox_container_set_float(c, kvox_frame_f0, i == 2 ? 0.0f : f0 + static_cast<float>(i));
        kvox_container_set_float(c, kvox_frame_rd, 1.25f);
        e.vocstruct.append_frame(std::make_unique<vocstruct::kvox_frame>(c, true));
    }
    e.vocstruct.hop = 0.005;
    e.condensed = std::make_unique<acoustic::condensed_block>();
    e.condensed->append_run(std::make_unique<acoustic::frame>(std::vector<float>{f0, 2.0f}), 3.0);
    e.condensed->append_run(std::make_unique<acoustic::frame>(std::vector<float>{-f0}), 3.0);
    return e;
}

// Four entries: two in "normal" and two in "Singing", none in "singing". Entry 1 has an empty
// name, which the database names "1". The data item unit0 holds three floats, which is the 12-byte
// blob checked later.
voice_source sample_voice() {
    voice_source v;
    v.config = usable_config();
    v.entries.push_back(make_entry("normal", "kaka",
                                   {{"k", 0.1}, {"a", 0.3}, {"k", 0.4}, {"a", 0.6}}, 200.0f, true));
    v.entries.push_back(make_entry("normal", "", {{"sil", 0.1}, {"a", 0.5}}, 220.0f, false));
    v.entries.push_back(make_entry("Singing", "toto", {{"t", 0.1}, {"o", 0.4}}, 180.0f, true));
    v.entries.push_back(make_entry("Singing", "soso", {{"s", 0.05}, {"o", 0.35}}, 190.0f, false));
    v.data_items["unit0"] = {1.0f, 2.0f, 3.0f};
    v.float_files["range"] = {24.0f, -24.0f};
    v.rules = tovek::ruleset{};
    v.descriptive[".name"] = "Test voice";
    return v;
}

// The data directory is cleared before the compile-time resource directory is registered; tests
// that load with the language flag set depend on this.
void register_clf_data() {
    clf::set_data_dir("");
    clf::register_language_resources(ATELIER_CLF_DATA_DIR);
}

// Reads the container file into memory and loads it with the given skip and language flags. It
// returns the database whatever the load result was, so callers check its contents.
std::shared_ptr<database> load_archive_file(const std::string& path, bool skip = false,
                                            bool language = true) {
    auto db = std::make_shared<database>();
    const std::string bytes = slurp(path);
    db->load_from_stream(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0), skip,
                         language);
    return db;
}

// Writes a configuration file by hand into a folder voice.
void write_config(const std::string& folder, const tovek::voice_config& c) {
    tovek::config_binary codec;
    // An ASSERT inside a helper only returns from the helper; the calling test carries on.
    ASSERT_TRUE(tovek::voice_config::serialize(codec, c));
    spill(folder + "/configuration", codec.buffer);
}

} // namespace

// Writes the sample in both forms, loads each, and runs the same checks on both databases.
TEST(VoiceLoading, WrittenVoicesLoadBackInBothForms) {
    register_clf_data();
    scratch dir;
    const voice_source src = sample_voice();
    ASSERT_TRUE(tovek::write_voice_folder(dir.at("voice"), src));
    ASSERT_TRUE(tovek::write_voice_archive(dir.at("voice.nofs"), src));
    auto folder = std::make_shared<database>();
    ASSERT_TRUE(folder->load(dir.at("voice"), false, true));
    EXPECT_TRUE(folder->last_load_error().empty());
    auto packed = load_archive_file(dir.at("voice.nofs"));
    // The loop runs the same checks on the folder database and the container database;
    // SCOPED_TRACE tells failures of one apart from the other.
    for (const auto& db : {folder, packed}) {
        SCOPED_TRACE(db->archive_backed ? "container" : "folder");
        ASSERT_EQ(db->entries.size(), 4u);
        EXPECT_EQ(db->entries[0].attribute, "Soft");
        EXPECT_EQ(db->entries[2].attribute, "Singing");
        // An entry written with an empty name comes back named by its index.
        EXPECT_EQ(db->get_entry_name(1), "1");
        EXPECT_EQ(db->entries[2].group, "Singing");
        EXPECT_EQ(db->entries[0].labels.names, (std::vector<std::string>{"k", "a", "k", "a"}));
        EXPECT_EQ(db->entries[0].anchors.size(), 2u);
        EXPECT_TRUE(db->entries[1].anchors.empty());
        ASSERT_EQ(db->entries[0].group_values.size(), 4u);
        EXPECT_NEAR(db->entries[0].group_values[0], 0.1, 1e-12); // k before the first vowel
        EXPECT_NEAR(db->entries[0].group_values[1], 0.3, 1e-12); // a + k
        // "a" occurs twice in kaka and once in entry 1, giving 3; all three are in "normal", whose
        // attribute is Soft, so filtering by Soft still gives 3. "o" occurs once each in toto and
        // soso, giving 2.
        EXPECT_EQ(db->find_units("a", "", false).size(), 3u);
        EXPECT_EQ(db->find_units("a", "Soft", false).size(), 3u);
        EXPECT_EQ(db->find_units("o", "", false).size(), 2u);
        ASSERT_NE(db->entries[1].condensed, nullptr);
        // Two runs of three frames give six frames; frame 4 falls in the second run, whose only
        // value is -f0 = -220.
        EXPECT_EQ(db->entries[1].condensed->size(), 6);
        EXPECT_EQ(db->entries[1].condensed->get_frame(4)->values, (std::vector<float>{-220.0f}));
        for (size_t i = 0; i < 4; ++i) {
            auto a = db->entries[i].acoustic_loader->load();
            ASSERT_NE(a, nullptr) << i;
            ASSERT_EQ(a->size(), 6);
            for (int k = 0; k < 6; ++k) {
                EXPECT_EQ(
                    a->get_frame(k)->values,
                    dynamic_cast<acoustic::frame&>(*src.entries[i].acoustic.frames[k]).values);
                EXPECT_EQ(a->get_frame(k)->coef_count, 4);
            }
            // The range result is indexed like the full load: its frame 3 is compared with frame 3
            // of the full result.
            auto range = db->entries[i].acoustic_loader->load_range(2, 4);
            ASSERT_NE(range, nullptr) << i;
            EXPECT_EQ(range->get_frame(3)->values[1], a->get_frame(3)->values[1]);
            auto v = db->entries[i].vocstruct_loader->load();
            ASSERT_NE(v, nullptr) << i;
            ASSERT_EQ(v->size(), 6);
            for (int k = 0; k < 6; ++k) {
                const float want = src.entries[i].vocstruct.get_frame(k)->get_f0();
                const float got = v->get_frame(k)->get_f0();
                // The folder form gives f0 back exactly, while the container form may differ by up
                // to 1200/65535; rd uses a tolerance of 5/65535 in the same way.
                if (db->archive_backed)
                    EXPECT_NEAR(got, want, 1200.0f / 65535.0f);
                else
                    EXPECT_EQ(got, want);
                EXPECT_NEAR(v->get_frame(k)->get_rd(), 1.25f,
                            db->archive_backed ? 5.0f / 65535.0f : 0.0f);
            }
            EXPECT_TRUE(db->entries[i].vocstruct_loader->frame_count());
            // The loader reports all six frames, which matches the six frames written.
            EXPECT_EQ(db->entries[i].vocstruct_loader->frame_total, 6);
        }
    }
    // The names went through the database's naming.
    EXPECT_TRUE(fs::exists(dir.at("voice/normal/label/1.lab")));
    // Data items are written under dat/ with the .f32data suffix.
    EXPECT_TRUE(fs::exists(dir.at("voice/dat/unit0.f32data")));
    EXPECT_EQ(packed->archive->read(".name"), "Test voice");
    // No unit model names are configured, so no blobs come back.
    EXPECT_EQ(packed->read_unit_model_blobs().size(), 0u);

    // Writing again gives the same bytes.
    ASSERT_TRUE(tovek::write_voice_archive(dir.at("again.nofs"), src));
    EXPECT_EQ(slurp(dir.at("again.nofs")), slurp(dir.at("voice.nofs")));
    ASSERT_TRUE(tovek::write_voice_folder(dir.at("again"), src));
    // Each regular file in the first folder is compared byte for byte with the file at the same
    // relative path in the second folder.
    for (const auto& e : fs::recursive_directory_iterator(dir.at("voice"))) {
        if (!e.is_regular_file()) continue;
        const auto rel = fs::relative(e.path(), dir.at("voice"));
        EXPECT_EQ(slurp(e.path()), slurp(dir.at("again") + "/" + rel.string())) << rel;
    }
}

// Each case spoils one part of a fresh sample. Both writers must return false, and the scratch
// directory must stay empty, which means a refusal leaves no partial output.
TEST(VoiceLoading, TheWriterRefusesWhatWouldNotLoadBack) {
    struct Case {
        const char* what;
        std::function<void(voice_source&)> spoil;
    };
    const std::vector<Case> cases{
        {"a group not configured", [](voice_source& v) { v.entries[0].group = "other"; }},
        {"the singing group", [](voice_source& v) { v.entries[3].group = "singing"; }},
        {"a group without entries",
         [](voice_source& v) {
             v.config.groups.group_names.push_back("empty");
             v.config.groups.group_attributes["empty"] = "empty";
         }},
        {"a name given twice", [](voice_source& v) { v.entries[3].name = "toto"; }},
        {"a name leaving the folder", [](voice_source& v) { v.entries[0].name = "../x"; }},
        {"an empty label tier", [](voice_source& v) { v.entries[1].labels.clear(); }},
        {"an unusable configuration", [](voice_source& v) { v.config.acoustic_suffix.clear(); }},
        {"a frame of another size",
         [](voice_source& v) {
             // Drops the last float of one frame, so that frame is shorter than the other frames
             // of the entry.
             dynamic_cast<acoustic::frame&>(*v.entries[0].acoustic.frames[1]).values.pop_back();
         }},
        {"no condensed block", [](voice_source& v) { v.entries[2].condensed.reset(); }},
    };
    for (const Case& c : cases) {
        // A new scratch directory for each case keeps output from one case out of the next case's
        // emptiness check.
        scratch dir;
        voice_source v = sample_voice();
        c.spoil(v);
        EXPECT_FALSE(tovek::write_voice_folder(dir.at("voice"), v)) << c.what;
        EXPECT_FALSE(tovek::write_voice_archive(dir.at("voice.nofs"), v)) << c.what;
        EXPECT_TRUE(dir.listing().empty()) << c.what;
    }
    scratch dir;
    // The writers also refuse an existing target: the archive writer leaves the existing file's
    // bytes unchanged, and the folder writer refuses a directory that already exists, even an
    // empty one.
    spill(dir.at("taken"), "x");
    EXPECT_FALSE(tovek::write_voice_archive(dir.at("taken"), sample_voice()));
    EXPECT_EQ(slurp(dir.at("taken")), "x");
    fs::create_directories(dir.at("folder"));
    EXPECT_FALSE(tovek::write_voice_folder(dir.at("folder"), sample_voice()));
}

// Each spoiled configuration is written as a loose configuration file and also stored in a
// container, and both loads must fail.
TEST(VoiceLoading, ConfigurationsThatCannotBeUsed) {
    register_clf_data();
    struct Case {
        const char* what;
        std::function<void(tovek::voice_config&)> spoil;
    };
    const std::vector<Case> cases{
        {"no analysis period", [](tovek::voice_config& c) { c.analysis.period = 0.0; }},
        {"empty acoustic kind", [](tovek::voice_config& c) { c.acoustic_suffix.clear(); }},
        {"empty vocstruct kind", [](tovek::voice_config& c) { c.vocstruct_suffix.clear(); }},
        {"no frame size", [](tovek::voice_config& c) { c.matching.frame_size = 0; }},
        {"structured with a frame size of 30",
         [](tovek::voice_config& c) {
             // The matching counts are kept equal to the analysis counts, so the larger frame size
             // is the only change in this case.
             c.matching.frame_size = 30;
             c.analysis.ncoef = c.matching.coefficient_count = 20;
             c.analysis.nnoise = c.matching.extra_count = 4;
         }},
    };
    for (const Case& c : cases) {
        scratch dir;
        tovek::voice_config cfg = usable_config();
        c.spoil(cfg);
        write_config(dir.at("v"), cfg);
        database db;
        EXPECT_FALSE(db.load(dir.at("v"), false, false)) << c.what;
        // The folder path is recorded even when the load fails.
        EXPECT_EQ(db.folder, dir.at("v"));
        // The same configuration in a container is refused too.
        nofs::archive a(std::make_unique<nofs::memstream>(1 << 16), true);
        tovek::config_binary codec;
        ASSERT_TRUE(tovek::voice_config::serialize(codec, cfg));
        ASSERT_TRUE(a.write_entry("\x91", codec.buffer));
        ASSERT_TRUE(a.commit());
        const std::string bytes = a.get_stream()->read_all();
        database packed;
        EXPECT_FALSE(packed.load_from_stream(
            std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0), false, false))
            << c.what;
    }
    // A NaN hop set in code.
    database nan_hop;
    nan_hop.config = usable_config();
    nan_hop.config.matching.hop = NAN;
    // config_accepted is called directly, with no file involved. The hop is restored before the
    // period is set to NaN, so each check tests one NaN only.
    EXPECT_FALSE(nan_hop.config_accepted());
    nan_hop.config.matching.hop = 0.005;
    nan_hop.config.analysis.period = NAN;
    EXPECT_FALSE(nan_hop.config_accepted());

    scratch dir;
    database none;
    // A missing folder fails, but the path is still recorded and the configuration stays default,
    // with an empty acoustic suffix.
    EXPECT_FALSE(none.load(dir.at("missing"), false, false));
    EXPECT_EQ(none.folder, dir.at("missing"));
    EXPECT_TRUE(none.config.acoustic_suffix.empty());
    // An empty configuration file also fails and leaves the period at 0.
    spill(dir.at("zero/configuration"), "");
    database zero;
    EXPECT_FALSE(zero.load(dir.at("zero"), false, false));
    EXPECT_EQ(zero.config.analysis.period, 0.0);
}

// Covers group lists, roster files, the skip and language flags, loading twice, and an unknown
// language.
TEST(VoiceLoading, GroupsLanguagesAndLoadingOnce) {
    register_clf_data();
    scratch dir;
    voice_source src = sample_voice();
    ASSERT_TRUE(tovek::write_voice_folder(dir.at("voice"), src));

    // Only "singing", or no group at all: no entries, true.
    for (std::vector<std::string> groups :
         {std::vector<std::string>{"singing"}, std::vector<std::string>{}}) {
        scratch d;
        tovek::voice_config c = usable_config();
        c.groups.group_names = groups;
        c.groups.group_attributes.clear();
        for (const auto& g : groups) c.groups.group_attributes[g] = g;
        write_config(d.at("v"), c);
        database db;
        EXPECT_TRUE(db.load(d.at("v"), false, true));
        EXPECT_TRUE(db.entries.empty());
        EXPECT_TRUE(db.unit_index.empty());
        EXPECT_NE(db.environment, nullptr);
    }
    // A group whose list is empty fails the load.
    {
        scratch d;
        fs::copy(dir.at("voice"), d.at("v"), fs::copy_options::recursive);
        tovek::config_binary codec;
        // Writes the roster of "Singing" as an empty binary string group.
        ASSERT_TRUE(codec.write_string_group({}));
        spill(d.at("v/Singing.roster"), codec.buffer);
        database db;
        EXPECT_FALSE(db.load(d.at("v"), false, false));
        // Groups load in order and loading stops at the failing group, so the two "normal" entries
        // loaded before it remain.
        EXPECT_EQ(db.entries.size(), 2u); // the groups before it
    }
    // A text-form list in a folder gives its names.
    {
        scratch d;
        fs::copy(dir.at("voice"), d.at("v"), fs::copy_options::recursive);
        tovek::config_text codec;
        // A text-form roster is accepted in a folder and gives all four entries.
        ASSERT_TRUE(codec.write_string_group({"toto", "soso"}));
        spill(d.at("v/Singing.roster"), codec.buffer);
        database db;
        EXPECT_TRUE(db.load(d.at("v"), false, false));
        EXPECT_EQ(db.entries.size(), 4u);
    }
    // Skipping entry data, and no language.
    database skip;
    // With skip set, entries are listed but no unit index is built, and the loaders have no source
    // name and a frame_total of -1.
    ASSERT_TRUE(skip.load(dir.at("voice"), true, true));
    EXPECT_EQ(skip.entries.size(), 4u);
    EXPECT_TRUE(skip.unit_index.empty());
    EXPECT_TRUE(skip.entries[0].acoustic_loader->source_name.empty());
    EXPECT_EQ(skip.entries[0].acoustic_loader->frame_total, -1);
    database plain;
    ASSERT_TRUE(plain.load(dir.at("voice"), false, false));
    // Group values are only computed when the language is loaded.
    EXPECT_TRUE(plain.entries[0].group_values.empty());
    // A second load on the same database returns false and keeps the four entries from the first
    // load.
    EXPECT_FALSE(plain.load(dir.at("voice"), false, false)); // once only
    EXPECT_EQ(plain.entries.size(), 4u);

    // An unknown language ends the load with its message, not an exception.
    {
        scratch d;
        tovek::voice_config c = usable_config();
        c.language = "klingon";
        c.groups.group_names = {};
        c.groups.group_attributes.clear();
        write_config(d.at("v"), c);
        database db;
        EXPECT_FALSE(db.load(d.at("v"), false, true));
        EXPECT_EQ(db.last_load_error(), "Invalid language.");
    }
}

TEST(VoiceLoading, ContainerStreamsListsAndModelBlobs) {
    scratch dir;
    voice_source src = sample_voice();
    // The list has a duplicate and a name with no data item. Blobs come back one per listed name,
    // in order: the missing name gives an empty blob, and unit0 gives 12 bytes, three floats of
    // four bytes each.
    src.config.unit_model_names = {"unit0", "gone", "unit0"};
    ASSERT_TRUE(tovek::write_voice_archive(dir.at("voice.nofs"), src));
    const std::string bytes = slurp(dir.at("voice.nofs"));
    auto db = std::make_shared<database>();
    ASSERT_TRUE(db->load_from_stream(
        std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0), false, false));
    const auto blobs = db->read_unit_model_blobs();
    ASSERT_EQ(blobs.size(), 3u);
    EXPECT_EQ(blobs[0].size(), 12u);
    EXPECT_TRUE(blobs[1].empty());

    // A text-form list inside a container gives no names.
    nofs::archive a(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 0), false);
    tovek::config_text text;
    ASSERT_TRUE(text.write_string_group({"toto", "soso"}));
    ASSERT_TRUE(a.write_entry(db->subfile_name("Singing", "roster"), text.buffer));
    ASSERT_TRUE(a.commit());
    const std::string changed = a.get_stream()->read_all();
    database t;
    EXPECT_FALSE(t.load_from_stream(
        std::make_unique<nofs::memstream>(changed.data(), changed.size(), 0), false, false));
    // Read from a container, the text roster yields no names, so the load fails.
    EXPECT_TRUE(t.load_entry_list("Singing").empty());

    // A failed open keeps the stream until the database goes; a second open
    // replaces and closes the first.
    int alive = 0;
    {
        database d;
        // A committed container with no entries, so it has no configuration to load.
        nofs::archive empty(std::make_unique<nofs::memstream>(1 << 12), true);
        ASSERT_TRUE(empty.commit());
        const std::string no_config = empty.get_stream()->read_all();
        EXPECT_FALSE(
            d.load_from_stream(std::make_unique<counted_stream>(no_config, alive), false, false));
        // The database still holds the stream after the failed load.
        EXPECT_EQ(alive, 1);
        EXPECT_FALSE(d.open_archive(std::make_unique<counted_stream>(no_config, alive)));
        // After the failed open, exactly one counted stream is still alive.
        EXPECT_EQ(alive, 1);
        EXPECT_TRUE(d.open_archive(std::make_unique<counted_stream>(bytes, alive)));
        EXPECT_TRUE(d.archive_backed);
    }
    // Destroying the database released every counted stream it held.
    EXPECT_EQ(alive, 0);
}

// Covers label file parsing, loose and archived condensed blocks, and uniform label sequences,
// using hand-written inputs rather than the writer.
TEST(VoiceLoading, LabelItemsAndCondensedBlocks) {
    scratch dir;
    database db;
    db.folder = dir.at("v");
    tovek::label_binary bin;
    ASSERT_TRUE(bin.write(tier({{"a", 0.5}, {"b", 1.0}})));
    // The test pins the first four bytes of the binary label form.
    ASSERT_EQ(bin.buffer.substr(0, 4), std::string("\xFC\xFC\0\0", 4));
    spill(dir.at("bin"), bin.buffer);
    // The text form is one "start end name" line per label; the last end, 0.75, is checked below.
    spill(dir.at("text"), "0 0.25 a\n0.25 0.75 b\n");
    spill(dir.at("short"), "x");
    auto b = db.load_label_file(dir.at("bin"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->names, (std::vector<std::string>{"a", "b"}));
    auto t = db.load_label_file(dir.at("text"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ends.back(), 0.75);
    EXPECT_NE(db.load_label_file(dir.at("short")), nullptr); // read as text
    EXPECT_EQ(db.load_label_file(dir.at("missing")), nullptr);

    // Labels without anchors.
    spill(db.subfile_name("g", "e", "lab"), bin.buffer);
    EXPECT_NE(db.load_phoneme_labels("g", "e"), nullptr);
    EXPECT_EQ(db.load_anchor_labels("g", "e"), nullptr);

    // Condensed loose files.
    const float a = 1.5f, bb = 2.5f, c = 3.5f, d = 4.5f;
    // Turns floats into their raw in-memory bytes, which is the format of a loose condensed file.
    auto raw = [](std::vector<float> v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    };
    db.config.matching.hop = 0.01;
    // The layout is a run count, then for each run a value count, a duration and the values. Here
    // 2 runs: {3, 5, a, bb, c} gives three values lasting 5, and {1, 2, d} gives one value lasting
    // 2.
    spill(db.subfile_name("g", "e", "cmpct"), raw({2, 3, 5, a, bb, c, 1, 2, d}));
    auto cb = db.load_condensed_block("g", "e");
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->stored_count(), 2);
    EXPECT_EQ(cb->get_stored_frame(0)->values, (std::vector<float>{a, bb, c}));
    EXPECT_EQ(cb->get_stored_duration(0), 5.0);
    EXPECT_EQ(cb->get_stored_frame(1)->values, (std::vector<float>{d}));
    // The block's hop comes from the configuration, which was set to 0.01 above.
    EXPECT_EQ(cb->hop, 0.01);
    // The same header with the file cut after two values is refused.
    spill(db.subfile_name("g", "e", "cmpct"), raw({2, 3, 5, a, bb}));
    EXPECT_EQ(db.load_condensed_block("g", "e"), nullptr);

    // Condensed archive tables of the wrong shape, or a run of no frames.
    database packed;
    // An archive-backed database over an empty in-memory container, so frame tables can be written
    // straight into it.
    packed.archive =
        std::make_unique<nofs::archive>(std::make_unique<nofs::memstream>(1 << 16), true);
    packed.archive_backed = true;
    auto table = [&](const std::string& name, std::vector<nofs::frame::field_list> frames,
                     nofs::frame::layout l) {
        ASSERT_TRUE(packed.archive->write_frame_table(name, l, ""));
        ASSERT_TRUE(packed.archive->update_frames(name, std::move(frames)));
    };
    // One table row: a one-float value field followed by an integer duration.
    auto two = [](float v, int32_t dur) {
        nofs::frame::field_list f(2);
        auto x = std::make_unique<nofs::frame::float_field>(1);
        x->data = {v};
        f.places[0] = std::move(x);
        f.places[1] = std::make_unique<nofs::frame::iscalar_field>(dur);
        return f;
    };
    nofs::frame::layout l2(2);
    l2[0].kind = nofs::frame::class_float;
    l2[1].kind = nofs::frame::class_iscalar | nofs::frame::kind_always_present;
    std::vector<nofs::frame::field_list> good;
    good.push_back(two(1, 2));
    good.push_back(two(2, 3));
    // Durations 2 and 3 give a block of 5 frames.
    table(packed.subfile_name("g", "ok", "cmpct"), good, l2);
    auto pc = packed.load_condensed_block("g", "ok");
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->size(), 5);
    std::vector<nofs::frame::field_list> zero;
    zero.push_back(two(1, 0));
    // A run lasting zero frames is refused.
    table(packed.subfile_name("g", "zero", "cmpct"), zero, l2);
    EXPECT_EQ(packed.load_condensed_block("g", "zero"), nullptr);
    nofs::frame::layout l3 = l2;
    l3.push_back(l2[1]);
    std::vector<nofs::frame::field_list> three;
    auto f3 = two(1, 2);
    f3.places.push_back(std::make_unique<nofs::frame::iscalar_field>(1));
    three.push_back(std::move(f3));
    // A table with a third field has the wrong shape and is refused.
    table(packed.subfile_name("g", "three", "cmpct"), three, l3);
    EXPECT_EQ(packed.load_condensed_block("g", "three"), nullptr);

    // Uniform label sequences.
    const auto u = tovek::label_sequence::make_uniform(4, 2.0);
    // Four labels over a length of 2.0 end at 2.0 * (i + 1) / 4, that is 0.5, 1.0, 1.5 and 2.0,
    // and are named by index.
    EXPECT_EQ(u.names, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(u.ends, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    EXPECT_EQ(u.flags, std::vector<bool>(4, true));
    // A total length of 0 gives one unit per label, so the ends are 1, 2 and 3; a count of 0 gives
    // an empty sequence.
    EXPECT_EQ(tovek::label_sequence::make_uniform(3, 0.0).ends, (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(tovek::label_sequence::make_uniform(0, 5.0).empty());
}
