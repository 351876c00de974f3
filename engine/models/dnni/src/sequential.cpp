/*
 * Runs its child modules one after another, passing frames through intermediate buffers kept
 * between calls. The first child reads the input and the last writes the output. The context and
 * rate are combined from the children.
 */
#include "dnni/sequential.h"

#include "dnni/backend.h"
#include "wrap_int32.h"

namespace dnni {

namespace {

std::vector<module*> child_modules(const std::vector<std::unique_ptr<component>>& children) {
    std::vector<module*> modules;
    modules.reserve(children.size());
    for (const auto& child : children) {
        auto* m = dynamic_cast<module*>(child.get());
        if (m == nullptr) throw shape_error("dnni: a chain holds a child that is not a module");
        modules.push_back(m);
    }
    return modules;
}

} // namespace

void sequential::forward(frame_sequence& out, const frame_sequence& in) {
    const std::vector<module*> modules = child_modules(children);
    const bool in_flag = in.end_of_stream;
    int32_t prev = -1;
    for (size_t c = 0; c < modules.size(); ++c) {
        module* child = modules[c];
        // An in-place child reuses the buffer its predecessor wrote. With children A, B, C and B
        // in place, A writes buffer 0, B rewrites buffer 0 and C reads it into out.
        const int32_t k = prev == -1 ? 0 : (child->is_inplace() ? prev : prev + 1);
        const bool last = c + 1 == modules.size();
        // k is at most the buffer count, so at most one buffer is appended, and only on the first
        // pass that needs it.
        if (!last && static_cast<size_t>(k) == buffers.size()) {
            buffers.emplace_back();
            buffers.back().end_of_stream = in_flag;
        }
        // References are taken after any append, which may move the buffers.
        frame_sequence& target = last ? out : buffers[static_cast<size_t>(k)];
        const frame_sequence& source = prev == -1 ? in : buffers[static_cast<size_t>(prev)];
        child->forward(target, source);
        prev = k;
    }
    out.end_of_stream = in_flag;
}

// Each child's context is counted in input frames by scaling it with the rate product of the
// children before it. Context 2 at rate 2/1, followed by context 4, gives 2 + 2 × 4 = 10.
int32_t sequential::context_length() const {
    int32_t sum = 0;
    int32_t factor = 1;
    for (const module* child : child_modules(children)) {
        sum = detail::wrap_int32(int64_t{sum} + int64_t{factor} * child->context_length());
        const int32_t product = detail::wrap_int32(int64_t{factor} * child->rate_num());
        factor = detail::divide_int32(product, child->rate_den());
    }
    return sum;
}

int32_t sequential::rate_num() const {
    int32_t product = 1;
    for (const module* child : child_modules(children))
        product = detail::wrap_int32(int64_t{product} * child->rate_num());
    return product;
}

int32_t sequential::rate_den() const {
    int32_t product = 1;
    for (const module* child : child_modules(children))
        product = detail::wrap_int32(int64_t{product} * child->rate_den());
    return product;
}

// Dropping the buffers discards any frames still held between children.
void sequential::reset() {
    for (module* child : child_modules(children)) child->reset();
    buffers.clear();
}

} // namespace dnni
