/*
 * Writes a complete voice, either as a new folder or as one archive file, through a single driver
 * that checks and emits every sub-file. write_voice round-trips the configuration and orders
 * entries group by group. It then validates labels, acoustic frames, vocal-structure blocks and
 * condensed blocks and passes each to a sink. folder_sink writes plain files, while archive_sink
 * writes entries and frame tables into an in-memory archive. The public functions refuse an
 * existing target, build everything under a temporary name and then rename or link it into place,
 * removing the temporary on failure.
 */
#include "database/voice_writer.h"

#include "database/block_files.h"
#include "database/database.h"
#include "database/database_names.h"
#include "database/vocstruct_frames.h"
#include "database/vocstruct_xchg.h"

#include "config/label_file.h"
#include "container/nofs_stream.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tovek {

namespace fs = std::filesystem;
namespace names = database_names;

namespace {

struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

// Raw bytes of the floats in host byte order, 4 per value; an empty vector gives an empty string.
std::string bytes_of(const std::vector<float>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}

// Where the sub-files go: a folder being filled, or a container.
class sink {
public:
    // Each operation returns false on failure, and write_voice stops at the first false.
    virtual ~sink() = default;
    virtual bool bytes(const std::string& name, const std::string& data) = 0;
    virtual bool acoustic_block(const std::string& name, const acoustic::block& b,
                                bool structured) = 0;
    virtual bool vocstruct_block(const std::string& name, const kvox_frameset& set, float hop) = 0;
    virtual bool condensed_block(const std::string& name, const acoustic::condensed_block& b) = 0;
};

class folder_sink final : public sink {
public:
    // Creates missing parent directories first; empty data makes an empty file. The fclose result
    // counts because buffered write errors may only show at close.
    bool bytes(const std::string& name, const std::string& data) override {
        if (!parent(name)) return false;
        FILE* f = std::fopen(name.c_str(), "wb");
        if (f == nullptr) return false;
        bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
        ok = std::fclose(f) == 0 && ok;
        return ok;
    }
    // The structured flag is ignored here; the flattened values are written as raw floats.
    bool acoustic_block(const std::string& name, const acoustic::block& b, bool) override {
        return bytes(name, bytes_of(b.flatten()));
    }
    bool vocstruct_block(const std::string& name, const kvox_frameset& set, float) override {
        // hop is unused here; the frames and their conf go through write_block_file.
        return parent(name) && vocstruct::write_block_file(name, set);
    }
    bool condensed_block(const std::string& name, const acoustic::condensed_block& b) override {
        return bytes(name, bytes_of(b.flatten()));
    }

private:
    static bool parent(const std::string& name) {
        std::error_code ec;
        // The error_code overload reports failure instead of throwing; an existing directory is
        // not an error.
        fs::create_directories(fs::path(name).parent_path(), ec);
        return !ec;
    }
};

class archive_sink final : public sink {
public:
    // The archive sits on an in-memory stream; nothing reaches disk until write_voice_archive
    // reads the stream out after commit.
    archive_sink() : archive(std::make_unique<nofs::memstream>(1 << 20), true) {}
    bool bytes(const std::string& name, const std::string& data) override {
        return archive.write_entry(name, data);
    }
    bool acoustic_block(const std::string& name, const acoustic::block& b,
                        bool structured) override {
        return acoustic::write_frame_table(archive, name, b, structured);
    }
    bool vocstruct_block(const std::string& name, const kvox_frameset& set, float hop) override {
        // The frame count comes from the conf's nfrm, so set.frames must hold that many entries;
        // only pointers are gathered.
        const int32_t n = kvox_scalar_int(kvox_container_get(set.conf, kvox_conf_nfrm));
        std::vector<const kvox_container*> frames(set.frames, set.frames + n);
        return vocstruct::write_frame_table(archive, name, set.conf, frames, hop);
    }
    bool condensed_block(const std::string& name, const acoustic::condensed_block& b) override {
        // Each stored frame becomes a float field with its values and an always-present integer
        // scalar with its duration.
        nofs::frame::layout l(2);
        l[0].kind = nofs::frame::class_float;
        l[1].kind = nofs::frame::class_iscalar | nofs::frame::kind_always_present;
        std::vector<nofs::frame::field_list> frames;
        for (int32_t i = 0; i < b.stored_count(); ++i) {
            const double d = b.get_stored_duration(i);
            // Durations must be whole and within 1 to INT32_MAX: 3.0 is stored as 3, while 2.5, 0
            // or NaN refuse the whole block.
            if (!(d >= 1.0 && d <= 2147483647.0 && d == std::trunc(d))) return false;
            nofs::frame::field_list f(2);
            const auto& values = b.get_stored_frame(i)->values;
            auto v =
                std::make_unique<nofs::frame::float_field>(static_cast<uint32_t>(values.size()));
            v->data = values;
            f.places[0] = std::move(v);
            f.places[1] = std::make_unique<nofs::frame::iscalar_field>(static_cast<int32_t>(d));
            frames.push_back(std::move(f));
        }
        // The table is created with its layout first; frames are added only when there are any.
        return archive.write_frame_table(name, l, std::string()) &&
               (frames.empty() || archive.update_frames(name, std::move(frames)));
    }

