/*
 * Turns a queued event into a compiled record's starting state; phoneme_list, durations and
 * next_onset_count keep their defaults.
 */
#include "tovek/compiled_event.h"

namespace tovek {

compiled_event::compiled_event(const phoneme_event& event)
    : duration(event.duration), phonemes(event.phonemes), group(event.group), note(event.note),
      jitter(event.jitter), kind(event.kind), phoneme_settings(event.phoneme_settings) {}

} // namespace tovek
