// Time shifts of a frame's harmonic phases: harmonic h of every phase array
// (hm, each noise-channel envelope, vsphse) moves by h times the shift of
// the fundamental and is folded into [-pi, pi].
#pragma once

#include "dsp/kvox_container.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

void kvox_frame_propagate_phase(kvox_container* frame, float phi);
// Shifts by minus the reference phase: vsphse[0] when use_vsphse is set and
// vsphse is there, else the first hm phase, else 0.
void kvox_frame_normalize_phase(kvox_container* frame, int32_t use_vsphse);

// The f0 of every frame (0 where a frame has none); null when the conf has no
// frame count. *count receives the count. Release with free.
float* kvox_frameset_get_f0(const kvox_frameset* set, int32_t* count);
void kvox_frameset_normalize_phase(kvox_frameset* set, int32_t use_vsphse);
// Shifts each frame by its running fundamental phase (through its own f0)
// times factor; the running phase is wrapped every frame.
void kvox_frameset_propagate_phase(kvox_frameset* set, int32_t factor);