    nofs::archive archive;
};

// The conf of a voice's vocal-structure blocks, from its analysis settings.
container_ptr block_conf(const analysis_settings& a, int32_t nfrm, double hop) {
    // nchannel channels need nchannel - 1 edges, clamped at 0: with nchannel = 5, chanfreq must
    // hold at least 4 values.
    const int32_t nedges = std::max(a.nchannel - 1, 0);
    if (static_cast<int32_t>(a.chanfreq.size()) < nedges) return nullptr;
    kvox_conf_options* o = kvox_conf_options_new();
    o->thop = static_cast<float>(hop);
    o->maxnhar = a.maxnhar;
    o->maxnhare = a.maxnhare;
    o->npsd = a.npsd;
    o->nchannel = a.nchannel;
    o->lipradius = static_cast<float>(a.lipradius);
    float* edges =
        static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(std::max(nedges, 1))));
    for (int32_t i = 0; i < nedges; ++i)
        edges[i] = static_cast<float>(a.chanfreq[static_cast<size_t>(i)]);
    std::free(o->chanfreq);
    o->chanfreq = edges;
    container_ptr c(kvox_conf_new(o, static_cast<float>(a.fnyq)));
    // The options are freed right after kvox_conf_new, whatever it returned.
    kvox_conf_options_free(o);
    if (!c) return nullptr;
    // nfrm is the block's frame count and nspec comes from the analysis settings; neither is set
    // through the options.
    kvox_container_set_int(c.get(), kvox_conf_nfrm, nfrm);
    kvox_container_set_int(c.get(), kvox_conf_nspec, a.nspec);
    return c;
}

struct frameset_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};

std::unique_ptr<kvox_frameset, frameset_deleter> frameset_of(const vocstruct::block& b,
                                                             const kvox_container* conf) {
    // In write_voice the conf's nfrm is b.size(), so the set and the block agree on the frame
    // count.
    std::unique_ptr<kvox_frameset, frameset_deleter> set(kvox_frameset_new(conf, 0));
    if (!set) return nullptr;
    for (int32_t i = 0; i < b.size(); ++i) {
        const auto* k =
            dynamic_cast<const vocstruct::kvox_frame*>(b.frames[static_cast<size_t>(i)].get());
        // Only kvox_frame entries holding a container are accepted; any other frame refuses the
        // whole block.
        if (k == nullptr || !k->container) return nullptr;
        // Each container is copied, so the set does not share containers with the block.
        set->frames[i] = kvox_container_copy(k->container.get());
    }
    return set;
}

std::string label_bytes(const label_sequence& s, bool text) {
    // An empty string marks a codec failure, which callers treat as refusal.
    if (text) {
        label_text codec;
        return codec.write(s) ? codec.buffer : std::string();
    }
    label_binary codec;
    return codec.write(s) ? codec.buffer : std::string();
}

