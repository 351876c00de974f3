// Registers small language data fixtures, written into a scratch folder.
#pragma once

#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/jsm.h"

#include "clf_test_support.h"

#include <memory>
#include <string>

namespace clf_test {

inline std::unique_ptr<clf::resource> file_chain(const scratch_dir& dir, const std::string& name,
                                                 const std::string& text) {
    return std::make_unique<clf::file_resource>(name, dir.write(name + ".fixture", text));
}

inline void register_table(const scratch_dir& dir, const std::string& name,
                           const std::string& text, int flags = 2) {
    clf::add_resource(std::make_unique<clf::table_resource>(file_chain(dir, name, text), flags));
}

inline void register_multidict(const scratch_dir& dir, const std::string& name,
                               const std::string& text, int format, int flags = 2) {
    clf::add_resource(std::make_unique<clf::multidict_resource>(
        std::make_unique<clf::table_resource>(file_chain(dir, name, text), flags), format));
}

inline void register_dict(const scratch_dir& dir, const std::string& name, const std::string& text) {
    clf::add_resource(std::make_unique<clf::dict_resource>(
        std::make_unique<clf::table_resource>(file_chain(dir, name, text), 2)));
}

// Half-precision words, little-endian, as the tokenizer's weights file.
inline void register_halves(const scratch_dir& dir, const std::string& name,
                            std::initializer_list<std::uint16_t> words) {
    std::string bytes;
    for (std::uint16_t w : words) {
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
    }
    clf::add_resource(std::make_unique<clf::float_resource>(
        std::make_unique<clf::binary_resource>(file_chain(dir, name, bytes))));
}

// A name that finds nothing: its file never exists.
inline void register_absent(const std::string& name) {
    clf::add_resource(std::make_unique<clf::file_resource>(name, "/nonexistent/clf-fixture/" + name));
}

} // namespace clf_test
