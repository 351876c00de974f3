// A constant vector of a network, owned by its node.
#pragma once

#include "dnni/component.h"
#include "dnni/vector.h"

#include <memory>

namespace dnni {

class comp_vector : public component {
public:
    comp_vector() = default;
    explicit comp_vector(std::unique_ptr<vector> v) : value(std::move(v)) {}

    std::unique_ptr<vector> value;
};

} // namespace dnni
