/*
 * Implements the joint-sequence model's two probability tables, inventory and transitions, each
 * mapping a history key to per-token probabilities. jsm_model fills them from a text table or from
 * a parsed jsm_resource. Each load drops the index first, fills the tables, rebuilds the index,
 * and only then publishes loaded. jsm_resource parses the binary file through section_reader: two
 * flag bytes, four 4-byte header fields, then both sections as NUL-terminated keys, 16-bit group
 * sizes and float values. encode_jsm_file writes the same layout, so a file it writes reads back
 * with values narrowed to float.
 */
#include "clf/jsm.h"

#include "clf/data_resources.h"
#include "jsm_numbers.h"

#include <cstring>
#include <fstream>
#include <limits>

namespace clf {

double jsm_table::probability(const std::string& history, const std::string& token) const {
    auto outer = entries.find(history);
    // An unknown history, or an unknown token under a known one, gets the floor value.
    if (outer == entries.end()) return floor;
    auto inner = outer->second.find(token);
    return inner == outer->second.end() ? floor : inner->second;
}

// Sections are a [key, count] header followed by count [token, value] rows; e.g. {"h","2"},
// {"a","0.5"}, {"b","0.25"} give entries["h"] = {a: 0.5, b: 0.25}, and a wrong width or a count
// running past the end fails the read, with earlier sections already in entries.
bool jsm_table::read_rows(string_table rows) {
    std::size_t next = 0;
    while (next < rows.size()) {
        const string_list& header = rows[next++];
        if (header.size() != 2) return false;
        const int count = detail::parse_int(header[1]);
        // A negative count can never be met: the section is malformed.
        if (count < 0) return false;
        std::map<std::string, double> group;
        for (int read = 0; read < count; ++read) {
            if (next >= rows.size()) return false;
            const string_list& entry = rows[next++];
            if (entry.size() != 2) return false;
            group[entry[0]] = detail::parse_double(entry[1]);
        }
        // A repeated history key replaces the earlier group.
        entries[header[0]] = std::move(group);
    }
    return true;
}

bool jsm_table::install(jsm_map map) {
    // An empty map is refused and the old entries stay in place.
    if (map.empty()) return false;
    entries = std::move(map);
    return true;
}

bool jsm_model::load_resource(const jsm_resource* resource) {
    if (!resource) return false;
    forget_index();
    empty_letters = resource->empty_letters;
    empty_phonemes = resource->empty_phonemes;
    max_letters = resource->max_letters;
    max_phonemes = resource->max_phonemes;
    if (!inventory.install(resource->inventory)) return false;
    if (!transitions.install(resource->transitions)) return false;
    build_index();
    // loaded is set last, with release order, so a reader that sees it through an acquire load
    // also sees the tables and the index.
    loaded.store(true, std::memory_order_release);
    return true;
}

bool jsm_model::load_table(string_table rows) {
    if (rows.size() < 2) return false;
    forget_index();
    // Row 0 holds the two flags and the two maxima; row 1 holds the row counts of the inventory
    // and transition sections.
    if (rows[0].size() != 4 || rows[1].size() != 2) return false;
    empty_letters = rows[0][0] == "true";
    empty_phonemes = rows[0][1] == "true";
    max_letters = detail::parse_int(rows[0][2]);
    max_phonemes = detail::parse_int(rows[0][3]);
    const std::int64_t a = detail::parse_int(rows[1][0]);
    const std::int64_t b = detail::parse_int(rows[1][1]);
    // Both counts must be non-negative and fit the rows; e.g. a=3 and b=4 need at least 9 rows,
    // and any rows after them are ignored.
    if (a < 0 || b < 0 || 2 + a + b > static_cast<std::int64_t>(rows.size())) return false;
    const auto first = rows.begin() + 2;
    if (!inventory.read_rows(string_table(first, first + a))) return false;
    if (!transitions.read_rows(string_table(first + a, first + a + b))) return false;
    build_index();
    loaded.store(true, std::memory_order_release);
    return true;
}

namespace {

// Reads the binary model sections, never past the end of the buffer.
class section_reader {
public:
    section_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t offset() const { return offset_; }
    void seek(std::size_t offset) { offset_ = offset; }

    // Reads up to the next NUL and steps past it; with no NUL left, the read fails and the offset
    // stays put.
    bool read_key(std::string& key) {
        const void* nul =
            offset_ < size_ ? std::memchr(data_ + offset_, 0, size_ - offset_) : nullptr;
        if (!nul) return false;
        const std::size_t end =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data_);
        key.assign(reinterpret_cast<const char*>(data_ + offset_), end - offset_);
        offset_ = end + 1;
        return true;
    }
    template <typename T> bool read_value(T& value) {
        // Fails when fewer than sizeof(T) bytes remain.
        if (size_ - offset_ < sizeof(T)) return false;
        // The file is little-endian, like every platform this builds for.
        std::memcpy(&value, data_ + offset_, sizeof(T));
        offset_ += sizeof(T);
        return true;
    }

