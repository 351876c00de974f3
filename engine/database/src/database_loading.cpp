// Loading a voice database from a folder or from a container stream.
#include "database/database.h"

#include "database/database_names.h"

#include "config/label_file.h"
#include "config/string_groups.h"
#include "config/utilities.h"

#include "clf/languages.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tovek {

namespace names = database_names;

namespace {

// Turns a fixed name constant into an owned string for the name parameters, which take strings by
// value.
std::string fixed(std::string_view name) {
    return std::string(name);
}

} // namespace

// Besides the voice checks, the analysis period must be finite and nonzero. open_archive does not
// test this, so load_from_stream calls it separately.
bool database::config_accepted() const {
    const double period = config.analysis.period;
    return std::isfinite(period) && period != 0.0 && has_usable_voice_config();
}

bool database::has_usable_voice_config() const {
    const dtw_settings& m = config.matching;
    if (config.vocstruct_suffix.empty() || config.acoustic_suffix.empty()) return false;
    // A NaN or non-positive hop makes every later frame and time meaningless.
    if (!(std::isfinite(m.hop) && m.hop > 0.0) || m.frame_size <= 0) return false;
    // With structured matching, the frame size must equal three plus the coefficient and extra
    // counts; for example, 13 coefficients and 4 extras need frame_size 20. The sum is taken in 64
    // bits.
    if (m.structured &&
        (m.coefficient_count < 0 || m.extra_count < 0 ||
         static_cast<int64_t>(m.frame_size) != int64_t{3} + m.coefficient_count + m.extra_count))
        return false;
    return true;
}

// folder is set before the path is built, because subfile_name reads it, and it stays changed even
// if the load fails. config is replaced before it is checked, so a rejected file still leaves its
// values in place.
bool database::load_voice_config(std::string folder_path) {
    folder = std::move(folder_path);
    const std::string path = subfile_name(fixed(names::configuration), std::string());
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    // The file is opened only to confirm it can be read, and it is closed after the configuration
    // has been parsed.
    FILE* test = std::fopen(path.c_str(), "rb");
    if (test == nullptr) return false;
    voice_config loaded = voice_config::load_file(path);
    config = std::move(loaded);
    const bool ok = config_accepted();
    std::fclose(test);
    return ok;
}

// Without an archive, the list file is parsed from disk, and an empty path gives no names. With an
// archive, the entry is decoded by the binary string-group codec, and entries too large for its
// 32-bit length are refused.
std::vector<std::string> database::load_entry_list(std::string group) {
    const std::string name = subfile_name(std::move(group), fixed(names::list));
    if (!archive) return name.empty() ? std::vector<std::string>{} : load_string_groups_file(name);
    const std::string payload = archive->read(name);
    std::vector<std::string> list;
    if (payload.empty() || payload.size() > UINT32_MAX) return list;
    const config_binary codec;
    read_string_groups(codec, list, payload.data(), static_cast<uint32_t>(payload.size()));
    return list;
}

// Returns one blob per configured model name, in configuration order; a folder voice gets an empty
// vector.
std::vector<std::string> database::read_unit_model_blobs() {
    std::vector<std::string> out;
    if (!archive) return out;
    for (const std::string& model : config.unit_model_names)
        out.push_back(archive->read(subfile_name(fixed(names::data_group), model)));
    return out;
}

std::string database::read_config_entry() {
    if (!archive) return {};
    return archive->read(subfile_name(fixed(names::configuration), std::string()));
}

// The database is marked archive-backed before anything is read, so subfile_name switches to entry
// names for the configuration and for every later lookup.
bool database::open_archive(std::unique_ptr<nofs::stream> stream) {
    archive = std::make_unique<nofs::archive>(std::move(stream), false);
    archive_backed = true;
    const std::string data = read_config_entry();
    if (data.empty() || data.size() > UINT32_MAX) return false;
    const config_binary codec;
    return voice_config::interpret(codec, config, data.data(), static_cast<uint32_t>(data.size()));
}

// The name is an archive entry when an archive is open, and a file path otherwise. Either way,
// empty or oversized data gives null.
std::unique_ptr<label_sequence> database::load_label_file(std::string name) {
    const std::string data =
        archive ? archive->read(name) : (name.empty() ? std::string() : read_file(name));
    if (data.empty() || data.size() > UINT32_MAX) return nullptr;
    auto labels = std::make_unique<label_sequence>();
    const auto size = static_cast<uint32_t>(data.size());
    // A fixed four-byte prefix selects the binary label codec. Anything else, including data
    // shorter than four bytes, is parsed as text.
    const bool binary = data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0xFC &&
                        static_cast<unsigned char>(data[1]) == 0xFC && data[2] == 0 && data[3] == 0;
    bool ok;
    if (binary) {
        const label_binary codec;
        ok = codec.read(*labels, data.data(), size);
    } else {
        const label_text codec;
        ok = codec.read(*labels, data.data(), size);
    }
    return ok ? std::move(labels) : nullptr;
}

std::unique_ptr<label_sequence> database::load_phoneme_labels(std::string group, std::string item) {
    return load_label_file(
        subfile_name(std::move(group), std::move(item), fixed(names::label_kind)));
}

std::unique_ptr<label_sequence> database::load_anchor_labels(std::string group, std::string item) {
    return load_label_file(
        subfile_name(std::move(group), std::move(item), fixed(names::anchor_kind)));
}

