#pragma once

#include <string>

namespace tovek {

// The engine's own version number, as shown in the about box.
void get_version(int& major, int& minor, int& patch) noexcept;

// "Marovel Engine " followed by major.minor.patch.
std::string get_version_line();

} // namespace tovek
