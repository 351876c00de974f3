// Vocal-structure frames in a container frame table: the ten-field layout,
// the frame encoder and decoder (with the byte packings of the noise
// channel envelopes and the waveform segment), the hop kept in the table's
// raw data, and the writer of a whole table.
#pragma once

#include "container/nofs_archive.h"
#include "container/nofs_frame_fields.h"

#include "dsp/kvox_container.h"

#include <optional>
#include <string>
#include <vector>

namespace tovek::vocstruct {

// Ten descriptors: fharext, vtharmagn, f0delta, f0, rd, vsphse, the noise
// PSD (npsd values), the per-channel values (nchannel values), the channel
// envelopes and the waveform segment. None when the conf lacks npsd or
// nchannel.
std::optional<nofs::frame::layout> frame_field_layout(const kvox_container* conf);

// The frame's field list; none when it lacks f0 or its noise model. Phases
// are wrapped into -pi .. pi, envelopes keep at most 255 harmonics, and
// negative or non-finite amplitudes, phases and samples get code 0.
std::optional<nofs::frame::field_list> encode_kvox_frame(const kvox_container* frame);

// A new frame container of 20 slots (free with kvox_container_free), or
// null when the list has other than ten places, lacks f0, Rd, the PSD or the
// channel values, holds a field of another class or a count that disagrees
// with its data, or its envelope or waveform bytes end early.
kvox_container* decode_kvox_frame(const nofs::frame::field_list& fields);

struct frame_hop {
    bool found = false;
    float hop = 0.0f; // seconds; meaningful only when found
};
// The first four bytes of the table's raw data as a little-endian float.
frame_hop read_frame_hop(nofs::archive& archive, const std::string& name);

// A frame table of the frames under the name, with the hop in its raw data;
// false on any failure.
bool write_frame_table(nofs::archive& archive, const std::string& name, const kvox_container* conf,
                       const std::vector<const kvox_container*>& frames, float hop);

} // namespace tovek::vocstruct
