// Blocks outside the container: raw float32 acoustic block files and
// exchange-tree vocal-structure block files, as the loaders of a folder
// voice (or a loader without a database) read them; acoustic frames in
// container frame tables; and the writers the voice writer and tests use.
#pragma once

#include "database/block_loader.h"

#include "container/nofs_archive.h"
#include "container/nofs_frame_fields.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovek {

// Writes the floats little-endian through a temporary file renamed into
// place; false on any failure, leaving the path as it was.
bool write_raw_file(const std::string& path, const std::vector<float>& values);

namespace acoustic {

// Frames of s values each, s = 3 + coefficient_count + extra_count with the
// structured layout (those counts stamped on every frame), else frame_size;
// the hop is the settings' hop. Null for no name, no whole frame, a size
// below 1 or a hop that is not positive and finite.
std::unique_ptr<block> read_block_file(const block_loader& loader);
// The first success is final: later calls answer without reading.
bool count_block_file_frames(block_loader& loader);

// Five fields (voicing, f0 and Rd scalars, then the coefficients and the
// tail as vectors) or one vector; anything else gives none.
std::unique_ptr<frame> frame_from_fields(const nofs::frame::field_list& fields);
// The inverse: five fields with the structured layout (counts bounded by the
// values), else one.
std::optional<nofs::frame::field_list> frame_to_fields(const frame& f, bool structured);
// Raw floats, stored exactly: five fields or one.
nofs::frame::layout frame_layout(bool structured);
// A frame table of the block's frames under the name; false on any failure.
bool write_frame_table(nofs::archive& archive, const std::string& name, const block& b,
                       bool structured);

} // namespace acoustic

namespace vocstruct {

// Kvox frames (layer flag set) of the file's tree, hop from its "thop", each
// f0_delta computed from the block's bridged f0 track. Null for a damaged
// file, a missing member or place, a frame that does not convert, or a hop
// that is not positive and finite.
std::unique_ptr<block> read_block_file(const block_loader& loader);
// The first success is final.
bool count_block_file_frames(block_loader& loader);

// The half-width of the f0 averaging for a hop: the frames in 20 ms, at
// least 3.
int32_t f0_average_width(double hop);

} // namespace vocstruct

} // namespace tovek
