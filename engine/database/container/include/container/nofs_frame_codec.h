// The payload of a frame block: one record per layout entry, values raw,
// narrowed or quantised to steps over a range, float vectors optionally in
// 10-bit groups or in a predictive form with a bit width per group of eight.
#pragma once

#include <cstdint>
#include <memory>

#include "container/nofs_frame_fields.h"
#include "container/nofs_stream.h"

namespace nofs::frame {

// Eight values joined most significant bit first into k bytes (k = 1..16;
// any other k writes or reads nothing). Values are masked to k bits.
void pack_bits(const uint16_t values[8], int k, uint8_t* out);
void unpack_bits(const uint8_t* in, int k, uint16_t values[8]);

// The predictive block of a float vector; the caller writes count and range.
bool write_predicted(nofs::stream& s, uint8_t flags, const float_field& vector, float min,
                     float max);
// Fills a vector whose element count is set; false on a short or damaged block.
bool read_predicted(nofs::stream& s, uint8_t flags, float_field& vector, float min, float max);
// Reads ceil(count / 4) five-byte groups of 10-bit steps.
bool read_packed10(nofs::stream& s, float_field& vector, float min, float max);

// The payload of one frame, positioned at its end; none when the frame does
// not fit the layout, the layout is not valid or a write falls short.
std::unique_ptr<nofs::memstream> encode_fields(const layout& l, const field_list& fields);

// Decodes one payload read from `s` (bounded by the stream's size); none when
// a record runs past it or is damaged. Bytes after the last record are ignored.
std::unique_ptr<field_list> decode_payload(nofs::stream& s, const layout& l);

} // namespace nofs::frame
