/*
 * Reads and writes trees of xchg_node values in a little-endian binary form: each node is a kind
 * byte and its payload, and each member of a kind-1 node is preceded by a length-prefixed name
 * record. Reading goes through bounded_reader, which measures the bytes left in the stream once
 * and throws unsupported_object_error on any malformed or oversized input instead of returning a
 * partial tree. Writing first checks the whole tree with writable, then streams it through writer,
 * whose failure flag makes write return false. Kind-1 nodes keep names and children as parallel
 * vectors, and kind-2 nodes keep a row-major children vector.
 */
#include "database/xchg_node.h"

#include <algorithm>
#include <cstring>

namespace tovek {

namespace {

// Nesting limit for node(): read starts at depth 1, so anything at depth 65 throws, even a kind-0
// byte.
constexpr int k_max_depth = 64;

// Computed in 64 bits, so 65536 by 65536 gives 4294967296 rather than wrapping; any non-positive
// side gives 0, and the constructor then allocates nothing.
int64_t places_of(int32_t rows, int32_t cols) {
    return rows > 0 && cols > 0 ? static_cast<int64_t>(rows) * cols : 0;
}

// Reads with a bound: every size is checked against the bytes left in the
// stream before anything is allocated for it.
class bounded_reader {
public:
    // Seeks to the end and back to count the bytes from the current position, so the stream must
    // be seekable; left_ then only shrinks as bytes() consumes input.
    explicit bounded_reader(FILE* f) : f_(f) {
        const long here = std::ftell(f);
        if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
            throw xchg_node::unsupported_object_error();
        const long end = std::ftell(f);
        if (end < here || std::fseek(f, here, SEEK_SET) != 0)
            throw xchg_node::unsupported_object_error();
        left_ = end - here;
    }

    // Callers pass the least input a declared size implies, so a header claiming a huge payload
    // fails here before make_unique sizes anything for it.
    void need(int64_t n) const {
        if (n < 0 || n > left_) throw xchg_node::unsupported_object_error();
    }
    void bytes(void* out, size_t n) {
        need(static_cast<int64_t>(n));
        if (n != 0 && std::fread(out, 1, n, f_) != n) throw xchg_node::unsupported_object_error();
        left_ -= static_cast<int64_t>(n);
    }
    uint8_t u8() {
        uint8_t b;
        bytes(&b, 1);
        return b;
    }
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, 4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t dimension() {
        const uint32_t v = u32();
        if (v > 2147483647u) throw xchg_node::unsupported_object_error();
        return static_cast<int32_t>(v);
    }
    // A name record is one length byte and 1 to 255 characters, so the 256-byte buffer always
    // holds the longest.
    std::string name() {
        const uint8_t n = u8();
        if (n == 0) throw xchg_node::unsupported_object_error();
        char buf[256];
        bytes(buf, n);
        return std::string(buf, n);
    }

