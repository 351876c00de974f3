/*
 * Maps a voice entry's group, item and kind to where its stored part lives: a path under the
 * database folder, or an entry name inside an archive. It also builds per-entry loaders from those
 * names. After loading, build_unit_index fills unit_index from every entry's label names, so
 * find_units can return the label cursors for one unit name, optionally filtered by the entry's
 * attribute or group pairing. A label_cursor holds an entry index, a label index and a database
 * pointer. Most of its accessors check both indices against the current entries before reading,
 * and fall back to "sil", zero or null when they are out of range. Copying an entry gives the copy
 * its own condensed block and its own loaders.
 */
#include "database/database.h"

#include "database/database_names.h"

#include "config/name_scrambler.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tovek {

namespace names = database_names;

namespace {

// A fixed name is recognised in scrambled form: the input is scrambled and
// compared with the stored scrambled name.
bool is_name(const std::string& s, std::string_view plain) {
    // A length mismatch returns false before either side goes through unscramble_name.
    return s.size() == plain.size() && unscramble_name(s) == unscramble_name(std::string(plain));
}

// Names from voice data must not lead out of the database folder.
bool safe_component(const std::string& s) {
    // The exact names "." and ".." are refused, while an empty string passes; subfile_path depends
    // on that for its optional kind and item.
    if (s == "." || s == "..") return false;
    // The explicit length 3 keeps the NUL in the search set, which a plain literal would end at,
    // so a slash, backslash or NUL anywhere refuses the name.
    return s.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Which subfolder a subfile kind is stored under; own means the kind string itself names the
// folder.
enum class kind_folder { label, vocstruct, acoustic_a, acoustic_b, own };

// Tests run in this order, so a kind equal to the label or anchor name goes to the label folder
// even if a configured suffix matches it too. The configured suffixes must match exactly, and the
// acoustic folder depends on whether matching is structured.
kind_folder folder_of(const std::string& kind, const voice_config& config) {
    if (is_name(kind, names::label_kind) || is_name(kind, names::anchor_kind))
        return kind_folder::label;
    if (kind == config.vocstruct_suffix) return kind_folder::vocstruct;
    if (kind == config.acoustic_suffix)
        return config.matching.structured ? kind_folder::acoustic_a : kind_folder::acoustic_b;
    return kind_folder::own;
}

} // namespace

// Archive entry names are used once open_archive has set archive_backed, and file paths under
// folder otherwise. Both builders take the same three parts, so callers need not know which
// storage is in use.
std::string database::subfile_name(std::string group, std::string item, std::string kind) const {
    return archive_backed ? subfile_entry(std::move(group), std::move(item), std::move(kind))
                          : subfile_path(std::move(group), std::move(item), std::move(kind));
}

// The two-part form, for subfiles with no kind such as lists, configuration and data blobs.
std::string database::subfile_name(std::string group, std::string item) const {
    return subfile_name(std::move(group), std::move(item), std::string());
}

std::string database::subfile_path(std::string group, std::string item, std::string kind) const {
    // Any unsafe part gives an empty string. Every loader in the database treats an empty name as
    // not found instead of opening it.
    if (!safe_component(group) || !safe_component(item) || !safe_component(kind)) return {};
    const std::string s(names::path_separator);
    if (!kind.empty()) {
        std::string sub;
        switch (folder_of(kind, config)) {
            case kind_folder::label:
                sub = names::label_folder;
                break;
            case kind_folder::vocstruct:
                sub = names::vocstruct_folder;
                break;
            case kind_folder::acoustic_a:
                sub = names::acoustic_folder_a;
                break;
            case kind_folder::acoustic_b:
                sub = names::acoustic_folder_b;
                break;
            case kind_folder::own:
                sub = kind;
                break;
        }
        // For example, group g, item i and a kind k that falls to own give folder, g, k and i
        // joined by the path separator, followed by the extension separator and k.
        return folder + s + group + s + sub + s + item + std::string(names::extension_separator) +
               kind;
    }
    // Without a kind, the fixed configuration and rules groups take precedence, then a list item,
    // then items of the data group. Any other group maps to its own folder path, and the item is
    // dropped.
    if (is_name(group, names::configuration))
        return folder + std::string(names::configuration_path);
    if (is_name(group, names::rules)) return folder + std::string(names::rules_path);
    // The empty check keeps two-part calls that pass no item away from the list and data cases.
    if (!item.empty() && is_name(item, names::list))
        return folder + s + group + std::string(names::list_suffix);
    if (!item.empty() && is_name(group, names::data_group))
        return folder + std::string(names::data_folder) + item + std::string(names::data_suffix);
    return folder + s + group;
}

// Archive names follow the same order of cases as subfile_path, with single-character codes from
// names in place of folder names.
std::string database::subfile_entry(std::string group, std::string item, std::string kind) const {
    const char sep = names::archive_separator;
    if (!kind.empty()) {
        std::string code;
        switch (folder_of(kind, config)) {
            case kind_folder::label:
                code = names::archive_label_folder;
                break;
            case kind_folder::vocstruct:
                code = names::archive_vocstruct_folder;
                break;
            case kind_folder::acoustic_a:
                code = names::archive_acoustic_folder_a;
                break;
            case kind_folder::acoustic_b:
                code = names::archive_acoustic_folder_b;
                break;
            case kind_folder::own:
                code = kind;
                break;
        }
        // For example, group g, item i and own kind k give g, k and i joined by the archive
        // separator, followed by the archive extension and k.
        return group + sep + code + sep + item + names::archive_extension + kind;
    }
    if (is_name(group, names::configuration)) return std::string(1, names::archive_configuration);
    if (is_name(group, names::rules)) return std::string(1, names::archive_rules);
    if (!item.empty() && is_name(item, names::list)) return group + sep + names::archive_list;
    if (!item.empty() && is_name(group, names::data_group))
        return std::string(names::archive_data_prefix) + item;
    return group;
}

// The loader keeps a raw pointer back to this database, so it must not outlive it. Its source name
// uses the configured acoustic suffix as the kind, which folder_of routes to one of the acoustic
// folders.
acoustic::block_loader database::make_acoustic_loader(std::string group, std::string item) {
    acoustic::block_loader l;
    l.database = this;
    l.source_name = subfile_name(std::move(group), std::move(item), config.acoustic_suffix);
    l.settings = config.matching;
    return l;
}

// Same as the acoustic loader, but without matching settings; the vocstruct suffix selects the
// vocstruct folder.
vocstruct::block_loader database::make_vocstruct_loader(std::string group, std::string item) {
    vocstruct::block_loader l;
    l.database = this;
    l.source_name = subfile_name(std::move(group), std::move(item), config.vocstruct_suffix);
    return l;
}

// An unknown key gives an empty result, and an empty context returns every cursor for the key
// unfiltered. Otherwise, a cursor is kept in pair mode when the configured pairs contain its
// entry's group with context, and in the other mode when its attribute equals context. Cursors
// whose entry index is out of range are dropped.
std::vector<label_cursor> database::find_units(std::string key, std::string context,
                                               bool pair_mode) const {
    const auto it = unit_index.find(key);
    if (it == unit_index.end()) return {};
    if (context.empty()) return it->second;
    std::vector<label_cursor> out;
    out.reserve(it->second.size());
    for (const label_cursor& c : it->second) {
        if (c.entry_index < 0 || static_cast<size_t>(c.entry_index) >= entries.size()) continue;
        const entry& e = entries[static_cast<size_t>(c.entry_index)];
        const bool suits =
            pair_mode ? config.groups.pairs.contains(e.group, context) : e.attribute == context;
        if (suits) out.push_back(c);
    }
    return out;
}

// Falls back to the decimal index for entries that are out of range or unnamed, the same item name
// load_entry_data uses; for example, index 7 with an empty name gives "7".
std::string database::get_entry_name(int32_t i) const {
    if (i >= 0 && static_cast<size_t>(i) < entries.size() &&
        !entries[static_cast<size_t>(i)].name.empty())
        return entries[static_cast<size_t>(i)].name;
    return std::to_string(i);
}

// Appends without clearing unit_index, so a second call would list each label twice. Cursors store
// indices, not entry pointers, so they survive reallocation of entries, but the database pointer
// must stay valid.
void database::build_unit_index() {
    for (size_t i = 0; i < entries.size(); ++i) {
        const label_sequence& labels = entries[i].labels;
        for (size_t j = 0; j < labels.size(); ++j)
            unit_index[labels.names[j]].push_back(
                label_cursor{static_cast<int32_t>(i), static_cast<int32_t>(j), this});
    }
}

// Each entry owns both loaders from construction, so code assigning through them needs no null
// check, except on an entry that has been moved from.
database::entry::entry()
    : acoustic_loader(std::make_unique<acoustic::block_loader>()),
      vocstruct_loader(std::make_unique<vocstruct::block_loader>()) {}

// Both loaders of o are dereferenced, so o must not be a moved-from entry. The condensed block is
// cloned, and each loader is copied into new storage owned by this entry.
database::entry::entry(const entry& o)
    : name(o.name), attribute(o.attribute), group(o.group), labels(o.labels), anchors(o.anchors),
      group_values(o.group_values),
      condensed(o.condensed ? owned_as<acoustic::condensed_block>(o.condensed->clone()) : nullptr),
      acoustic_loader(std::make_unique<acoustic::block_loader>(*o.acoustic_loader)),
      vocstruct_loader(std::make_unique<vocstruct::block_loader>(*o.vocstruct_loader)) {}

database::entry::entry(entry&& o) noexcept = default;

database::entry& database::entry::operator=(const entry& o) {
    // A temporary copy is built first and then move-assigned, so a throwing copy leaves this entry
    // unchanged. The self check avoids making a needless copy.
    if (this != &o) *this = entry(o);
    return *this;
}

database::entry& database::entry::operator=(entry&& o) noexcept = default;

database::entry::~entry() = default;

// A null language leaves group_values untouched. Otherwise every label gets the summed duration of
// the run it belongs to.
void database::entry::compute_label_values(std::shared_ptr<clf::environment> language) {
    if (!language) return;
    language->load();
    const clf::phoneset phones(language->phones);
    const size_t n = labels.size();
    group_values.assign(n, 0.0);
    std::vector<std::pair<size_t, double>> runs; // label count, total
    for (size_t i = 0; i < n; ++i) {
        const label_item item = labels.get_item(static_cast<int32_t>(i));
        // A new run opens at each vowel, and also at the first label, so leading consonants form
        // their own run. For example, k 0.1, a 0.2, t 0.1, i 0.3 form runs [k], [a,t] and [i],
        // giving the values 0.1, 0.3, 0.3, 0.3.
        if (runs.empty() || phones.is_vowel(item.name)) runs.emplace_back(0, 0.0);
        runs.back().first += 1;
        runs.back().second += item.end - item.start;
    }
    size_t p = 0;
    for (const auto& [count, total] : runs) {
        for (size_t k = 0; k < count; ++k) group_values[p + k] = total;
        p += count;
    }
}

// Returns null when the cursor has no database or its entry index lies outside the current
// entries. Every accessor below goes through this check.
const database::entry* label_cursor::entry_or_null() const {
    if (database == nullptr || entry_index < 0 ||
        static_cast<size_t>(entry_index) >= database->entries.size())
        return nullptr;
    return &database->entries[static_cast<size_t>(entry_index)];
}

bool label_cursor::in_range() const {
    const auto* e = entry_or_null();
    return e != nullptr && label_index >= 0 && static_cast<size_t>(label_index) < e->labels.size();
}

// A cursor with no entry counts as last, because count - 1 is then -1. Using int64 keeps count - 1
// from wrapping when the label list is empty.
bool label_cursor::is_last() const {
    const auto* e = entry_or_null();
    const int64_t count = e != nullptr ? static_cast<int64_t>(e->labels.size()) : 0;
    return label_index >= count - 1;
}

std::string label_cursor::get_phoneme() const {
    // Out-of-range positions read as "sil", so context windows that run past either end are padded
    // with silence.
    if (!in_range()) return "sil";
    return entry_or_null()->labels.names[static_cast<size_t>(label_index)];
}

double label_cursor::get_duration() const {
    if (!in_range()) return 0.0;
    const label_item item = entry_or_null()->labels.get_item(label_index);
    return item.end - item.start;
}

label_cursor::label_record label_cursor::get_label() const {
    label_record r;
    if (!in_range()) {
        r.name = "sil";
        return r;
    }
    const auto* e = entry_or_null();
    const label_item item = e->labels.get_item(label_index);
    r.name = item.name;
    r.flag = item.flag;
    r.start = item.start;
    r.end = item.end;
    // The anchor is the start of the matching anchor label when anchors were loaded, and otherwise
    // the label's midpoint; for example, start 0.2 and end 0.4 give 0.3.
    r.anchor =
        e->anchors.empty() ? (item.start + item.end) * 0.5 : e->anchors.get_item(label_index).start;
    return r;
}

// Returns 2n+1 names centred on this label, earlier neighbours first, and a negative n acts as 0.
// For example, n = 1 at the first label gives sil, the label's own name, then the next name.
std::vector<std::string> label_cursor::get_context(int32_t n) const {
    std::vector<std::string> out;
    const int32_t m = std::max(n, 0);
    out.reserve(static_cast<size_t>(2 * static_cast<int64_t>(m) + 1));
    for (int32_t k = m; k >= 1; --k)
        out.push_back(label_cursor{entry_index, label_index - k, database}.get_phoneme());
    out.push_back(get_phoneme());
    for (int32_t k = 1; k <= m; ++k)
        out.push_back(label_cursor{entry_index, label_index + k, database}.get_phoneme());
    return out;
}

// True only when this label is flagged and so is its neighbour in the given direction. The first
// label has no backward neighbour and the last has no forward one.
bool label_cursor::neighbour_flagged(bool forward) const {
    if (!in_range()) return false;
    const label_sequence& labels = entry_or_null()->labels;
    const auto i = static_cast<size_t>(label_index);
    if (!labels.flags[i]) return false;
    if (forward) return i + 1 < labels.size() && labels.flags[i + 1];
    return i >= 1 && labels.flags[i - 1];
}

// An invalid cursor asserts in debug builds. Without asserts it gets a shared, default-built
// static entry instead of an invalid access.
const database::entry& label_cursor::get_entry() const {
    const auto* e = entry_or_null();
    assert(e != nullptr && "label cursor outside its database's entries");
    if (e == nullptr) {
        static const database::entry none;
        return none;
    }
    return *e;
}

// Values exist only after compute_label_values has run; before that, or for indices past
// group_values, the result is 0.
double label_cursor::get_group_value() const {
    if (!in_range()) return 0.0;
    const auto* e = entry_or_null();
    const auto i = static_cast<size_t>(label_index);
    return i < e->group_values.size() ? e->group_values[i] : 0.0;
}

// Reads the entry as 4-byte floats in host byte order. An empty entry, or one whose size is not a
// multiple of 4, gives an empty vector, so a 10-byte entry is refused rather than cut to two
// floats.
std::vector<float> read_archive_words(nofs::archive& archive, std::string name) {
    const std::string payload = archive.read(std::move(name));
    if (payload.empty() || payload.size() % 4 != 0) return {};
    std::vector<float> out(payload.size() / 4);
    std::memcpy(out.data(), payload.data(), payload.size());
    return out;
}

} // namespace tovek