// Everything a voice needs to load back, written through `out`; `names`
// holds the source's configuration and gives every sub-file name.
bool write_voice(const voice_source& src, database& names, sink& out, bool archive_form) {
    // The configuration as the loading will see it: written, read back, and
    // then put to the loading's test.
    config_binary conf_codec;
    // The size must fit in uint32_t because interpret takes the length as that type.
    if (!voice_config::serialize(conf_codec, src.config) || conf_codec.buffer.size() > UINT32_MAX)
        return false;
    {
        const config_binary reader;
        voice_config read_back;
        if (!voice_config::interpret(reader, read_back, conf_codec.buffer.data(),
                                     static_cast<uint32_t>(conf_codec.buffer.size())))
            return false;
        // names gets the read-back config, so every sub-file name below follows what loading will
        // read.
        names.config = std::move(read_back);
    }
    if (!names.config_accepted()) return false;
    const voice_config& cfg = names.config;
    // Entries in load order: group by group as configured, then as given.
    std::vector<std::vector<const voice_source::entry*>> by_group;
    // Refuses any entry in the "singing" group and any repeated group and name pair.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& e : src.entries) {
        if (e.group == "singing" || !seen.insert({e.group, e.name}).second) return false;
    }
    // Groups follow the configured order with "singing" skipped; each remaining group needs at
    // least one entry.
    for (const std::string& group : cfg.groups.group_names) {
        if (group == "singing") continue;
        by_group.emplace_back();
        for (const auto& e : src.entries)
            if (e.group == group) by_group.back().push_back(&e);
        if (by_group.back().empty()) return false;
    }
    // With groups a and b configured and entries in a, b and c, 2 entries are placed against 3
    // given, and the voice is refused.
    size_t placed = 0;
    for (const auto& g : by_group) placed += g.size();
    if (placed != src.entries.size()) return false; // an entry of a group not configured

    const dtw_settings& m = cfg.matching;
    // Structured frames hold 3 values plus coefficients and extras, e.g. 3 + 12 + 2 = 17;
    // otherwise each frame holds frame_size values.
    const int64_t frame_values =
        m.structured ? int64_t{3} + m.coefficient_count + m.extra_count : m.frame_size;
    // index runs across all groups, so an unnamed entry is filed under its position in load order,
    // e.g. the third entry overall becomes "2".
    size_t index = 0;
    for (size_t gi = 0; gi < by_group.size(); ++gi) {
        std::vector<std::string> list;
        for (const voice_source::entry* e : by_group[gi]) {
            const std::string item = e->name.empty() ? std::to_string(index) : e->name;
            ++index;
            // The list keeps the name as given, empty for an unnamed entry.
            list.push_back(e->name);
            // Names that could not be file names are refused in both forms.
            if (names.subfile_path(e->group, item, std::string(names::label_kind)).empty())
                return false;
            if (e->labels.empty()) return false;
            // Text labels are used only in folder form; archives always get the binary codec.
            const std::string lab = label_bytes(e->labels, src.text_labels && !archive_form);
            if (lab.empty() ||
                !out.bytes(names.subfile_name(e->group, item, std::string(names::label_kind)), lab))
                return false;
            // Anchors are optional and written only when present.
            if (!e->anchors.empty()) {
                const std::string anch = label_bytes(e->anchors, src.text_labels && !archive_form);
                if (anch.empty() ||
                    !out.bytes(names.subfile_name(e->group, item, std::string(names::anchor_kind)),
                               anch))
                    return false;
            }
            // Every acoustic frame is checked against the matching settings before the block is
            // written.
            for (const auto& f : e->acoustic.frames) {
                const auto* a = dynamic_cast<const acoustic::frame*>(f.get());
                if (a == nullptr || static_cast<int64_t>(a->values.size()) != frame_values)
                    return false;
                if (m.structured &&
                    (a->coef_count != m.coefficient_count || a->tail_count != m.extra_count))
                    return false;
            }
            if (!out.acoustic_block(names.subfile_name(e->group, item, cfg.acoustic_suffix),
                                    e->acoustic, m.structured))
                return false;
            // Each entry gets its own conf, carrying its block's frame count and hop.
            container_ptr conf = block_conf(cfg.analysis, e->vocstruct.size(), e->vocstruct.hop);
            if (!conf) return false;
            auto set = frameset_of(e->vocstruct, conf.get());
            if (!set ||
                !out.vocstruct_block(names.subfile_name(e->group, item, cfg.vocstruct_suffix), *set,
                                     static_cast<float>(e->vocstruct.hop)))
                return false;
            // A condensed block is required when matching is condensed and ignored otherwise.
            if (m.condensed) {
                if (!e->condensed ||
                    !out.condensed_block(
                        names.subfile_name(e->group, item, std::string(names::condensed_kind)),
                        *e->condensed))
                    return false;
            }
        }
        // After a group's entries, its name list is written as a string group.
        config_binary codec;
        if (!codec.write_string_group(list)) return false;
        std::string group_name;
        // front() exists because empty groups were refused above; the loop finds the configured
        // name equal to that entry's group.
        for (const std::string& g : cfg.groups.group_names)
            if (g == by_group[gi].front()->group) group_name = g;
        if (!out.bytes(names.subfile_name(group_name, std::string(names::list)), codec.buffer))
            return false;
    }
    // The configuration goes out after all groups, as the bytes serialized at the start.
    if (!out.bytes(names.subfile_name(std::string(names::configuration), std::string()),
                   conf_codec.buffer))
        return false;
    for (const auto& [name, values] : src.data_items) {
        // Data items go under the data group by their own names; an empty sub-file name refuses
        // the voice.
        const std::string n = names.subfile_name(std::string(names::data_group), name);
        if (n.empty() || !out.bytes(n, bytes_of(values))) return false;
    }
    for (const auto& [name, values] : src.float_files) {
        // Float files use their own name as the group; an empty name is refused.
        const std::string n = names.subfile_name(name, std::string());
        if (n.empty() || name.empty() || !out.bytes(n, bytes_of(values))) return false;
    }
    // Rules are optional.
    if (src.rules) {
        ruleset_binary codec;
        if (!codec.write(*src.rules) ||
            !out.bytes(names.subfile_name(std::string(names::rules), std::string()), codec.buffer))
            return false;
    }
    // Descriptive items are written under their raw names, and only in archive form.
    if (archive_form)
        for (const auto& [name, value] : src.descriptive)
            if (!out.bytes(name, value)) return false;
    return true;
}

bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status makes a dangling symlink count as existing; the error_code form does not
    // throw.
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

bool write_voice_folder(const std::string& folder, const voice_source& source) {
    if (folder.empty() || exists(folder)) return false;
    std::string tmp = folder + ".XXXXXX";
    // mkdtemp creates a unique directory beside the target with owner-only access; the permissions
    // are then opened to 0755.
    if (mkdtemp(tmp.data()) == nullptr) return false;
    fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    database names;
    // Sub-file paths resolve inside the temporary folder, which becomes the target in one rename.
    names.folder = tmp;
    folder_sink out;
    bool ok = write_voice(source, names, out, false);
    std::error_code ec;
    if (ok) {
        fs::rename(tmp, folder, ec);
        ok = !ec;
    }
    // On any failure the temporary folder and everything in it are removed.
    if (!ok) fs::remove_all(tmp, ec);
    return ok;
}

bool write_voice_archive(const std::string& path, const voice_source& source) {
    if (path.empty() || exists(path)) return false;
    database names;
    names.archive_backed = true;
    archive_sink out;
    // commit must succeed before the stream is read out.
    if (!write_voice(source, names, out, true) || !out.archive.commit()) return false;
    const std::string bytes = out.archive.get_stream()->read_all();
    std::string tmp = path + ".XXXXXX";
    // mkstemp creates the temporary file with mode 0600; fchmod widens it to 0644.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    fchmod(fd, 0644);
    FILE* f = fdopen(fd, "wb");
    // Without a FILE the descriptor is closed directly and the temporary file removed.
    if (f == nullptr) {
        close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    // link() refuses an existing target, so a file made meanwhile is kept.
    if (ok) ok = link(tmp.c_str(), path.c_str()) == 0;
    // The temporary name is removed either way; on success the data stays reachable through the
    // new link.
    std::remove(tmp.c_str());
    return ok;
}

} // namespace tovek
