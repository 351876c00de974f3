/*
 * XORs each byte of a name with a key that depends on its position, so applying unscramble_name
 * twice gives back the input. Positions 0 to 3 take the seed byte passed i + 1 times through
 * byte_step. Later positions take the low byte of name_keystream_word(i - 4), passed four more
 * times through byte_step.
 */
#include "config/name_scrambler.h"

#include "config/config_names.h"

namespace tovek {

namespace {

std::uint32_t byte_step(std::uint32_t b) {
    return (b * config_names::byte_multiplier + config_names::byte_increment) & 0xffu;
}

} // namespace

std::uint32_t name_keystream_word(std::int32_t n) {
    if (n < 0) n = 0;
    // w(n) = w(n - 4) * M + C, walked up from the start word of n's residue.
    std::uint32_t word = config_names::stream_start_words[static_cast<std::size_t>(n % 4)];
    // Cost grows with n: n = 9 starts from the word of residue 1 and steps once at k = 5 and once
    // at k = 9.
    for (std::int32_t k = n % 4 + 4; k <= n; k += 4)
        word = word * config_names::stream_multiplier + config_names::stream_increment;
    return word;
}

std::string unscramble_name(std::string name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint32_t key;
        if (i < 4) {
            key = config_names::seed_byte;
            for (std::size_t step = 0; step <= i; ++step) key = byte_step(key);
        } else {
            key = name_keystream_word(static_cast<std::int32_t>(i - 4)) & 0xffu;
            for (int step = 0; step < 4; ++step) key = byte_step(key);
        }
        name[i] = static_cast<char>(static_cast<unsigned char>(name[i]) ^ key);
    }
    return name;
}

} // namespace tovek
