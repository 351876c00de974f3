/*
 * Resizes a frame sequence to n frames of one size, creating vectors on the given back end only
 * where a slot is missing, null or of the wrong size. Existing right-sized frames keep their
 * contents.
 */
#include "dnni/frame_sequence.h"

#include "dnni/backend.h"

namespace dnni {

void resize_frames(backend* b, frame_sequence& sequence, int32_t n, int32_t size) {
    if (b == nullptr) throw shape_error("dnni: no back end to make frames on");
    auto& frames = sequence.frames;
    // A count below 1 empties the sequence. For example, 3 frames of size 4 resized to n = 2, size
    // 4 lose the last frame and keep the other two untouched.
    const size_t keep = n < 1 ? 0 : static_cast<size_t>(n);
    while (frames.size() > keep) frames.pop_back();
    for (size_t i = 0; i < keep; ++i) {
        if (frames.size() == i)
            frames.push_back(b->create_vector(size, false));
        else if (frames[i] == nullptr || frames[i]->size() != size)
            frames[i] = b->create_vector(size, false);
    }
}

} // namespace dnni
