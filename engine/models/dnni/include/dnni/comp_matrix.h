// A constant matrix of a network, owned by its node.
#pragma once

#include "dnni/component.h"
#include "dnni/matrix.h"

#include <memory>

namespace dnni {

class comp_matrix : public component {
public:
    comp_matrix() = default;
    explicit comp_matrix(std::unique_ptr<matrix> m) : value(std::move(m)) {}

    std::unique_ptr<matrix> value;
};

} // namespace dnni
