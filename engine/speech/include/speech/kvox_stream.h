// The synthesis stream: speech-model frames in, one hop at a time; harmonic
// and aperiodic samples out, through two output rings read one sample at a
// time. One feeding and one reading thread may share a stream with locking
// on; with locking off, feeds and reads must not overlap.
#pragma once

#include "dsp/kvox_conf.h"
#include "dsp/kvox_container.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

struct kvox_ring {
    float* data;
    int32_t length;
    int32_t pos; // next slot to be written
};

// Slots before pos live in settled, slots at and after pos in pending.
struct kvox_settling_ring {
    float* pending;
    float* settled;
    int32_t length;
    int32_t pos;
};

struct kvox_mutex; // std::mutex behind a C-style handle

struct kvox_stream {
    int32_t available; // emitted and not yet read
    int32_t nchannel;
    int32_t nnoise; // length of each noise table
    int32_t nring;  // length of every working ring
    int32_t extra_delay;
    kvox_container* conf;
    kvox_stream_options* options;
    float fs;
    float thop;
    float time_carry; // seconds from the frame instant to the frame's nominal time
    float pulse_pos;  // next glottal instant, samples from the frame instant
    int32_t nhop;
    int32_t nhop_next; // samples each feed emits
    int32_t noise_pos;
    int32_t harmonic_offset;
    float* window; // Hann window of 2 nhop
    int32_t fft_size;
    int32_t phase_mode_start;
    int32_t phase_mode_active;
    kvox_nm* last_nm;
    kvox_trs* last_trs;
    kvox_container* segments;
    kvox_ring* harmonic_out;
    kvox_ring* aperiodic_out;
    float** noise_tables;
    kvox_ring** channel_envelopes;
    kvox_ring* noise_ring;
    kvox_ring* aperiodic_ring;
    kvox_ring* harmonic_ring;
    kvox_settling_ring* pulse_ring;
    float* noise_spectrum;
    float* noise_work;
    float* mix_buffer;
    float* envelope_buffer;
    float* phase_scratch;
    float* ampl_scratch;
    float* psd_freq;
    kvox_mutex* mutex;
    int32_t locking;
    int64_t overruns; // unread samples dropped by feeds with locking off
};

// Null when the conf lacks thop, npsd, fnyq, nchannel or chanfreq (with
// source_filter also nspec and lipradius), when nchannel < 1 or chanfreq
// holds fewer than nchannel - 1 edges, or when capacity cannot hold one hop.
kvox_stream* kvox_stream_new(const kvox_stream_options* options, const kvox_container* conf,
                             int32_t capacity);
void kvox_stream_free(kvox_stream* stream);

void kvox_stream_advance(kvox_stream* stream);
void kvox_stream_feed(kvox_stream* stream, kvox_container* frame);

// One sample of both components summed, or each apart; 0 when empty.
int32_t kvox_stream_read_sample(kvox_stream* stream, float* out);
int32_t kvox_stream_read_marks(kvox_stream* stream, float* harmonic, float* aperiodic);
int32_t kvox_stream_available(const kvox_stream* stream);
int32_t kvox_stream_delay(const kvox_stream* stream);
void kvox_stream_set_locking(kvox_stream* stream, int32_t on);
int64_t kvox_stream_overruns(const kvox_stream* stream);

// The layers of one feed, in the order the feed runs them.
void kvox_stream_harmonic_layer(kvox_stream* stream, kvox_container* frame);
void kvox_stream_harmonic_frame(kvox_stream* stream, const kvox_container* frame);
void kvox_stream_harmonic_frame_weighted(kvox_stream* stream, const kvox_container* frame);
void kvox_stream_noise_layer(kvox_stream* stream);
void kvox_stream_output_stage(kvox_stream* stream);

// Slot of offset d from pos, for any d (true modulo).
inline int32_t kvox_ring_slot(int32_t pos, int64_t d, int32_t length) {
    const int64_t r = (static_cast<int64_t>(pos) + d) % length;
    return static_cast<int32_t>(r < 0 ? r + length : r);
}
