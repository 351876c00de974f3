// The value that flows between modules: one vector per time step, oldest
// first, and the flag that marks the last chunk of a stream.
#pragma once

#include "dnni/vector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dnni {

class backend;

struct frame_sequence {
    std::vector<std::unique_ptr<vector>> frames;
    bool end_of_stream = false;
};

// Shapes the sequence to exactly n frames of the given size. Frames that
// already have that size are kept with their contents; new frames are not
// zero-filled.
void resize_frames(backend* b, frame_sequence& sequence, int32_t n, int32_t size);

} // namespace dnni
