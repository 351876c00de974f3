/*
 * Checks how the voice database builds subfile names in its folder and archive layouts, how
 * entries copy their loaders and condensed blocks, how units are found by label and attribute, how
 * label cursors walk an entry, and how group values and archive words are read. The voice helper
 * fixes the folder and suffixes, so every naming expectation below is the name composed for that
 * one setup. Most entries come from add_entry, whose labels end 0.1 apart.
 */
#include "database/database.h"
#include "database/database_names.h"

#include "container/nofs_stream.h"

#include "clf/language_data.h"
#include "clf/languages.h"
#include "clf/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using tovek::database;
using tovek::label_cursor;
using tovek::label_sequence;

namespace {

// A voice whose acoustic kind is "feat" and vocal-structure kind "vs".
std::shared_ptr<database> voice(bool archive_backed, bool structured = true) {
    // Every expected path below starts with folder F. archive_backed switches from folder paths to
    // archive entry names. structured picks acoustic folder A instead of B.
    auto db = std::make_shared<database>();
    db->folder = "F";
    db->archive_backed = archive_backed;
    db->config.acoustic_suffix = "feat";
    db->config.vocstruct_suffix = "vs";
    db->config.matching.structured = structured;
    return db;
}

// Builds a label sequence from (name, end time) pairs. An empty flags vector flags every label;
// otherwise flags is read at each label's index.
label_sequence tier(std::vector<std::pair<std::string, double>> labels,
                    std::vector<bool> flags = {}) {
    label_sequence s;
    for (size_t i = 0; i < labels.size(); ++i)
        s.append(labels[i].first, flags.empty() ? true : flags[i], labels[i].second);
    return s;
}

// Entries of the given label names, attributes and groups.
void add_entry(database& db, std::string name, std::string group, std::string attribute,
               std::vector<std::string> labels) {
    database::entry e;
    e.name = std::move(name);
    e.group = std::move(group);
    e.attribute = std::move(attribute);
    // The += runs before each append, so labels end at 0.1, 0.2, 0.3 and so on, and each label is
    // 0.1 long.
    double t = 0.0;
    for (auto& l : labels) e.labels.append(l, true, t += 0.1);
    db.entries.push_back(std::move(e));
}

} // namespace

// Pins each name constant to its literal text, so changing any of them fails here.
TEST(DatabaseNames, TheVoiceFormatsFixedNames) {
    namespace n = tovek::database_names;
    const std::vector<std::pair<std::string_view, std::string_view>> golden{
        {n::configuration, "configuration"},
        {n::configuration_path, "/configuration"},
        {n::rules, "segmentrules"},
        {n::rules_path, "/segmentrules"},
        {n::list, "roster"},
        {n::list_suffix, ".roster"},
        {n::data_group, "dat"},
        {n::data_folder, "/dat/"},
        {n::data_suffix, ".f32data"},
        {n::archive_data_prefix, "\x94"
                                 "data"},
        {n::label_kind, "lab"},
        {n::anchor_kind, "anch"},
        {n::condensed_kind, "cmpct"},
        {n::path_separator, "/"},
        {n::extension_separator, "."},
        {n::label_folder, "label"},
        {n::vocstruct_folder, "voc"},
        {n::acoustic_folder_a, "acs"},
        {n::acoustic_folder_b, "ac"},
        {n::factorized, "factorized"},
    };
    for (const auto& [value, expected] : golden) EXPECT_EQ(value, expected);
}

