// Creation with an injected band-noise source, for the tests.
#pragma once

#include "speech/kvox_stream.h"

using kvox_band_noise_fn = float* (*)(int32_t count, float lo, float hi);

kvox_stream* kvox_stream_new_with_noise(const kvox_stream_options* options,
                                        const kvox_container* conf, int32_t capacity,
                                        kvox_band_noise_fn band_noise);
