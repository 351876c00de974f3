// The exchange tree: typed nodes (structs of named members, cells of
// unnamed places, scalars, matrices of 32-bit values, byte strings) and
// their compact binary file form, in which folder voices keep their
// vocal-structure blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovek {

class xchg_node {
public:
    // Thrown by the reader for a file it cannot take (a bad kind byte, a
    // file that ends inside a record, sizes beyond what remains of the file,
    // nesting deeper than 64 levels) and by the writer for a node of no
    // known kind. The block-file readers catch it and fail the load.
    class unsupported_object_error : public std::exception {
    public:
        const char* what() const noexcept override {
            return "tovek::xchg_node::unsupported_object_error";
        }
    };

    enum kind : uint32_t {
        empty = 0,
        structure = 1,
        cell = 2,
        scalar_kind = 3,
        matrix = 4,
        float_matrix = 5,
        byte_string = 6
    };

    // Kinds 4 and 5 get rows x cols values, kind 6 rows x cols bytes, kind 2
    // rows x cols empty places (none when the product is not positive).
    xchg_node(uint32_t kind, int32_t rows, int32_t cols);
    xchg_node(const xchg_node& other);
    xchg_node& operator=(const xchg_node&) = delete;

    // The first member of that name; null when there is none, when it is
    // empty, and on every node without names.
    xchg_node* member(std::string_view name) const;
    bool has_member(std::string_view name) const;
    // Replaces the member of that name in its place, or appends it; rows is
    // not changed. child may be null (an empty member).
    void set_member(std::string_view name, std::unique_ptr<xchg_node> child);
    // The place at row x cols + col; null outside the places or when empty.
    xchg_node* element(int32_t row, int32_t col) const;
    // Stores child at (row, col) inside rows x cols; outside it the child is
    // deleted.
    void set_element(std::unique_ptr<xchg_node> child, int32_t row, int32_t col);

    // A whole file: the root's name record (discarded), then its node. Null
    // for a null stream or a root of kind 0. The stream must be seekable: the
    // reader checks every size against the bytes left in it.
    static std::unique_ptr<xchg_node> read(FILE* stream);
    // One node record from the stream's position.
    static std::unique_ptr<xchg_node> read_node(FILE* stream);
    // Writes this node under a name record for name, as a whole file. False,
    // before anything is written, when name or a struct member name below is
    // empty or longer than 255 bytes, or a node's sizes disagree with its
    // contents; false after a short write.
    bool write(FILE* stream, std::string_view name) const;

    uint32_t type;
    std::vector<std::unique_ptr<xchg_node>> children;
    std::vector<std::string> names; // struct members only, one per child
    std::vector<float> values;      // kinds 4 and 5
    float scalar = 0.0f;            // kind 3
    std::vector<uint8_t> bytes;     // kind 6
    int32_t rows;
    int32_t cols;
};

} // namespace tovek
