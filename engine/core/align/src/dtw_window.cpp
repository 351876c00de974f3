#include "tovek/dtw_window.h"

namespace tovek {

dtw_window::~dtw_window() = default;

} // namespace tovek
