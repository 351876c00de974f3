// Configuration entries and the two codecs that read and write lists of them:
// the blank-separated text form and the little-endian binary form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovek {

struct config_entry {
    // 0 strings, 1 numbers, 2 bits, 3 counted group (strings[0] is the count),
    // 4 free text under a "." name; other values carry no values.
    std::int32_t kind = 0;
    // Scrambled, except for a "." name.
    std::string name;
    std::vector<std::string> strings;
    std::vector<double> numbers;
    std::vector<bool> bits;
    // Line number when read from text, list position when numbered for writing.
    std::int32_t extra = 0;

    config_entry() = default;
    config_entry(std::string name, std::string value);
    // Keeps a string literal from choosing the bool form.
    config_entry(std::string name, const char* value);
    config_entry(std::string name, std::vector<std::string> values);
    config_entry(std::string name, double value);
    config_entry(std::string name, std::int32_t value);
    config_entry(std::string name, std::vector<double> values);
    config_entry(std::string name, bool value);
};

using config_entry_list = std::vector<config_entry>;

// A codec lives on the stack of the function that uses it; it is never copied
// and never destroyed through this base.
class config_file {
public:
    config_file(const config_file&) = delete;
    config_file& operator=(const config_file&) = delete;

    // Every failure gives an empty list.
    virtual config_entry_list read(const char* data, std::uint32_t size) const = 0;
    // False when the form cannot carry the list.
    virtual bool write(config_entry_list entries) = 0;

    // One group entry holding the count and the strings, as the string group
    // reader collects it.
    bool write_string_group(const std::vector<std::string>& strings);

    std::string buffer;

protected:
    config_file() = default;
    ~config_file() = default;
};

class config_text final : public config_file {
public:
    config_entry_list read(const char* data, std::uint32_t size) const override;
    // Replaces `buffer`; on false `buffer` is empty.
    bool write(config_entry_list entries) override;
};

class config_binary final : public config_file {
public:
    static constexpr std::uint32_t zero_terminated_magic = 0xFEFE;
    static constexpr std::uint32_t length_prefixed_magic = 0xFEFF;

    // One read cursor shared by the codec and its string reads.
    struct string_reader {
        const unsigned char* position;
        const unsigned char* end;
        std::uint32_t version;

        // Nothing when a length-prefixed string is negative or runs past the
        // end; a zero-terminated one ends at the end of the data instead.
        std::optional<std::string> read_string();
    };

    config_entry_list read(const char* data, std::uint32_t size) const override;
    // Appends one image to `buffer`; on false `buffer` is as it was.
    bool write(config_entry_list entries) override;
};

} // namespace tovek
