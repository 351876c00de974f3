// Reads a model file held in memory into a tree of nodes. Every record's
// children are read before the record's own node, which is asked first of the
// virtual hook and then of the built-in factory. The outcome is the status
// code and the root or null; a loader serves one load.
#pragma once

#include "dnni/backend.h"
#include "dnni/component.h"
#include "dnni/component_factory.h"
#include "dnni/load_status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dnni {

class loader {
public:
    // Records nested deeper than this are refused with load_bad_format.
    static constexpr int32_t max_depth = 64;

    explicit loader(dnni::backend* b);
    virtual ~loader();
    loader(const loader&) = delete;
    loader& operator=(const loader&) = delete;

    // The hook for node kinds of a subclass. A node is the record's node (the
    // children are then moved into it); null with status 0 declines the
    // record; null with a non-zero status refuses it. The base declines all.
    virtual std::unique_ptr<component>
    create_component(const std::string& tag, const uint8_t* payload, int32_t payload_size,
                     std::vector<std::unique_ptr<component>>& children);

    // The root of the whole buffer, or null with status set. status is never
    // cleared here.
    std::unique_ptr<component> load(const uint8_t* data, int32_t length);

    // The record at *cursor with its descendants; leaves *cursor behind them.
    std::unique_ptr<component> read_component(const uint8_t* data, int32_t length, int32_t* cursor);

    dnni::backend* backend; // not owned
    int32_t status = load_ok;
    std::unique_ptr<component_factory> factory;

private:
    std::unique_ptr<component> read_record(const uint8_t* data, int32_t length, int32_t* cursor,
                                           int32_t depth);
};

} // namespace dnni
