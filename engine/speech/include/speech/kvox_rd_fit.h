// Fitting the LF shape parameter Rd to a frame's harmonic powers against a
// table of templates, and the smoother of an Rd track.
#pragma once

#include <cstdint>

// Harmonic powers of the LF glottal flow at 200 Hz for every candidate.
struct kvox_rd_table {
    float** power;     // nrd arrays of nhar powers, harmonic j + 1 at index j
    float* candidates; // nrd Rd values in the order given
    int32_t nhar;
    int32_t nrd;
};

// Copies the candidates; nrd < 0 counts as 0, nhar <= 0 gives empty power
// arrays. Release with kvox_rd_table_free.
kvox_rd_table* kvox_rd_table_new(const float* candidates, int32_t nrd, int32_t nhar);
void kvox_rd_table_free(kvox_rd_table* table);

// The candidate whose template, matched in level at the first harmonic, is
// closest to the amplitudes by the Itakura-Saito divergence over the first
// min(count, nhar) harmonics, refined between grid points by a parabola. An
// inner best is interpolated in the candidate list; the first or last one is
// returned as it is. Inputs without any comparable harmonic (count < 1, a
// zero or non-finite first amplitude) give the first candidate, and a table
// without candidates gives 1.0.
float kvox_rd_fit(const float* amplitude, int32_t count, const kvox_rd_table* table);

// A moving window mean pulled towards the side that holds more of the
// window's samples; the first and last w / 2 outputs are the means of the
// first and last w samples, and n < w returns a copy. w < 1 is taken as 1
// (the input unchanged). n floats; release with free().
float* kvox_pseudo_median_smooth(const float* x, int32_t n, int32_t w);
