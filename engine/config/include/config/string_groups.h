// The lists of part names that part-group files hold.
#pragma once

#include "config/config_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

// Fills `list` with the members of the last group entry. False when the codec
// gives no entries or a group entry is malformed; `list` is then empty, or
// untouched when there were no entries.
bool read_string_groups(const config_file& codec, std::vector<std::string>& list, const char* data,
                        std::uint32_t size);

// The group list of a configuration file; empty on any failure.
std::vector<std::string> load_string_groups_file(std::string path);

} // namespace tovek