std::unique_ptr<acoustic::condensed_block> database::load_condensed_block(std::string group,
                                                                          std::string item) {
    auto block = std::make_unique<acoustic::condensed_block>();
    const std::string name =
        subfile_name(std::move(group), std::move(item), fixed(names::condensed_kind));
    if (!archive) {
        if (name.empty() || !block->load_flat(read_raw_file(name))) return nullptr;
    } else {
        // Every frame of the entry is read, and each must hold exactly two places: a float vector
        // of values and an integer duration. Any other shape refuses the whole block.
        const auto frames = archive->read_frames(name, 0, -1);
        if (frames.empty()) return nullptr;
        for (const auto& f : frames) {
            if (f.size() != 2) return nullptr;
            const auto* values = dynamic_cast<const nofs::frame::float_field*>(f.places[0].get());
            const auto* duration =
                dynamic_cast<const nofs::frame::iscalar_field*>(f.places[1].get());
            if (values == nullptr || duration == nullptr) return nullptr;
            // A run of no frames is refused, and so is the block.
            if (!block->append_run(std::make_unique<acoustic::frame>(values->data),
                                   duration->value))
                return nullptr;
        }
    }
    // The hop is taken from the current configuration, not from the stored block.
    block->hop = config.matching.hop;
    return block;
}

// The list is loaded before the empty check, and a group with no names returns false, which fails
// the whole load. The group's attribute is copied into every entry of that group.
bool database::load_group(std::string group) {
    const std::vector<std::string> list = load_entry_list(group);
    // Looked up without adding: the configuration stays as it was read.
    const auto it = config.groups.group_attributes.find(group);
    const std::string attribute =
        it != config.groups.group_attributes.end() ? it->second : std::string();
    if (list.empty()) return false;
    for (const std::string& name : list) {
        entry e;
        e.name = name;
        e.attribute = attribute;
        e.group = group;
        entries.push_back(std::move(e));
    }
    return true;
}

// Labels are required and must be non-empty, while anchors are optional. A failure stops at that
// entry, leaving earlier entries filled and later ones without labels or loaders.
bool database::load_entry_data() {
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string group = entries[i].group;
        // Unnamed entries use their index as the item, the same fallback as get_entry_name.
        const std::string item = entries[i].name.empty() ? std::to_string(i) : entries[i].name;
        std::unique_ptr<label_sequence> labels = load_phoneme_labels(group, item);
        std::unique_ptr<label_sequence> anchors = load_anchor_labels(group, item);
        if (!labels) return false;
        entry& e = entries[i];
        e.labels = std::move(*labels);
        if (anchors) e.anchors = std::move(*anchors);
        if (e.labels.empty()) return false;
        // Label values need the language environment, which load_contents attaches before this
        // runs only when asked.
        if (environment) e.compute_label_values(environment);
        const acoustic::block_loader a = make_acoustic_loader(group, item);
        *e.acoustic_loader = a;
        e.acoustic_loader->settings = a.settings;
        const vocstruct::block_loader v = make_vocstruct_loader(group, item);
        *e.vocstruct_loader = v;
        // With condensed matching on, every entry must have a condensed block.
        if (config.matching.condensed) {
            e.condensed = load_condensed_block(group, item);
            if (!e.condensed) return false;
        }
    }
    return true;
}

// The order matters. Groups come first so entries exist, then the language so load_entry_data can
// compute label values, and the unit index last because it reads the loaded labels. A group named
// exactly "singing" is skipped.
bool database::load_contents(bool skip_entry_data, bool attach_language) {
    for (const std::string& group : config.groups.group_names) {
        if (group == "singing") continue;
        if (!load_group(group)) return false;
    }
    if (attach_language) {
        environment = clf::make_environment(config.language, config.phoneme_set);
        if (!environment) return false;
        environment->load();
    }
    if (skip_entry_data) return true;
    if (!load_entry_data()) return false;
    build_unit_index();
    return true;
}

namespace {

// The language front end's own errors, from voice data, end the load.
template <typename F> bool language_guarded(std::string& error, F&& f) {
    try {
        return f();
    } catch (const clf::environment::invalid_language_error& e) {
        error = e.what();
    } catch (const clf::environment::invalid_phoneset_error& e) {
        error = e.what();
    } catch (const clf::environment::missing_resource_error& e) {
        error = e.what();
    }
    return false;
}

} // namespace

bool database::load(std::string folder_path, bool skip_entry_data, bool attach_language) {
    // A database loads only once. The flag is set before any work, so even a failed load blocks a
    // retry on the same object.
    if (loading_started_) return false;
    loading_started_ = true;
    last_load_error_.clear();
    if (!load_voice_config(std::move(folder_path))) return false;
    return language_guarded(last_load_error_,
                            [&] { return load_contents(skip_entry_data, attach_language); });
}

bool database::load_from_stream(std::unique_ptr<nofs::stream> stream, bool skip_entry_data,
                                bool attach_language) {
    if (loading_started_) return false;
    loading_started_ = true;
    last_load_error_.clear();
    // The stream passes to the archive even when the configuration entry later proves missing or
    // unreadable.
    if (!open_archive(std::move(stream))) return false;
    // The same test as a folder voice: a voice without kind names or frame
    // settings would load with every entry pointing at one block.
    if (!config_accepted()) return false;
    return language_guarded(last_load_error_,
                            [&] { return load_contents(skip_entry_data, attach_language); });
}

} // namespace tovek
