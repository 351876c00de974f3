// Vocal-structure blocks as exchange trees: the byte packings ("BDAT") of
// the harmonic model, noise model and waveform segment, the conversions of
// frame and conf containers to and from tree nodes, and the block file.
#pragma once

#include "database/xchg_node.h"

#include "dsp/kvox_container.h"
#include "dsp/kvox_frame.h"

#include <memory>
#include <string>

namespace tovek::vocstruct {

// Each encoder gives a struct holding one byte string "BDAT". Each decoder
// gives a new record (free with its kvox_*_free), or null when the node has
// no "BDAT", or its bytes are fewer than its counts call for or hold a
// negative count. Longer payloads are read and their tail ignored.
std::unique_ptr<xchg_node> hm_to_bdat(const kvox_hm& hm);
kvox_hm* hm_from_bdat(const xchg_node* node);
// PSD levels that are not finite or lie below -120 dB decode as -120 dB.
std::unique_ptr<xchg_node> nm_to_bdat(const kvox_nm& nm);
kvox_nm* nm_from_bdat(const xchg_node* node);
// The gain is not stored: it decodes as 1.0.
std::unique_ptr<xchg_node> trs_to_bdat(const kvox_trs& trs);
kvox_trs* trs_from_bdat(const xchg_node* node);

// A frame struct as a new frame container (free with kvox_container_free).
// Null unless it holds "f0" (a scalar) and a decodable "nm", and every other
// member present has its kind and, for "hm" and "trs", a payload that
// decodes; an "hm" or "trs" without "BDAT" gives an empty key.
kvox_container* frame_from_xchg(const xchg_node* frame);
// Null for a container without key 0 or 2.
std::unique_ptr<xchg_node> frame_to_xchg(const kvox_container* frame);
// Null when a member is missing, of another kind or out of bounds (nfrm up
// to 2^31 - 1, nchannel 1..64 with nchannel - 1 finite chanfreq values,
// npsd and nspec 1..65536, maxnhar and maxnhare 0..65536, finite thop, fnyq
// and lipradius with thop and fnyq above 0).
kvox_container* conf_from_xchg(const xchg_node* conf);
// Null when one of the ten keys is missing or key 8 holds fewer than
// nchannel - 1 values.
std::unique_ptr<xchg_node> conf_to_xchg(const kvox_container* conf);
// The root {"conf", "frames"} of a block file; null when the conf or a frame
// cannot be written.
std::unique_ptr<xchg_node> frameset_to_xchg(const kvox_frameset& set);

// Writes the frame set as a block file through a temporary file renamed
// into place; false on any failure, and the path is then left as it was.
bool write_block_file(const std::string& path, const kvox_frameset& set);

} // namespace tovek::vocstruct
