/*
 * Keeps named float blobs that must all have one length, fixed by the first non-empty blob
 * inserted.
 */
#include "models/model_collection.h"

#include "config/utilities.h"

namespace tovek {

bool model_collection::insert(std::string name, std::vector<float> blob) {
    // A collection of more than 2^31 floats per entry cannot be stored.
    if (blob.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto n = static_cast<std::int32_t>(blob.size());
    if (blob_length == 0) blob_length = n;
    if (n != blob_length) return false;
    // try_emplace leaves an existing entry alone, so a repeated name keeps its first blob and
    // still reports true.
    entries.try_emplace(std::move(name), std::move(blob));
    return true;
}

std::vector<float> model_collection::find(std::string name) {
    // An unknown name is added with an empty blob, and that empty vector is returned.
    return entries.try_emplace(std::move(name)).first->second;
}

bool model_collection::load(std::string name, std::string path) {
    return insert(std::move(name), read_raw_file(path));
}

} // namespace tovek
