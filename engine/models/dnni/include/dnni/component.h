// A node of a network tree. A node owns its children in file order; every
// other pointer a node holds points at one of its own children or at a
// child's value.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dnni {

class component {
public:
    component() = default;
    component(const component&) = delete;
    component& operator=(const component&) = delete;
    // Runs after the derived class's members are gone; deletes the children
    // in list order, first child first.
    virtual ~component();

    std::string name;
    std::vector<std::unique_ptr<component>> children;
};

} // namespace dnni
