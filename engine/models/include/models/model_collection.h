// Named condition vectors of one sequence model, all of one length. find adds
// an empty entry for an absent name, so a collection serves one thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovek {

class model_collection {
public:
    std::unordered_map<std::string, std::vector<float>> entries; // names byte for byte
    std::int32_t blob_length = 0; // set by the first insert, even to 0

    // True when name holds a blob of blob_length floats afterwards; a blob
    // of another length is dropped. A name already present keeps its blob.
    bool insert(std::string name, std::vector<float> blob);

    // A copy of the stored blob; an absent name gets an empty entry and an
    // empty result.
    std::vector<float> find(std::string name);

    // insert of the file's floats; an unreadable file gives an empty blob.
    bool load(std::string name, std::string path);
};

} // namespace tovek
