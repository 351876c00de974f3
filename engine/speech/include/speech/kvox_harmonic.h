// Rebuild of a frame's harmonic model from its source-filter layer.
#pragma once

#include "dsp/kvox_container.h"

// From f0, rd, vtmagn and vsphse, stores a new hm under key 1: envelope
// times the LF flow relative to the fundamental times lip radiation, with
// minimum phase plus vsphse plus the radiation angle. A frame that is
// unvoiced, lacks one of these (or nm), has a non-finite or negative f0 or a
// vtmagn shorter than nspec, or a conf without fnyq, nspec (at least 2) or
// lipradius, or with a negative maxnhar, is left unchanged.
void kvox_frame_to_harmonic(kvox_container* frame, const kvox_container* conf);
