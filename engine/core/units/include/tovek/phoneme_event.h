// The input record of the engine: one phoneme event as the render system
// queues it, with its per-phoneme settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

// Kinds of phoneme_event::kind. Continuations (3 and 4) ride with the counted
// event before them and never count toward look-ahead or window lengths.
struct event_kind {
    static constexpr int32_t text = 0;
    static constexpr int32_t note = 1;
    static constexpr int32_t rest = 2;
    static constexpr int32_t continuation = 3;
    static constexpr int32_t syllable_continuation = 4;
    static constexpr int32_t start_marker = 5;
    static constexpr int32_t end_marker = 6;

    static constexpr bool is_counted(int32_t kind) {
        return kind != continuation && kind != syllable_continuation;
    }
};

struct phoneme_setting {
    double duration_scale = 1.0; // relative weight of the phoneme's duration
    int32_t alternative = 0;     // which alternative unit to prefer

    bool operator==(const phoneme_setting&) const = default;
};

struct phoneme_event {
    double duration = 0.0; // seconds
    // Blank-separated phoneme symbols, or text for kind 0; empty for markers.
    std::string phonemes;
    std::string group; // expression group of the voice, or empty
    int32_t note = 60; // MIDI note number
    double jitter = 1.0;
    int32_t kind = event_kind::note;
    // In phoneme order; its length need not match the phoneme list.
    std::vector<phoneme_setting> phoneme_settings;
};

} // namespace tovek
