// Builds the framework's nodes by type tag: copies constants into back-end
// matrices and vectors, wires children into the members of normalisers and
// layers, and refuses nodes that could not compute.
#pragma once

#include "dnni/backend.h"
#include "dnni/component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dnni {

class component_factory {
public:
    explicit component_factory(dnni::backend* b) : backend(b) {}

    // The node for one record, with the children moved into it; null when the
    // record is refused (the children are then freed with the node). payload
    // holds payload_size readable bytes.
    std::unique_ptr<component> create_component(bool is_module, const std::string& tag,
                                                const uint8_t* payload, int32_t payload_size,
                                                std::vector<std::unique_ptr<component>>& children);

    // Moves every child, in order, to the end of node's children.
    static void adopt_children(component& node, std::vector<std::unique_ptr<component>>& children);

    dnni::backend* backend; // not owned
};

} // namespace dnni
