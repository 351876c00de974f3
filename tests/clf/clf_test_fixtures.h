// Registers small language data fixtures, written into a scratch folder.
#pragma once

#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/environment.h"
#include "clf/jsm.h"

#include "clf_test_support.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace clf_test {

// Counts the loads that reach the file at the end of a chain.
class counting_file : public clf::file_resource {
public:
    // Only a reference to the counter is held, so the counter must outlive this object.
    counting_file(std::string name, std::string path, std::atomic<int>& loads)
        : file_resource(std::move(name), std::move(path)), loads_(loads) {}
    // Each call is counted before delegating, including loads that then fail.
    bool load() override {
        ++loads_;
        return file_resource::load();
    }

private:
    std::atomic<int>& loads_;
};

// The table and its file share one name; flags are passed through unchanged.
inline std::unique_ptr<clf::table_resource> table_over_file(const std::string& name,
                                                            const std::string& path, int flags) {
    return std::make_unique<clf::table_resource>(std::make_unique<clf::file_resource>(name, path),
                                                 flags);
}

inline std::unique_ptr<clf::resource> file_chain(const scratch_dir& dir, const std::string& name,
                                                 const std::string& text) {
    // The text is written as "<name>.fixture" in the scratch folder, and the resource is
    // registered under the bare name.
    return std::make_unique<clf::file_resource>(name, dir.write(name + ".fixture", text));
}

inline void register_table(const scratch_dir& dir, const std::string& name, const std::string& text,
                           int flags = 2) {
    // Flags default to 2, the value the dictionary tests use for plain tables.
    clf::add_resource(std::make_unique<clf::table_resource>(file_chain(dir, name, text), flags));
}

inline void register_multidict(const scratch_dir& dir, const std::string& name,
                               const std::string& text, int format, int flags = 2) {
    // Chain: multidict over table over file; format selects the line layout the multidict parses.
    clf::add_resource(std::make_unique<clf::multidict_resource>(
        std::make_unique<clf::table_resource>(file_chain(dir, name, text), flags), format));
}

inline void register_dict(const scratch_dir& dir, const std::string& name,
                          const std::string& text) {
    // The dict is always built over a table with flags 2.
    clf::add_resource(std::make_unique<clf::dict_resource>(
        std::make_unique<clf::table_resource>(file_chain(dir, name, text), 2)));
}

// Half-precision words, little-endian, as the tokenizer's weights file.
inline void register_halves(const scratch_dir& dir, const std::string& name,
                            std::initializer_list<std::uint16_t> words) {
    std::string bytes;
    for (std::uint16_t w : words) {
        // Low byte first: 0x3C00 becomes the bytes 0x00, 0x3C.
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
    }
    clf::add_resource(std::make_unique<clf::float_resource>(
        std::make_unique<clf::binary_resource>(file_chain(dir, name, bytes))));
}

// A name that finds nothing: its file never exists.
inline void register_absent(const std::string& name) {
    // Registering under a path that never exists makes every load of this name fail.
    clf::add_resource(
        std::make_unique<clf::file_resource>(name, "/nonexistent/clf-fixture/" + name));
}

// The phonemes of each record, to compare records as one table.
inline clf::string_table phonemes_of(const std::vector<clf::word_record>& records) {
    clf::string_table table;
    // One row per record, in record order.
    for (const auto& r : records)
        table.push_back(r.phonemes);
    return table;
}

} // namespace clf_test
