// The voice writer: a whole voice in memory written as a voice folder or as
// one container file, in the forms the database loading reads back.
#pragma once

#include "config/label_sequence.h"
#include "config/ruleset.h"
#include "config/voice_config.h"
#include "series/acoustic.h"
#include "series/condensed_block.h"
#include "series/vocstruct.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovek {

struct voice_source {
    struct entry {
        std::string group;
        std::string name; // may be empty: the entry's index stands in
        label_sequence labels;
        label_sequence anchors; // none written when empty
        acoustic::block acoustic;
        vocstruct::block vocstruct; // kvox frames
        std::unique_ptr<acoustic::condensed_block> condensed;
    };

    voice_config config;
    std::vector<entry> entries;
    std::map<std::string, std::vector<float>> data_items;  // named data items (unit models)
    std::map<std::string, std::vector<float>> float_files; // other float sub-files by name
    std::optional<ruleset> rules;
    std::map<std::string, std::string> descriptive; // container only: ".name", ".version", ...
    bool text_labels = false;                       // folder form only
};

// Both refuse (false, nothing left at the target) a target that exists, an
// entry outside the configured groups or in "singing", a configured group
// without entries, a (group, name) given twice, a name that cannot be a
// file name, an empty label tier, frames of another size than the
// configuration's, a missing condensed block when the voice has them, a
// configuration the loading would refuse, and any failed write. They write
// into a sibling temporary folder or file and rename it into place.
bool write_voice_folder(const std::string& folder, const voice_source& source);
bool write_voice_archive(const std::string& path, const voice_source& source);

} // namespace tovek
