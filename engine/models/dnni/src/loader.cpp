/*
 * Parses a model buffer into a component tree. load checks the 8-byte file header and reads one
 * root record. Each record is a 4-byte marker, an 8-byte tag, a child count and a payload size,
 * then the payload, then its children as further records, read depth-first through a shared
 * cursor. Failures leave a reason in status and return null.
 */
#include "dnni/loader.h"

#include "byte_reader.h"

#include <cstring>

namespace dnni {

namespace {

constexpr uint8_t file_magic[4] = {0xFF, 0x00, 0xCA, 0x7F};
constexpr uint8_t component_marker[4] = {0xFF, 0x40, 0xCA, 0x7F};
constexpr uint8_t module_marker[4] = {0xFF, 0x41, 0xCA, 0x7F};
// Marker 4, tag 8, child count 4 and payload size 4.
constexpr int64_t record_header_size = 20;
constexpr size_t tag_field_size = 8;

} // namespace

loader::loader(dnni::backend* b) : backend(b), factory(std::make_unique<component_factory>(b)) {}

loader::~loader() = default;

// This loader's hook builds nothing, so read_record passes every record on to the factory.
std::unique_ptr<component> loader::create_component(const std::string&, const uint8_t*, int32_t,
                                                    std::vector<std::unique_ptr<component>>&) {
    return nullptr;
}

std::unique_ptr<component> loader::load(const uint8_t* data, int32_t length) {
    if (length < 8 || data == nullptr) {
        status = load_truncated;
        return nullptr;
    }
    if (std::memcmp(data, file_magic, 4) != 0) {
        status = load_bad_format;
        return nullptr;
    }
    // The version is read as unsigned, so any value other than 0 or 1 is refused.
    if (detail::read_u32(data + 4) > 1) {
        status = load_bad_version;
        return nullptr;
    }
    int32_t cursor = 8;
    return read_component(data, length, &cursor);
}

std::unique_ptr<component> loader::read_component(const uint8_t* data, int32_t length,
                                                  int32_t* cursor) {
    return read_record(data, length, cursor, 1);
}

std::unique_ptr<component> loader::read_record(const uint8_t* data, int32_t length, int32_t* cursor,
                                               int32_t depth) {
    // Every bound is compared in 64 bits with what the buffer holds, so no
    // field of the file can wrap a sum past the end.
    const int64_t p = *cursor;
    const int64_t end = length;
    if (depth > max_depth) {
        status = load_bad_format;
        return nullptr;
    }
    // Too few bytes for a marker counts as truncation. A header that does not fit after a valid
    // marker counts as bad format.
    if (p < 0 || p + 4 > end) {
        status = load_truncated;
        return nullptr;
    }
    const uint8_t* record = data + p;
    const bool is_module = std::memcmp(record, module_marker, 4) == 0;
    if (!is_module && std::memcmp(record, component_marker, 4) != 0) {
        status = load_bad_format;
        return nullptr;
    }
    *cursor = static_cast<int32_t>(p + 4);
    if (p + record_header_size > end) {
        status = load_bad_format;
        return nullptr;
    }
    // The tag ends at the first NUL of its field; a field without one keeps
    // all eight bytes and so matches no tag.
    const char* tag_field = reinterpret_cast<const char*>(record + 4);
    const void* nul = std::memchr(tag_field, 0, tag_field_size);
    const std::string tag(tag_field, nul == nullptr ? tag_field_size
                                                    : static_cast<const char*>(nul) - tag_field);
    // Both fields are read before they are checked. A negative payload size is refused below, and
    // a non-positive child count reads no children.
    const int32_t child_count = detail::read_i32(record + 12);
    const int32_t payload_size = detail::read_i32(record + 16);
    const uint8_t* payload = record + record_header_size;
    if (payload_size < 0 || p + record_header_size + payload_size > end) {
        *cursor = static_cast<int32_t>(p + record_header_size);
        status = load_truncated;
        return nullptr;
    }
    *cursor = static_cast<int32_t>(p + record_header_size + payload_size);

    // The count is only a loop bound: the list grows as children are read.
    std::vector<std::unique_ptr<component>> children;
    // Children follow this record's payload; each call moves the shared cursor past the whole
    // child subtree. A failing child has already set status.
    for (int32_t i = 0; i < child_count; ++i) {
        std::unique_ptr<component> child = read_record(data, length, cursor, depth + 1);
        if (child == nullptr) return nullptr;
        children.push_back(std::move(child));
    }

    // A node from the hook takes the children itself. Otherwise the factory gets them, unless the
    // hook has already set a failure.
    if (std::unique_ptr<component> node = create_component(tag, payload, payload_size, children)) {
        component_factory::adopt_children(*node, children);
        return node;
    }
    if (status != load_ok) return nullptr;
    std::unique_ptr<component> node =
        factory->create_component(is_module, tag, payload, payload_size, children);
    if (node == nullptr) status = load_bad_component;
    return node;
}

} // namespace dnni