// Each case is a (group, item, kind) triple with the name a folder voice and an archive voice must
// give. The rows also fix the precedence between rules: configuration and segment rules ignore
// item and kind, an item of roster takes the list rule even in dat, and a kind picks its folder.
TEST(DatabaseNames, BothFormsOfEveryRule) {
    struct Case {
        std::string group, item, kind;
        std::string path;  // folder form
        std::string entry; // archive form
    };
    // An empty path marks a triple the folder layout refuses: dot-dot, a separator, an embedded
    // null or a backslash. The archive form still gives a name for each of these. An empty item
    // with a kind still composes, naming a file by its extension alone.
    const std::vector<Case> cases{
        {"configuration", "", "", "F/configuration", "\x91"},
        {"configuration", "x", "", "F/configuration", "\x91"},
        {"segmentrules", "", "", "F/segmentrules", "\x92"},
        {"normal", "roster", "", "F/normal.roster", "normal\x82\x93"},
        {"dat", "unit0", "", "F/dat/unit0.f32data",
         "\x94"
         "dataunit0"},
        {"dat", "roster", "", "F/dat.roster", "dat\x82\x93"}, // the list rule comes first
        {"dat", "", "", "F/dat", "dat"},
        {"model", "", "", "F/model", "model"},
        {"normal", "kaka", "lab", "F/normal/label/kaka.lab", "normal\x82\xA1\x82kaka\x81lab"},
        {"normal", "kaka", "anch", "F/normal/label/kaka.anch",
         "normal\x82\xA1\x82kaka\x81"
         "anch"},
        {"normal", "kaka", "feat", "F/normal/acs/kaka.feat",
         "normal\x82\xA3\x82kaka\x81"
         "feat"},
        {"normal", "kaka", "vs", "F/normal/voc/kaka.vs", "normal\x82\xA2\x82kaka\x81vs"},
        {"normal", "kaka", "cmpct", "F/normal/cmpct/kaka.cmpct",
         "normal\x82"
         "cmpct\x82kaka\x81"
         "cmpct"},
        {"normal", "", "lab", "F/normal/label/.lab", "normal\x82\xA1\x82\x81lab"},
        {"..", "x", "", "", ".."},
        {"a/b", "x", "lab", "", "a/b\x82\xA1\x82x\x81lab"},
        {std::string("x\0y", 3), "", "", "", std::string("x\0y", 3)},
        {"normal", "..", "lab", "", "normal\x82\xA1\x82..\x81lab"},
        {"normal", "a\\b", "", "", "normal"},
        {"normal", "k", "..", "", "normal\x82..\x82k\x81.."},
    };
    const auto folder_db = voice(false);
    const auto archive_db = voice(true);
    for (const Case& c : cases) {
        EXPECT_EQ(folder_db->subfile_name(c.group, c.item, c.kind), c.path)
            << c.group << "|" << c.item << "|" << c.kind;
        EXPECT_EQ(archive_db->subfile_name(c.group, c.item, c.kind), c.entry)
            << c.group << "|" << c.item;
        // Leaving out the kind must give the same name as passing an empty kind.
        if (c.kind.empty()) {
            EXPECT_EQ(folder_db->subfile_name(c.group, c.item), c.path);
            EXPECT_EQ(archive_db->subfile_name(c.group, c.item), c.entry);
        }
    }
    // Acoustic folder B without the structured layout.
    EXPECT_EQ(voice(false, false)->subfile_name("normal", "kaka", "feat"), "F/normal/ac/kaka.feat");
    EXPECT_EQ(voice(true, false)->subfile_name("normal", "kaka", "feat"),
              "normal\x82\xA4\x82kaka\x81"
              "feat");
    // One kind for both: the vocal-structure folder wins; a label kind wins over both.
    for (const char* k : {"both", "lab"}) {
        // Index 2 follows the one-letter group g and the byte after it, so it is the folder byte.
        // The expected values are the bytes the cases above use for the vocal-structure and label
        // kinds.
        auto db = voice(true);
        db->config.acoustic_suffix = k;
        db->config.vocstruct_suffix = k;
        EXPECT_EQ(db->subfile_name("g", "i", k)[2], std::string(k) == "lab" ? '\xA1' : '\xA2') << k;
    }
    // A folder ending in the separator is not normalised.
    auto slash = voice(false);
    slash->folder = "F/";
    EXPECT_EQ(slash->subfile_name("normal", "kaka", "lab"), "F//normal/label/kaka.lab");
    EXPECT_EQ(slash->subfile_name("normal", "roster"), "F//normal.roster");
    // Loaders: an empty acoustic kind names the group for every entry.
    auto db = voice(false);
    // The loader copies the database's matching settings and points back at the database. Its
    // frame_total starts at -1, the same as a fresh entry's loader.
    db->config.matching.frame_size = 72;
    auto a = db->make_acoustic_loader("normal", "kaka");
    EXPECT_EQ(a.source_name, "F/normal/acs/kaka.feat");
    EXPECT_EQ(a.database, db.get());
    EXPECT_EQ(a.settings.frame_size, 72);
    EXPECT_EQ(a.frame_total, -1);
    EXPECT_EQ(db->make_vocstruct_loader("normal", "kaka").source_name, "F/normal/voc/kaka.vs");
    db->config.acoustic_suffix.clear();
    EXPECT_EQ(db->make_acoustic_loader("normal", "kaka").source_name, "F/normal");
    EXPECT_EQ(db->make_acoustic_loader("normal", "toto").source_name, "F/normal");
}

