// The scrambler that every fixed configuration name passes through. It XORs
// each byte with a key byte that depends only on the position, so the same
// call scrambles and unscrambles.
#pragma once

#include <cstdint>
#include <string>

namespace tovek {

// Word n of the key stream (n >= 0).
std::uint32_t name_keystream_word(std::int32_t n);

std::string unscramble_name(std::string name);

} // namespace tovek
