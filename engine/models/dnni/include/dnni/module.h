// A node that computes: it turns a sequence of frames into another, possibly
// of another length, and may keep state between calls so that a stream can be
// fed in chunks. A plain module does nothing. Nothing here locks: one module
// tree serves one caller at a time.
#pragma once

#include "dnni/component.h"
#include "dnni/frame_sequence.h"

#include <cstdint>

namespace dnni {

class module : public component {
public:
    // out and in may be one sequence when is_inplace returns true.
    virtual void forward(frame_sequence& out, const frame_sequence& in);
    // Frames of context needed beyond one input frame, in input frames.
    virtual int32_t context_length() const;
    // Input frames consumed per output frame, as rate_num / rate_den.
    virtual int32_t rate_num() const;
    virtual int32_t rate_den() const;
    // Forgets all stream state.
    virtual void reset();
    virtual bool is_inplace() const;
};

} // namespace dnni
