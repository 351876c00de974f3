// The alignment settings used where a caller has none of its own.
#pragma once

#include "config/voice_config.h"

namespace tovek {

// One process-wide record with the defaults: window "full", floor -1000,
// window parameter 1.0, every other member 0 or false. Built on first use.
const dtw_settings& default_dtw_settings();

} // namespace tovek
