// One compile pass's cut of the event queue: left context kept from the last
// pass, the main span and the look-ahead, with continuations riding along.
#pragma once

#include "tovek/phoneme_event.h"

#include <cstdint>
#include <vector>

namespace tovek {

struct event_window {
    int32_t kept = 0;  // left-context events from the queue front
    int32_t span = 0;  // events of the main span
    int32_t right = 0; // right-context events
    // Events, counted back from the end of the main span, that stay queued
    // as the next pass's left context.
    int32_t back = 0;
    bool empty = false;                // the queue was empty
    std::vector<phoneme_event> events; // copies, in queue order
};

} // namespace tovek
