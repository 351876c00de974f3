// The in-memory voice database: its configuration, its entries with their
// labels and block loaders, the unit index by phoneme, the language
// environment and, for a packed voice, the open container; the naming of
// its sub-files; unit lookup and the label cursors that walk an entry.
#pragma once

#include "config/label_sequence.h"
#include "config/voice_config.h"
#include "container/nofs_archive.h"
#include "database/block_loader.h"
#include "models/model_cache.h"
#include "series/condensed_block.h"

#include "clf/environment.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovek {

struct label_cursor;

// Made with std::make_shared and shared by the engines that use it; entries
// and cursors point at it, so it is neither copied nor moved. Readers on
// several threads are fine once it is loaded.
class database {
public:
    struct entry {
        entry();
        // A deep copy: a clone of the condensed block and fresh loaders with
        // the source loaders' fields.
        entry(const entry& other);
        entry(entry&& other) noexcept;
        entry& operator=(const entry& other);
        entry& operator=(entry&& other) noexcept;
        ~entry();

        // Every label gets the total duration of its run: a vowel and the
        // labels up to the next vowel (the labels before the first vowel
        // form a run too). Without an environment the values stay empty.
        void compute_label_values(std::shared_ptr<clf::environment> language);

        std::string name; // empty: the entry's index stands in
        std::string attribute;
        std::string group;
        label_sequence labels;
        label_sequence anchors;
        std::vector<double> group_values; // one per label
        std::unique_ptr<acoustic::condensed_block> condensed;
        std::unique_ptr<acoustic::block_loader> acoustic_loader;   // never null
        std::unique_ptr<vocstruct::block_loader> vocstruct_loader; // never null
    };

    database() = default;
    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // Loading, once per object (a second load returns false and changes
    // nothing): the configuration, which must pass the usability test on
    // both paths, every group's entries, the language environment, each
    // entry's tiers, loaders and condensed block, and the unit index. A
    // failed load leaves the database partly filled. Errors of the language
    // front end give false with their text in last_load_error().
    bool load(std::string folder_path, bool skip_entry_data, bool attach_language);
    // The stream goes to the archive in every case.
    bool load_from_stream(std::unique_ptr<nofs::stream> stream, bool skip_entry_data,
                          bool attach_language);
    bool load_contents(bool skip_entry_data, bool attach_language);
    bool load_group(std::string group);
    bool load_entry_data();
    const std::string& last_load_error() const { return last_load_error_; }

    // Stores the folder, reads its configuration file when it is a readable
    // regular file, and tells whether the configuration can be used.
    bool load_voice_config(std::string folder_path);
    // Kind names set, a finite non-zero period, a finite positive hop, a
    // positive frame size, and with the structured layout non-negative counts
    // and frame_size = 3 + coefficient_count + extra_count.
    bool has_usable_voice_config() const;
    // The usability test and a finite, non-zero analysis period: what both
    // load paths require of a configuration.
    bool config_accepted() const;
    std::vector<std::string> load_entry_list(std::string group);
    // One payload per unit model name (empty when missing); nothing for a
    // folder database.
    std::vector<std::string> read_unit_model_blobs();
    std::string read_config_entry();

    std::unique_ptr<label_sequence> load_phoneme_labels(std::string group, std::string item);
    std::unique_ptr<label_sequence> load_anchor_labels(std::string group, std::string item);
    // Binary when the data begins FC FC 00 00, else text; null when empty or
    // refused.
    std::unique_ptr<label_sequence> load_label_file(std::string name);
    std::unique_ptr<acoustic::condensed_block> load_condensed_block(std::string group,
                                                                    std::string item);
    // Takes the stream, replaces any earlier archive, sets archive_backed and
    // reads the configuration entry; false when there is none or it is refused.
    bool open_archive(std::unique_ptr<nofs::stream> stream);

