/*
 * Defaults for a module: forward leaves out untouched, context 0, rate 1/1, nothing to reset and
 * not in place. Such a child adds nothing to a chain's context and does not scale its rate.
 */
#include "dnni/module.h"

namespace dnni {

void module::forward(frame_sequence&, const frame_sequence&) {}

int32_t module::context_length() const {
    return 0;
}

int32_t module::rate_num() const {
    return 1;
}

int32_t module::rate_den() const {
    return 1;
}

void module::reset() {}

bool module::is_inplace() const {
    return false;
}

} // namespace dnni
