/*
 * Constructors of config_entry that choose the kind from the value's type: strings give kind 0,
 * numbers kind 1 and a bool kind 2. A 32-bit integer is stored as a double.
 */
#include "config/config_file.h"

#include <utility>

namespace tovek {

config_entry::config_entry(std::string name, std::string value)
    : kind(0), name(std::move(name)), strings{std::move(value)} {}

// Forwarding to std::string keeps a string literal off the bool overload, which a pointer would
// otherwise reach by a standard conversion.
config_entry::config_entry(std::string name, const char* value)
    : config_entry(std::move(name), std::string(value)) {}

config_entry::config_entry(std::string name, std::vector<std::string> values)
    : kind(0), name(std::move(name)), strings(std::move(values)) {}

config_entry::config_entry(std::string name, double value)
    : kind(1), name(std::move(name)), numbers{value} {}

config_entry::config_entry(std::string name, std::int32_t value)
    : kind(1), name(std::move(name)), numbers{static_cast<double>(value)} {}

config_entry::config_entry(std::string name, std::vector<double> values)
    : kind(1), name(std::move(name)), numbers(std::move(values)) {}

config_entry::config_entry(std::string name, bool value)
    : kind(2), name(std::move(name)), bits{value} {}

} // namespace tovek