    // The name of a sub-file: a path under folder, or an entry name of the
    // archive when archive_backed. The folder form is empty when group, item
    // or kind could leave the folder ("/", "\", a NUL byte, "." or "..").
    std::string subfile_name(std::string group, std::string item, std::string kind) const;
    std::string subfile_name(std::string group, std::string item) const;
    std::string subfile_path(std::string group, std::string item, std::string kind) const;
    std::string subfile_entry(std::string group, std::string item, std::string kind) const;
    acoustic::block_loader make_acoustic_loader(std::string group, std::string item);
    vocstruct::block_loader make_vocstruct_loader(std::string group, std::string item);

    // The units stored under the key; with a context, those whose entry
    // suits it: its attribute equals the context, or in pair mode (group,
    // context) is an allowed pair. Index order is kept.
    std::vector<label_cursor> find_units(std::string key, std::string context,
                                         bool pair_mode) const;
    // The entry's name, or its index in decimal when the name is empty (or
    // the index is outside the entries).
    std::string get_entry_name(int32_t i) const;
    // One cursor per label of every entry, under the label's name.
    void build_unit_index();

    // The loaders' work when they have a database: from the archive when one
    // is open, else from the loose files. Ranges from the archive must lie
    // in 0 <= first < last <= frame_total; from loose files first = last
    // gives an empty view. Failures give false or null.
    bool count_acoustic_frames(acoustic::block_loader& loader);
    bool count_vocstruct_frames(vocstruct::block_loader& loader);
    std::unique_ptr<acoustic::ranged_block> load_acoustic_range(acoustic::block_loader& loader,
                                                                int32_t first, int32_t last);
    std::unique_ptr<vocstruct::ranged_block> load_vocstruct_range(vocstruct::block_loader& loader,
                                                                  int32_t first, int32_t last);
    std::unique_ptr<acoustic::block> load_acoustic_block(acoustic::block_loader& loader);
    std::unique_ptr<vocstruct::block> load_vocstruct_block(vocstruct::block_loader& loader);

    std::string folder;
    std::unique_ptr<nofs::archive> archive;
    voice_config config;
    bool archive_backed = false;
    std::vector<entry> entries;
    std::unordered_map<std::string, std::vector<label_cursor>> unit_index;
    std::shared_ptr<clf::environment> environment;
    // Unit model outputs shared by every engine of this voice; empty after
    // loading.
    tovek::nn::model_cache model_cache;

private:
    bool loading_started_ = false;
    std::string last_load_error_;
};

// One label of one entry. Positions outside the entry's labels, and a
// cursor without a valid entry, read as "sil" and zero times.
struct label_cursor {
    struct label_record {
        std::string name;
        bool flag = false;
        double start = 0.0;
        double anchor = 0.0;
        double end = 0.0;
    };

    label_cursor next() const { return {entry_index, label_index + 1, database}; }
    label_cursor prev() const { return {entry_index, label_index - 1, database}; }
    bool is_first() const { return label_index <= 0; }
    bool is_last() const;
    std::string get_phoneme() const;
    double get_duration() const;
    // The anchor is the start of the anchor tier's label of the same index
    // (its last one when shorter), or the label's middle without a tier.
    label_record get_label() const;
    // The names of labels i - n .. i + n, "sil" outside the entry.
    std::vector<std::string> get_context(int32_t n) const;
    // Both this label and its neighbour on that side are flagged.
    bool neighbour_flagged(bool forward) const;
    const tovek::database::entry& get_entry() const;
    double get_group_value() const;

    int32_t entry_index = 0;
    int32_t label_index = 0;
    const tovek::database* database = nullptr; // not owned; outlives the cursor

private:
    const tovek::database::entry* entry_or_null() const;
    bool in_range() const;
};

// The entry's bytes as little-endian 32-bit words; empty when it is missing,
// empty or not a whole number of words.
std::vector<float> read_archive_words(nofs::archive& archive, std::string name);

} // namespace tovek
