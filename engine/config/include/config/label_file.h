// The text and binary file forms of label sequences.
#pragma once

#include "config/label_sequence.h"

#include <cstdint>
#include <string>

namespace tovek {

// A codec lives on the stack of its user and is never destroyed through this base.
class label_file {
public:
    label_file(const label_file&) = delete;
    label_file& operator=(const label_file&) = delete;

    virtual bool read(label_sequence& target, const char* data, std::uint32_t size) const = 0;
    // Replaces `buffer`; on false `buffer` is empty.
    virtual bool write(const label_sequence& source) = 0;

    std::string buffer;

protected:
    label_file() = default;
    ~label_file() = default;
};

// Lines of start, end, name and an optional "x" that clears the flag,
// separated by tabs, or by blanks when the first line has no tab.
class label_text final : public label_file {
public:
    // Appends to `target`; never fails.
    bool read(label_sequence& target, const char* data, std::uint32_t size) const override;
    // False for a name holding a tab or a line break.
    bool write(const label_sequence& source) override;
};

class label_binary final : public label_file {
public:
    static constexpr std::uint32_t magic = 0xFCFC;

    // Replaces `target` once the header is valid; false for truncated data.
    bool read(label_sequence& target, const char* data, std::uint32_t size) const override;
    // False for a name longer than 65,535 bytes.
    bool write(const label_sequence& source) override;
};

} // namespace tovek
