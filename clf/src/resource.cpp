/*
 * Keeps one process-wide registry of named resources, which are looked up, replaced and consumed
 * under a single mutex. A resource may own a source resource adopted with adopt_source, and
 * release unloads along that chain. The first resource constructed reads the data directory from
 * the environment once, and file_resource resolves its relative path against that directory.
 * find_resource and consume_resource call load while holding the registry mutex, so loads run one
 * at a time.
 */
#include "clf/resource.h"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace clf {
namespace {

// Process-wide state in one function-local static, so it exists before any
// resource of any translation unit uses it. Members are destroyed in reverse
// order: the mutex, then the data directory, then the registry.
struct registry_state {
    std::vector<std::unique_ptr<resource>> registry;
    std::string data_dir;
    std::mutex mutex;
};

registry_state& state() {
    static registry_state s;
    return s;
}

// Makes read_environment run once per process, at the first resource construction.
std::once_flag environment_read;

void read_environment() {
    // CLFPP_DIR is read after CLF_DIR, so when both are set it wins.
    if (const char* dir = std::getenv("CLF_DIR")) set_data_dir(dir);
    if (const char* dir = std::getenv("CLFPP_DIR")) set_data_dir(dir);
}

// Linear search returning the first match; add_resource replaces entries of the same name, so
// names stay unique.
std::vector<std::unique_ptr<resource>>::iterator find_registered(const std::string& name) {
    auto& registry = state().registry;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if ((*it)->name == name) return it;
    }
    return registry.end();
}

} // namespace

const char* resource::cast_error::what() const noexcept {
    return "Cannot convert the resource to/from the desired type.";
}

resource::resource() {
    // Touching the shared state first makes it constructed before this resource, so it is
    // destroyed after it.
    state();
    std::call_once(environment_read, read_environment);
}

resource::~resource() = default;

bool resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    // The base load only marks the resource loaded and cannot fail.
    loaded = true;
    return true;
}

void resource::unload() {}

bool resource::is_file() const {
    return false;
}

void resource::release(bool recursive) {
    std::lock_guard<std::mutex> lock(mutex);
    // A plain resource with no source keeps its data; only chained or file resources unload. With
    // recursive, each level's mutex is still held while the next level is released.
    if (source || is_file()) unload();
    if (recursive && source) source->release(true);
}

void resource::adopt_source(std::unique_ptr<resource> new_source) {
    // The resource takes its source's name, so it registers under the same key.
    if (new_source) name = new_source->name;
    source = std::move(new_source);
}

file_resource::file_resource(std::string name_, std::string path_) : path(std::move(path_)) {
    name = std::move(name_);
}

bool file_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    // Only checks that the file can be opened; a missing file makes find_resource and
    // consume_resource fail.
    std::ifstream in(full_path(), std::ios::binary);
    return in.good();
}

void file_resource::unload() {}

bool file_resource::is_file() const {
    return true;
}

std::string file_resource::full_path() const {
    // Loads run inside find_resource, which holds the registry mutex.
    return state().data_dir + path;
}

void set_data_dir(std::string path) {
    // Adds a trailing separator, so "data" becomes "data/" and paths join directly; an empty path
    // stays empty and leaves file paths relative.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    std::lock_guard<std::mutex> lock(state().mutex);
    state().data_dir = std::move(path);
}

// Gives nullptr for an unknown name or a failed load. The registry keeps ownership, and the
// pointer lasts until add_resource replaces that name.
resource* find_resource(const std::string& name, bool load) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = find_registered(name);
    if (it == state().registry.end()) return nullptr;
    if (load && !(*it)->load()) return nullptr;
    return it->get();
}

void add_resource(std::unique_ptr<resource> added) {
    // A null resource is ignored; a known name is replaced in place, keeping registry order.
    if (!added) return;
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = find_registered(added->name);
    if (it != state().registry.end()) {
        *it = std::move(added); // the old resource goes with its chain
    } else {
        state().registry.push_back(std::move(added));
    }
}

// copy is called exactly once: with nullptr when the name is missing or loading fails, else with
// the resource. Release follows on both the normal and the throwing path, and the exception is
// rethrown. The registry mutex is held throughout, so copy must not call the registry functions of
// this file.
bool consume_resource(const std::string& name, const std::function<void(resource*)>& copy,
                      bool recursive) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = find_registered(name);
    resource* found = nullptr;
    if (it != state().registry.end() && (*it)->load()) found = it->get();
    if (!found) {
        copy(nullptr);
        return false;
    }
    try {
        copy(found);
    } catch (...) {
        found->release(recursive);
        throw;
    }
    found->release(recursive);
    return true;
}

} // namespace clf
