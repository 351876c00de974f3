#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace LRS::Splicing
{

/** Moves every channel s samples to the right (s > 0, the last s fall off) or
    −s to the left (s < 0, the first −s fall off); the vacated samples keep
    their old values. */
void shiftSamples (juce::AudioBuffer<float>& audio, int s);

/** How badly two windows of length L match at candidate shift i: the mean
    absolute difference relative to the largest magnitude in both, less a
    bonus for small shifts. `valid` is false for two all-zero windows, which
    never win. */
double windowScore (const float* x, const float* y, int length, int i, bool& valid);

/** The shift s of the new stream (channel 0 of the pre-roll block followed
    by the first block, 2 × blockSize samples) against the old block before
    the start: s < 0 when the new audio runs late by −s samples. Candidates
    whose window would leave the stream are skipped; 0 when none wins. */
int findStartOffset (const float* oldBlock, const float* stream, int blockSize, int overlap);

/** The splice point g of the end search: the window of w samples after g
    where old and new audio differ least, biased towards late points.
    `runningSum` holds D[0..N], D[i + 1] = D[i] + |O[i] − T[i]|. */
int findSplicePoint (const double* runningSum, int n, int w);

/** The fine shift o around the splice point: T[g + j] against O[g + i + j]
    by window score. */
int findFineShift (const float* oldAudio, const float* newAudio, int n, int g, int w);

/** The interpolation kernel at x = |t|: 1 at 0, 0 at 1, 2 and 3 and beyond. */
double kernel (double x);

/** T read at the fractional position e with the eight taps ⌊e⌋ − 3 … ⌊e⌋ + 4,
    each held inside [0, length). */
double interpolate (const float* t, int length, double e);

/** R of length n + w from T: T itself up to sample 10, a cubic warp that
    moves T by o samples between 10 and n with slope 1 at both ends, then T
    shifted by o. */
void warp (const float* t, int tLength, int n, int o, int w, float* r);

/** Joins the new audio T onto the old audio O: finds where to return to O,
    warps T onto it and cross-fades. Rewrites O's start and answers how many
    of its samples changed (0 when the audio is too short for a window). */
int bestOverlap (juce::AudioBuffer<float>& oldAudio, const juce::AudioBuffer<float>& newAudio, int overlap);

} // namespace LRS::Splicing
