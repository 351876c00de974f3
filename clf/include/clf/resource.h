// Named language resources: content built on demand from a chain of sources
// that ends in a file, kept in one process-wide registry.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace clf {

class resource {
public:
    // A resource in a chain is not of the kind its consumer needs.
    class cast_error : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    resource();
    virtual ~resource();
    resource(const resource&) = delete;
    resource& operator=(const resource&) = delete;

    // Brings the content into memory; false when it cannot be built (a
    // missing file). The base has nothing to build and counts as loaded.
    virtual bool load();
    // Drops the content; called with `mutex` held.
    virtual void unload();
    virtual bool is_file() const;

    // Drops the content when the chain can rebuild it, and with recursive the
    // content of the whole source chain.
    void release(bool recursive);

    std::string name;
    std::unique_ptr<resource> source;
    std::mutex mutex;
    bool loaded = false;

protected:
    // Takes ownership of the source and copies its name.
    void adopt_source(std::unique_ptr<resource> new_source);
};

// The end of every chain: names a file, has no content.
class file_resource : public resource {
public:
    file_resource(std::string name, std::string path);

    // True when the file (data directory + path) can be opened; never marks
    // itself loaded.
    bool load() override;
    void unload() override;
    bool is_file() const override;

    // The name the file is opened by: the data directory followed by `path`.
    std::string full_path() const;

    std::string path;
};

// Sets the prefix put in front of every registered file path; "/" is appended
// unless the path is empty or already ends in "/" or "\".
void set_data_dir(std::string path);

// The registered resource of exactly this name (loaded first when load is
// true), or null when there is none or it cannot be loaded. The pointer stays
// valid until the resource is replaced.
resource* find_resource(const std::string& name, bool load = true);

// Registers a resource, replacing (in its place) one of the same name.
void add_resource(std::unique_ptr<resource> added);

// Copy-then-release in one registry operation, so consumers on different
// threads never free the content under each other: finds and loads the
// resource, hands it to copy (null when absent or not loadable), then gives
// it back with release(recursive). Returns whether a loaded resource was
// handed over.
bool consume_resource(const std::string& name, const std::function<void(resource*)>& copy,
                      bool recursive = true);

} // namespace clf