// A default entry already owns both loaders, so they can be dereferenced with no setup.
TEST(DatabaseEntries, DefaultsCopiesAndMoves) {
    const database::entry fresh;
    EXPECT_EQ(fresh.acoustic_loader->settings.window, "full");
    EXPECT_EQ(fresh.acoustic_loader->settings.floor, -1000.0f);
    EXPECT_EQ(fresh.acoustic_loader->settings.window_parameter, 1.0);
    EXPECT_EQ(fresh.acoustic_loader->frame_total, -1);
    EXPECT_EQ(fresh.acoustic_loader->hop, 0.0);
    EXPECT_EQ(fresh.vocstruct_loader->database, nullptr);
    EXPECT_EQ(fresh.condensed, nullptr);
    // A fresh loader reports no frame count and loads nothing.
    EXPECT_FALSE(fresh.acoustic_loader->frame_count());
    EXPECT_EQ(fresh.vocstruct_loader->load(), nullptr);

    auto db = voice(false);
    auto e = std::make_unique<database::entry>();
    e->name = "kaka";
    e->labels = tier({{"k", 0.1}, {"a", 0.3}});
    e->anchors = tier({{"x", 0.05}});
    e->group_values = {0.1, 0.2};
    e->condensed = std::make_unique<tovek::acoustic::condensed_block>();
    // One run with a duration of 3 gives the block a size of 3, which the copy must keep.
    e->condensed->append_run(std::make_unique<tovek::acoustic::frame>(std::vector<float>{1, 2}),
                             3.0);
    e->acoustic_loader->source_name = "src";
    e->acoustic_loader->database = db.get();
    e->acoustic_loader->frame_total = 40;
    e->acoustic_loader->settings.window = "itakura";
    e->vocstruct_loader->hop = 0.01;
    // The original is destroyed right after the copy, so any block or loader the two shared would
    // be freed twice under ASan.
    database::entry copy(*e);
    e.reset(); // the copy owns its own block and loaders (ASan)
    ASSERT_NE(copy.condensed, nullptr);
    EXPECT_EQ(copy.condensed->size(), 3);
    EXPECT_EQ(copy.labels.names, (std::vector<std::string>{"k", "a"}));
    EXPECT_EQ(copy.anchors.size(), 1u);
    EXPECT_EQ(copy.group_values, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(copy.acoustic_loader->source_name, "src");
    EXPECT_EQ(copy.acoustic_loader->frame_total, 40);
    EXPECT_EQ(copy.acoustic_loader->settings.window, "itakura");
    EXPECT_EQ(copy.vocstruct_loader->hop, 0.01);

    // Growing the vector copies or moves entries; each loader is deleted once.
    std::vector<database::entry> v;
    // Twenty push_backs force reallocations, and erase shifts every later element, so copy or move
    // construction and assignment all run on entries.
    for (int i = 0; i < 20; ++i) v.push_back(copy);
    v.erase(v.begin());
    database::entry assigned;
    // Copy assignment must clone the block: the sizes agree but the addresses differ.
    assigned = v.back();
    EXPECT_EQ(assigned.condensed->size(), 3);
    EXPECT_NE(assigned.condensed.get(), v.back().condensed.get());
}

// Entries e0 and the unnamed entry share attribute Soft, while e1 has lowercase soft in group
// hard. Results are (entry, label) pairs in entry order, then label order. Label a sits at 0 and 2
// in e0, at 0 in e1 and at 1 in entry 2.
TEST(DatabaseUnits, FindUnitsFiltersByAttributeOrPair) {
    auto db = voice(false);
    add_entry(*db, "e0", "soft", "Soft", {"a", "k", "a"});
    add_entry(*db, "e1", "hard", "soft", {"a"});
    add_entry(*db, "", "soft", "Soft", {"o", "a"});
    // Built once here; the entries added later are only checked through get_entry_name.
    db->build_unit_index();
    auto where = [](const std::vector<label_cursor>& v) {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : v) out.emplace_back(c.entry_index, c.label_index);
        return out;
    };
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(where(db->find_units("a", "", false)), (P{{0, 0}, {0, 2}, {1, 0}, {2, 1}}));
    // With pair mode on but no attribute, the result equals the plain search.
    EXPECT_EQ(where(db->find_units("a", "", true)), (P{{0, 0}, {0, 2}, {1, 0}, {2, 1}}));
    EXPECT_EQ(where(db->find_units("a", "Soft", false)), (P{{0, 0}, {0, 2}, {2, 1}}));
    EXPECT_EQ(where(db->find_units("a", "soft", false)), (P{{1, 0}})); // case matters
    // In pair mode the attribute is matched against marked pairs, not against entry attributes.
    EXPECT_TRUE(db->find_units("a", "Soft", true).empty());            // no pairs marked
    db->config.groups.pairs.mark("hard", "ctx");
    // Marking hard to ctx makes ctx select the entries in group hard, which here is only e1.
    EXPECT_EQ(where(db->find_units("a", "ctx", true)), (P{{1, 0}}));
    EXPECT_TRUE(db->find_units("zz", "", false).empty());
    EXPECT_TRUE(db->find_units("zz", "ctx", true).empty());
    // An unnamed entry, or an index past the end, is named by its decimal index.
    EXPECT_EQ(db->get_entry_name(2), "2");
    EXPECT_EQ(db->get_entry_name(0), "e0");
    EXPECT_EQ(db->get_entry_name(99), "99");
    // Nine named entries and one unnamed one bring the count to 13, so the unnamed index has two
    // digits.
    for (int i = 0; i < 9; ++i) add_entry(*db, "n", "g", "", {"x"});
    add_entry(*db, "", "g", "", {"x"});
    ASSERT_EQ(db->entries.size(), 13u);
    EXPECT_EQ(db->get_entry_name(12), "12");
}