    // One section bounded by its record count; a group is always read whole.
    bool read_section(std::int32_t records, jsm_map& table) {
        // Each group counts as one record plus one per entry, as record_count counts them, so a
        // group of 3 entries is 4 records; the count is checked only between groups.
        std::int64_t counter = 0;
        while (counter < records) {
            std::string outer;
            std::int16_t count = 0;
            if (!read_key(outer) || !read_value(count)) return false;
            std::map<std::string, double> group;
            for (std::int16_t i = 0; i < count; ++i) {
                std::string inner;
                float value = 0.0f;
                if (!read_key(inner) || !read_value(value)) return false;
                group[inner] = static_cast<double>(value);
                ++counter;
            }
            table[outer] = std::move(group);
            ++counter;
        }
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Two flag bytes plus four 4-byte fields.
constexpr std::size_t header_size = 18;

} // namespace

jsm_resource::jsm_resource(std::unique_ptr<resource> source) {
    adopt_source(std::move(source));
}

bool jsm_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) return true;
    const binary_resource* bytes = load_binary_source(source);
    if (!bytes) return false;

    // A null buffer or a non-positive size counts as empty, which fails the header check.
    const std::size_t size =
        bytes->data && bytes->size > 0 ? static_cast<std::size_t>(bytes->size) : 0;
    section_reader reader(bytes->data.get(), size);
    bool ok = size >= header_size;
    if (ok) {
        empty_letters = bytes->data[0] != 0;
        empty_phonemes = bytes->data[1] != 0;
        reader.seek(2);
        reader.read_value(max_letters);
        reader.read_value(max_phonemes);
        reader.read_value(inventory_records);
        reader.read_value(transition_records);
        ok = reader.read_section(inventory_records, inventory) &&
             reader.read_section(transition_records, transitions);
    }
    // The bytes go as soon as the tables are built, or refused.
    source->release(true);
    if (!ok) {
        // A cut-off file is refused whole rather than taken as a model.
        inventory.clear();
        transitions.clear();
        return false;
    }
    // loaded is set only when both sections were read.
    loaded = true;
    return true;
}

void jsm_resource::unload() {
    if (!loaded) return;
    loaded = false;
    inventory.clear();
    transitions.clear();
}

namespace {

void put_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The key as an error message can show it: a NUL byte would end what().
std::string printable_key(const std::string& key) {
    std::string shown;
    for (char c : key) {
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

void put_key(std::vector<std::uint8_t>& out, const std::string& key) {
    // read_key stops at the first NUL, so a key holding one could not be read back whole.
    if (key.find('\0') != std::string::npos)
        throw jsm_write_error("model key holds a NUL byte: \"" + printable_key(key) + "\"");
    put_bytes(out, key.data(), key.size());
    out.push_back(0);
}

std::int32_t record_count(const jsm_map& table, const char* section) {
    std::int64_t records = 0;
    for (const auto& [outer, group] : table) {
        // Group sizes are stored in 16 bits, which caps a group at 32767 entries.
        if (group.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
            throw jsm_write_error("model group \"" + outer + "\" has " +
                                  std::to_string(group.size()) + " entries, more than 32767");
        // One record for the key plus one per entry, the counting read_section expects.
        records += 1 + static_cast<std::int64_t>(group.size());
    }
    // The total must fit the 32-bit count in the header.
    if (records > std::numeric_limits<std::int32_t>::max())
        throw jsm_write_error(std::string("model ") + section + " section has " +
                              std::to_string(records) + " records, more than 2147483647");
    return static_cast<std::int32_t>(records);
}

void put_section(std::vector<std::uint8_t>& out, const jsm_map& table) {
    for (const auto& [outer, group] : table) {
        put_key(out, outer);
        // record_count has already rejected groups too large for 16 bits, so this narrowing keeps
        // the size.
        const auto count = static_cast<std::int16_t>(group.size());
        put_bytes(out, &count, sizeof count);
        for (const auto& [inner, value] : group) {
            put_key(out, inner);
            // Values are stored as float, so precision beyond float is lost.
            const float single = static_cast<float>(value);
            put_bytes(out, &single, sizeof single);
        }
    }
}

} // namespace

std::vector<std::uint8_t> encode_jsm_file(const jsm_model& model) {
    // Both counts are checked before any byte is written, so an oversized table throws without
    // producing output.
    const std::int32_t inventory_records = record_count(model.inventory.entries, "inventory");
    const std::int32_t transition_records = record_count(model.transitions.entries, "transition");
    std::vector<std::uint8_t> out;
    out.push_back(model.empty_letters ? 1 : 0);
    out.push_back(model.empty_phonemes ? 1 : 0);
    // Each header field is copied as 4 bytes in host byte order, the layout jsm_resource::load
    // reads.
    put_bytes(out, &model.max_letters, 4);
    put_bytes(out, &model.max_phonemes, 4);
    put_bytes(out, &inventory_records, 4);
    put_bytes(out, &transition_records, 4);
    put_section(out, model.inventory.entries);
    put_section(out, model.transitions.entries);
    return out;
}

void write_jsm_file(const jsm_model& model, const std::string& path) {
    // Encoding runs before the file is opened, so a throw here leaves any existing file untouched.
    const std::vector<std::uint8_t> bytes = encode_jsm_file(model);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checking after close also catches an open that failed and errors raised while flushing.
    if (!out) throw jsm_write_error("cannot write model file \"" + path + "\"");
}

} // namespace clf
