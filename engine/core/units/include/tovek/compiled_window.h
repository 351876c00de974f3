// The compiled records of one event window, with the numbers of records that
// its left context, main span and right context produced.
#pragma once

#include "tovek/compiled_event.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tovek {

struct compiled_window {
    void push(compiled_event record) { records.push_back(std::move(record)); }

    int32_t kept = 0;
    int32_t span = 0;
    int32_t right = 0;
    int32_t back = 0;
    bool empty = false;
    std::vector<compiled_event> records; // kept + span + right of them
};

} // namespace tovek
