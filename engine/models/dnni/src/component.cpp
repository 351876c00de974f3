#include "dnni/component.h"

namespace dnni {

component::~component() {
    // The order of element destruction in std::vector is not fixed; delete
    // them explicitly, first child first.
    for (auto& child : children) child.reset();
}

} // namespace dnni
