// Helpers of the harmonic analysis engine's services, open to the tests.
#pragma once

#include <cstdint>

// Length of each transform array of the sampling: 2 * the largest
// ceil(3 / f0) over the frames it analyses (0 when there is none).
// Frames with no count still size it.
int32_t kvox_sample_harmonics_work_size(const float* f0, int32_t nfrm, int32_t interharmonic);

// The band-power span in samples: (float)fs * span in single precision,
// rounded with halves away from zero.
int32_t kvox_harmonic_span_samples(float span, int32_t fs);