// Uses one entry with labels a, b and c ending at 0.1, 0.2 and 0.3. Only b is unflagged, and each
// label has its own group value.
TEST(DatabaseUnits, CursorsWalkOneEntry) {
    auto db = voice(false);
    add_entry(*db, "e", "g", "", {"a", "b", "c"});
    db->entries[0].labels.flags = {true, false, true};
    db->entries[0].group_values = {1.5, 2.5, 3.5};
    const label_cursor first{0, 0, db.get()};
    const label_cursor last{0, 2, db.get()};
    using S = std::vector<std::string>;
    // Radius r gives 2r+1 names, padded with sil past either end. A radius of zero or less gives
    // the label alone.
    EXPECT_EQ(first.get_context(2), (S{"sil", "sil", "a", "b", "c"}));
    EXPECT_EQ(last.get_context(2), (S{"a", "b", "c", "sil", "sil"}));
    EXPECT_EQ(first.get_context(0), (S{"a"}));
    EXPECT_EQ(first.get_context(-3), (S{"a"}));

    struct Case {
        int index;
        std::string phoneme;
        double duration, value;
        bool is_first, is_last;
    };
    // Indices -1 and 3 lie outside the entry and read as sil, with zero duration and zero value.
    // Index -1 counts as first and 3 as last.
    for (const Case& c : {Case{-1, "sil", 0, 0, true, false}, Case{0, "a", 0.1, 1.5, true, false},
                          Case{2, "c", 0.1, 3.5, false, true}, Case{3, "sil", 0, 0, false, true}}) {
        const label_cursor k{0, c.index, db.get()};
        EXPECT_EQ(k.get_phoneme(), c.phoneme) << c.index;
        EXPECT_NEAR(k.get_duration(), c.duration, 1e-12) << c.index;
        EXPECT_EQ(k.get_group_value(), c.value) << c.index;
        EXPECT_EQ(k.is_first(), c.is_first) << c.index;
        EXPECT_EQ(k.is_last(), c.is_last) << c.index;
    }
    // next past the last label stays outside the entry, and prev brings it back to c.
    const label_cursor beyond = last.next();
    EXPECT_EQ(beyond.get_label().name, "sil");
    EXPECT_EQ(beyond.get_label().end, 0.0);
    EXPECT_EQ(beyond.prev().get_phoneme(), "c");
    // The cases read true as the next label and false as the previous one. A true result needs the
    // label's own flag, a neighbour in that direction, and that neighbour's flag.
    EXPECT_FALSE(last.neighbour_flagged(true)); // flagged, but no neighbour
    EXPECT_FALSE(first.neighbour_flagged(false));
    EXPECT_FALSE(first.neighbour_flagged(true));                           // b is clear
    EXPECT_FALSE((label_cursor{0, 1, db.get()}.neighbour_flagged(false))); // its own flag is clear

    // Anchors: midway without a tier, the start of the one anchor label otherwise.
    auto mid = first.get_label();
    EXPECT_NEAR(mid.anchor, 0.05, 1e-12);
    EXPECT_TRUE(mid.flag);
    // The one anchor label ends at 0.7 and so starts at 0.0. That start becomes the anchor of all
    // three labels.
    db->entries[0].anchors = tier({{"x", 0.7}});
    for (int i = 0; i < 3; ++i) EXPECT_EQ((label_cursor{0, i, db.get()}.get_label().anchor), 0.0);

    // Cursors without a valid entry read like a label outside the entry.
    for (const label_cursor& bad : {label_cursor{99, 0, db.get()}, label_cursor{0, 0, nullptr}}) {
        EXPECT_EQ(bad.get_phoneme(), "sil");
        EXPECT_EQ(bad.get_duration(), 0.0);
        EXPECT_TRUE(bad.is_last());
        EXPECT_FALSE(bad.neighbour_flagged(true));
    }
}

