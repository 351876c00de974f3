#pragma once
// Reads a written file back through the resource chain that the editor
// registers for it, so the tool sees exactly what the language library sees.

#include "clf/dictionary.h"
#include "clf/phoneset.h"

#include <memory>
#include <string>

namespace clfdata {

// The chains of the registration table, over out-dir + file text.
std::unique_ptr<clf::multidict_resource>
load_multidict(const std::string& folder, const std::string& file, int flags, int layout);
std::unique_ptr<clf::dict_resource> load_dict(const std::string& folder, const std::string& file);
// A phone list loaded into a phone set; throws when the list is refused.
std::unique_ptr<clf::phoneset> load_phoneset(const std::string& folder, const std::string& file,
                                             bool strip_digits);

// Every phoneme of every reading is a phone of the set.
void check_readings(const clf::multidict_resource& dict, const clf::phoneset& phones,
                    const std::string& what);

} // namespace clfdata
