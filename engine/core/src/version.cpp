/*
 * Reports the engine version as three numbers and as a display line built from them.
 */
#include <tovek/version.h>

namespace tovek {

void get_version(int& major, int& minor, int& patch) noexcept {
    major = 2;
    minor = 0;
    patch = 4;
}

std::string get_version_line() {
    int major = 0, minor = 0, patch = 0;
    get_version(major, minor, patch);
    // With the numbers above, the line ends in "2.0.4".
    return "Marovel Engine " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch);
}

} // namespace tovek
