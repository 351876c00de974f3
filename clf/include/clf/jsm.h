// The joint-sequence (graphone) model that transcribes words a pronouncing
// dictionary lacks: its tables, its binary and text model files, its
// resource and the decoder.
#pragma once

#include "clf/resource.h"
#include "clf/strings.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace clf {

// Inline, so every translation unit that includes this header sees them
// initialised before its own static objects.
// Joins the symbols of one side of a graphone.
inline const std::string jsm_symbol_separator = "_";
// Separates the letter side from the phoneme side in a graphone key.
inline const std::string jsm_field_separator = ",";
// The empty side of a graphone, and the word boundary.
inline const std::string jsm_empty_symbol = "#";

// Outer key -> inner key -> value. Ordered, so that every enumeration (and
// with it every tie-break of the decoder) is the same on every machine.
using jsm_map = std::map<std::string, std::map<std::string, double>>;

struct jsm_table {
    jsm_table() = default;
    explicit jsm_table(double floor_) : floor(floor_) {}

    // The stored value, or floor for a pair the table lacks.
    double probability(const std::string& history, const std::string& token) const;
    // Reads one text section (group header rows and entry rows) into the
    // table; false on a malformed section, keeping the groups read so far.
    bool read_rows(string_table rows);
    // Replaces every entry with the map; false (and nothing changed) for an
    // empty map.
    bool install(jsm_map map);

    double floor = 0.0;
    jsm_map entries;
};

struct graphone {
    graphone() = default;
    graphone(string_list letters_, string_list phonemes_)
        : letters(std::move(letters_)), phonemes(std::move(phonemes_)) {}
    bool operator==(const graphone&) const = default;

    string_list letters;
    string_list phonemes;
};

class jsm_resource;
struct jsm_index;

class jsm_model {
public:
    jsm_model() = default;
    jsm_model(const jsm_model&) = delete;
    jsm_model& operator=(const jsm_model&) = delete;

    bool is_loaded() const { return loaded.load(std::memory_order_acquire); }
    // Copies a loaded resource's parameters and tables; false when it is
    // null or either table is empty.
    bool load_resource(const jsm_resource* resource);
    // Reads the text form of a model.
    bool load_table(string_table rows);

    // The best graphone sequence for the letters, in word order. Decodes on
    // integer tables made from the two string tables the first time they
    // are needed.
    std::vector<graphone> decode(string_list letters) const;
    // The same decode on the string tables themselves: slower, and kept to
    // check the integer tables against.
    std::vector<graphone> decode_reference(string_list letters) const;
    // Makes the integer tables again; needed after the string tables were
    // changed once a word has been decoded.
    void build_index();
    // Phonemes of a UTF-8 word, cut leniently into characters.
    string_list word_to_phonemes(const std::string& word) const;
    string_list letters_to_phonemes(string_list letters) const;

    jsm_table inventory{0.0};
    jsm_table transitions{1e-12};
    bool empty_letters = true;
    bool empty_phonemes = true;
    std::int32_t max_letters = 2;
    std::int32_t max_phonemes = 2;
    // Set with release ordering once both tables are in place; environments
    // read it before they take their own mutex.
    std::atomic<bool> loaded{false};

private:
    std::shared_ptr<const jsm_index> current_index() const;
    void forget_index();

    mutable std::mutex index_mutex;
    mutable std::shared_ptr<const jsm_index> index;
};

// The binary model file, read from a binary resource into two tables.
class jsm_resource : public resource {
public:
    explicit jsm_resource(std::unique_ptr<resource> source);
    bool load() override;
    void unload() override;

    bool empty_letters = false;
    bool empty_phonemes = false;
    std::int32_t max_letters = 0;
    std::int32_t max_phonemes = 0;
    std::int32_t inventory_records = 0;
    std::int32_t transition_records = 0;
    jsm_map inventory;
    jsm_map transitions;
};

// A model that cannot be written in the binary form; what() names the key.
class jsm_write_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The binary model file of a model: its four parameters, then both tables
// with groups and entries in ascending byte order of their keys, values
// rounded to single precision. Throws jsm_write_error for a group of more
// than 32,767 entries, a key holding NUL or a section of more than
// 2,147,483,647 records.
std::vector<std::uint8_t> encode_jsm_file(const jsm_model& model);
// Encodes first, so a refused model writes nothing; throws jsm_write_error
// also when the file cannot be written.
void write_jsm_file(const jsm_model& model, const std::string& path);

} // namespace clf
