/*
 * On first use, builds the 51 interpreter keys and the group key by passing each through
 * unscramble_name, and serves them by number. config_keyword_table lists only the keys of kind 1
 * or 2, plus the group key in the last slot. Its kind_of lets the text reader map a key from a
 * file to its kind, and any key not listed gives 0.
 */
#include "config/config_names.h"

#include "config/name_scrambler.h"

#include <stdexcept>

namespace tovek {

namespace {

struct scrambled_keys {
    std::array<std::string, 51> keys;
    std::string group;

    scrambled_keys() {
        // Entry i of interpreter_keys fills keys[i], and config_key(n) returns keys[n - 1].
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = unscramble_name(std::string(config_names::interpreter_keys[i].plain));
        group = unscramble_name(std::string(config_names::group_key));
    }
};

const scrambled_keys& scrambled() {
    static const scrambled_keys instance;
    return instance;
}

} // namespace

const std::string& config_key(int number) {
    // Only numbers 1 to 51 name a key; anything else throws.
    if (number < 1 || number > 51) throw std::out_of_range("no configuration key of that number");
    return scrambled().keys[static_cast<std::size_t>(number - 1)];
}

const std::string& config_group_key() {
    return scrambled().group;
}

config_keyword_table::config_keyword_table() {
    std::size_t next = 0;
    for (const config_key_def& key : config_names::interpreter_keys) {
        // Keys of other kinds read as kind 0, so the table skips them.
        if (key.kind != 1 && key.kind != 2) continue;
        names_[next] = config_key(key.number);
        kinds_[next++] = key.kind;
    }
    names_[next] = config_group_key();
    kinds_[next] = config_names::group_key_kind;
}

int config_keyword_table::kind_of(const std::string& scrambled_name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == scrambled_name) return kinds_[i];
    return 0;
}

const config_keyword_table& config_keywords() {
    static const config_keyword_table table;
    return table;
}

} // namespace tovek