    // Returns null for kind 0, which stands for an absent member or cell element.
    std::unique_ptr<xchg_node> node(int depth) {
        if (depth > k_max_depth) throw xchg_node::unsupported_object_error();
        const uint8_t kind = u8();
        switch (kind) {
            case 0:
                return nullptr;
            case 1: {
                const uint32_t n = u32();
                // A member takes at least a two-byte name record and a kind byte.
                need(static_cast<int64_t>(n) * 3);
                // The member count goes only into rows; the constructor sizes nothing for kind 1,
                // and set_member replaces on a repeated name, so a record with two members named x
                // yields one child.
                auto s = std::make_unique<xchg_node>(1, static_cast<int32_t>(n), 1);
                for (uint32_t i = 0; i < n; ++i) {
                    std::string member_name = name();
                    s->set_member(member_name, node(depth + 1));
                }
                return s;
            }
            case 2: {
                const int32_t r = dimension();
                const int32_t c = dimension();
                need(places_of(r, c)); // a kind byte per place
                auto cell = std::make_unique<xchg_node>(2, r, c);
                for (size_t i = 0; i < cell->children.size(); ++i)
                    cell->children[i] = node(depth + 1);
                return cell;
            }
            case 3: {
                auto s = std::make_unique<xchg_node>(3, 1, 1);
                uint8_t b[4];
                bytes(b, 4);
                std::memcpy(&s->scalar, b, 4);
                return s;
            }
            case 4:
            case 5: {
                const int32_t r = dimension();
                const int32_t c = dimension();
                // Four bytes per value: a 3 by 2 matrix needs 24 bytes left before it is allocated
                // and read in one call.
                need(places_of(r, c) * 4);
                auto m = std::make_unique<xchg_node>(kind, r, c);
                bytes(m->values.data(), m->values.size() * 4);
                return m;
            }
            case 6: {
                const uint32_t n = u32();
                if (n > 2147483647u) throw xchg_node::unsupported_object_error();
                need(n);
                // A byte block always comes back as n rows by one column.
                auto b = std::make_unique<xchg_node>(6, static_cast<int32_t>(n), 1);
                bytes(b->bytes.data(), b->bytes.size());
                return b;
            }
            default:
                throw xchg_node::unsupported_object_error();
        }
    }

private:
    FILE* f_;
    int64_t left_ = 0;
};

// Matches the reader's name record, whose single length byte allows 1 to 255 characters.
bool valid_name(std::string_view name) {
    return !name.empty() && name.size() <= 255;
}

// Everything write needs to hold, checked before the first byte goes out.
bool writable(const xchg_node& n) {
    switch (n.type) {
        case 1:
            // writer indexes names by each child's position, so the two vectors must have equal
            // length; null children are allowed and go out as kind 0.
            if (n.names.size() != n.children.size()) return false;
            for (size_t i = 0; i < n.children.size(); ++i) {
                if (!valid_name(n.names[i])) return false;
                if (n.children[i] && !writable(*n.children[i])) return false;
            }
            return true;
        case 2:
            // A cell may hold fewer children than rows times cols; writer emits a kind-0 byte for
            // each missing place.
            if (n.rows < 0 || n.cols < 0 ||
                static_cast<int64_t>(n.children.size()) > places_of(n.rows, n.cols))
                return false;
            for (const auto& c : n.children)
                if (c && !writable(*c)) return false;
            return true;
        case 3:
            return true;
        case 4:
        case 5:
            return n.rows >= 0 && n.cols >= 0 &&
                   static_cast<int64_t>(n.values.size()) == places_of(n.rows, n.cols);
        case 6:
            return n.rows >= 0 && n.cols >= 0 &&
                   static_cast<int64_t>(n.bytes.size()) == places_of(n.rows, n.cols);
        default:
            // An unknown type throws rather than returning false, so write propagates
            // unsupported_object_error.
            throw xchg_node::unsupported_object_error();
    }
}

class writer {
public:
    explicit writer(FILE* f) : f_(f) {}
    // Once one fwrite comes up short, every later write is skipped and ok() reports the failure
    // after the whole tree is walked.
    void raw(const void* p, size_t n) {
        if (ok_ && n != 0 && std::fwrite(p, 1, n, f_) != n) ok_ = false;
    }
    void u8(uint8_t b) { raw(&b, 1); }
    void u32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        raw(b, 4);
    }
    // Writes nothing for an empty name; node() passes one for cell elements, which the reader's
    // kind-2 case reads with no name record.
    void name(std::string_view s) {
        if (s.empty()) return;
        u8(static_cast<uint8_t>(s.size()));
        raw(s.data(), s.size());
    }
    void node(const xchg_node& n, std::string_view nm) {
        name(nm);
        u8(static_cast<uint8_t>(n.type));
        switch (n.type) {
            case 1:
                u32(static_cast<uint32_t>(n.children.size()));
                for (size_t i = 0; i < n.children.size(); ++i) {
                    if (n.children[i]) {
                        node(*n.children[i], n.names[i]);
                    } else {
                        // A null member still gets its name record, then a kind-0 byte, so the
                        // reader keeps it as a named null child.
                        name(n.names[i]);
                        u8(0);
                    }
                }
                break;
            case 2: {
                u32(static_cast<uint32_t>(n.rows));
                u32(static_cast<uint32_t>(n.cols));
                const int64_t places = places_of(n.rows, n.cols);
                // Loops over rows times cols places, not over children, so the element count
                // matches what the reader sizes from the dimensions.
                for (int64_t i = 0; i < places; ++i) {
                    const auto k = static_cast<size_t>(i);
                    if (k < n.children.size() && n.children[k])
                        node(*n.children[k], {});
                    else
                        u8(0);
                }
                break;
            }
            case 3:
                raw(&n.scalar, 4);
                break;
            case 4:
            case 5:
                u32(static_cast<uint32_t>(n.rows));
                u32(static_cast<uint32_t>(n.cols));
                raw(n.values.data(), n.values.size() * 4);
                break;
            default: // 6
                // Only bytes.size() is written, so a 2 by 3 block reads back as 6 by 1.
                u32(static_cast<uint32_t>(n.bytes.size()));
                raw(n.bytes.data(), n.bytes.size());
                break;
        }
    }
    bool ok() const { return ok_; }

private:
    FILE* f_;
    bool ok_ = true;
};

} // namespace

