/*
 * Returns one default settings record held for the whole process; the function-local static is
 * initialised once, on the first call, even with concurrent callers.
 */
#include "tovek/default_dtw_settings.h"

namespace tovek {

const dtw_settings& default_dtw_settings() {
    static const dtw_settings settings;
    return settings;
}

} // namespace tovek