// Loads the Japanese romaji phone list from the test data directory. The labels last 0.1, 0.05,
// 0.25, 0.05 and 0.25, and the phone list splits them into groups. Each label gets its group's
// summed duration: sil and k get 0.15, a and t get 0.3, and o gets 0.25.
TEST(DatabaseUnits, GroupValuesFromThePhoneList) {
    clf::set_data_dir("");
    clf::register_language_resources(ATELIER_CLF_DATA_DIR);
    auto env = clf::make_environment("japanese", "romaji");
    database::entry e;
    e.labels = tier({{"sil", 0.1}, {"k", 0.15}, {"a", 0.4}, {"t", 0.45}, {"o", 0.7}});
    e.compute_label_values(env);
    ASSERT_EQ(e.group_values.size(), 5u);
    const double expected[5] = {0.15, 0.15, 0.3, 0.3, 0.25};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(e.group_values[i], expected[i], 1e-12) << i;
    // Here k and t form one group, so both carry the whole 0.2 + 0.3 = 0.5.
    e.labels = tier({{"k", 0.2}, {"t", 0.5}});
    e.compute_label_values(env);
    EXPECT_NEAR(e.group_values[0], 0.5, 1e-12);
    EXPECT_NEAR(e.group_values[1], 0.5, 1e-12);
    e.compute_label_values(nullptr);
    EXPECT_EQ(e.group_values.size(), 2u); // left as it was
}

// Uses a memory-backed archive. An empty entry, a six-byte entry and a missing entry all give no
// words. Eight bytes give two floats in memory order.
TEST(DatabaseArchive, WordsOfAnEntry) {
    nofs::archive a(std::make_unique<nofs::memstream>(1 << 16), true);
    ASSERT_TRUE(a.write_entry("zero", ""));
    ASSERT_TRUE(a.write_entry("six", std::string(6, 'x')));
    std::string eight(8, '\0');
    const float v[2] = {1.5f, -2.0f};
    std::memcpy(eight.data(), v, 8);
    ASSERT_TRUE(a.write_entry("eight", eight));
    EXPECT_TRUE(tovek::read_archive_words(a, "zero").empty());
    EXPECT_TRUE(tovek::read_archive_words(a, "six").empty());
    EXPECT_TRUE(tovek::read_archive_words(a, "missing").empty());
    EXPECT_EQ(tovek::read_archive_words(a, "eight"), (std::vector<float>{1.5f, -2.0f}));
}

// A fresh database's model cache is empty, so a lookup of key {1} misses.
TEST(DatabaseEntries, ANewDatabaseHoldsAnEmptyModelCache) {
    auto db = std::make_shared<database>();
    EXPECT_EQ(db->model_cache.size(), 0u);
    std::vector<float> out;
    EXPECT_FALSE(db->model_cache.find({1}, out));
}
