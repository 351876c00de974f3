// The eighteen language data files of "clf-data", registered by name.
#pragma once

#include <string>

namespace clf {

// Registers one unloaded resource chain per data file, each path being
// `folder` followed by the file's name ("/cmudict-07b.txt" and so on). Reads
// no file: each resource loads on first use.
void register_language_resources(const std::string& folder);

}  // namespace clf