// Value-initialises the payload vector that matches kind to rows times cols; kinds 1 and 3
// allocate nothing here.
xchg_node::xchg_node(uint32_t kind, int32_t r, int32_t c) : type(kind), rows(r), cols(c) {
    const auto n = static_cast<size_t>(places_of(r, c));
    if (kind == 4 || kind == 5) values.resize(n);
    if (kind == 6) bytes.resize(n);
    if (kind == 2) children.resize(n);
}

// Deep copy: each non-null child is cloned recursively, so the copy shares no nodes with o.
xchg_node::xchg_node(const xchg_node& o)
    : type(o.type), names(o.names), values(o.values), scalar(o.scalar), bytes(o.bytes),
      rows(o.rows), cols(o.cols) {
    children.reserve(o.children.size());
    for (const auto& c : o.children)
        children.push_back(c ? std::make_unique<xchg_node>(*c) : nullptr);
}

// Linear search for the first match; null both when the name is absent and when the member holds a
// null child, which has_member tells apart.
xchg_node* xchg_node::member(std::string_view name) const {
    for (size_t i = 0; i < names.size() && i < children.size(); ++i)
        if (names[i] == name) return children[i].get();
    return nullptr;
}

bool xchg_node::has_member(std::string_view name) const {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// An existing name keeps its position and gets the new child; otherwise name and child are
// appended, so members stay in first-insertion order.
void xchg_node::set_member(std::string_view name, std::unique_ptr<xchg_node> child) {
    for (size_t i = 0; i < names.size() && i < children.size(); ++i) {
        if (names[i] == name) {
            children[i] = std::move(child);
            return;
        }
    }
    names.emplace_back(name);
    children.push_back(std::move(child));
}

xchg_node* xchg_node::element(int32_t row, int32_t col) const {
    // Row-major index checked only against children.size(): with cols 3, row 1 col 2 reads index
    // 5, and an index past the vector yields null.
    const int64_t i = static_cast<int64_t>(row) * cols + col;
    if (i < 0 || i >= static_cast<int64_t>(children.size())) return nullptr;
    return children[static_cast<size_t>(i)].get();
}

void xchg_node::set_element(std::unique_ptr<xchg_node> child, int32_t row, int32_t col) {
    if (row < 0 || row >= rows || col < 0 || col >= cols) return;
    const auto i = static_cast<size_t>(static_cast<int64_t>(row) * cols + col);
    // A shorter vector is grown so the index fits; the places added are null.
    if (children.size() <= i) children.resize(i + 1);
    children[i] = std::move(child);
}

std::unique_ptr<xchg_node> xchg_node::read(FILE* stream) {
    if (stream == nullptr) return nullptr;
    bounded_reader r(stream);
    // The leading name record of a full object is read and discarded; read_node takes the same
    // form without it.
    r.name();
    return r.node(1);
}

std::unique_ptr<xchg_node> xchg_node::read_node(FILE* stream) {
    if (stream == nullptr) return nullptr;
    bounded_reader r(stream);
    return r.node(1);
}

bool xchg_node::write(FILE* stream, std::string_view name) const {
    // Validation runs before any byte goes out, so a rejected tree leaves the stream untouched,
    // while a write error later can leave part of an object behind.
    if (stream == nullptr || !valid_name(name) || !writable(*this)) return false;
    writer w(stream);
    w.node(*this, name);
    return w.ok();
}

} // namespace tovek
