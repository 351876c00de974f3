// One compiled event: an event's fields with its final phoneme list, one
// setting per phoneme and, once prepared, one duration per phoneme.
#pragma once

#include "tovek/phoneme_event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

struct compiled_event {
    compiled_event() = default;
    // Copies the event's fields; the lists start empty.
    explicit compiled_event(const phoneme_event& event);

    double duration = 0.0; // continuations add theirs
    std::string phonemes;
    std::string group;
    int32_t note = 60;
    double jitter = 1.0;
    int32_t kind = event_kind::note;
    std::vector<phoneme_setting> phoneme_settings; // one per entry of phoneme_list
    std::vector<std::string> phoneme_list;         // never empty after compilation
    std::vector<double> phoneme_durations;         // seconds, one per phoneme once prepared
    // Phonemes at the end of phoneme_list moved in from the following record.
    int32_t next_onset_count = 0;
};

} // namespace tovek
