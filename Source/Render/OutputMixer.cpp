/*
 * Mixes each track's channels of a rendered buffer into a destination layout, applying the track's
 * gain in decibels, its pan, mute and solo. syncFromProject only stores settings into each state's
 * atomics; mix reads them on every call, moves each ramp by one step and spreads that step
 * linearly across the call's samples, so a change takes 16 mix calls to complete. States live in
 * fixed blocks of 128 that ensureStates allocates on demand, and getState finds a state by index /
 * 128 and index % 128 without locking.
 */
#include "Render/OutputMixer.h"

#include "Model/Project.h"
#include "Model/Track.h"
#include "Model/TrackMixer.h"

#include <cmath>

namespace LRS
{

OutputMixer::ChannelState::ChannelState()
{
    // Each ramp reaches a new target in 16 getNextValue calls, and mix makes one such call per
    // invocation; states start at 0 dB and centre pan.
    panRamp.reset (rampSteps);
    gainRamp.reset (rampSteps);
    panRamp.setCurrentAndTargetValue (0.0f);
    gainRamp.setCurrentAndTargetValue (0.0f);
}

void OutputMixer::ChannelState::setFrom (const TrackMixer& m, bool jump)
{
    mute.store (m.mute);
    solo.store (m.solo);
    pan.store ((float) m.pan);
    gain.store ((float) m.gain);
    // With jump the ramps land on the new values at once; without it mix glides from the current
    // value toward the stored one.
    if (jump)
    {
        panRamp.setCurrentAndTargetValue ((float) m.pan);
        gainRamp.setCurrentAndTargetValue ((float) m.gain);
    }
}

//==============================================================================
OutputMixer::OutputMixer (ChannelLayout::Code layout)
    : inputLayout (layout)
{
    // The first block is made at construction, so projects of up to 128 tracks never allocate
    // during a sync.
    ensureStates (statesPerBlock);
}

OutputMixer::~OutputMixer()
{
    // Blocks never allocated are null, which delete accepts.
    for (auto& b : blocks)
        delete b.load();
}

void OutputMixer::ensureStates (int count)
{
    const int have = numStates.load (std::memory_order_relaxed);
    // States are only ever added, never removed.
    if (count <= have)
        return;
    // Rounds up to whole blocks, capped at maxBlocks: for 130 tracks, (130 + 127) / 128 = 2
    // blocks, so numStates becomes 256.
    const int needed = std::min ((count + statesPerBlock - 1) / statesPerBlock, maxBlocks);
    // have is always a multiple of 128, since numStates is only stored as a block count times 128,
    // so this starts at the first block not yet counted.
    for (int b = have / statesPerBlock; b < needed; ++b)
        if (blocks[(size_t) b].load (std::memory_order_relaxed) == nullptr)
            blocks[(size_t) b].store (new Block(), std::memory_order_relaxed);
    // Released after the block pointers are stored, so a reader that acquires the new count also
    // sees those blocks.
    numStates.store (needed * statesPerBlock, std::memory_order_release);
}

OutputMixer::ChannelState* OutputMixer::getState (int index) const noexcept
{
    if (index < 0 || index >= getNumStates())
        return nullptr;
    auto* block = blocks[(size_t) (index / statesPerBlock)].load (std::memory_order_acquire);
    return block != nullptr ? &(*block)[(size_t) (index % statesPerBlock)] : nullptr;
}

void OutputMixer::syncFromProject (const Project& project, bool jump)
{
    const int n = project.getNumTracks();
    ensureStates (n);
    // Tracks beyond the capped number of states get no state and are left out of the mix.
    for (int i = 0; i < n; ++i)
        if (auto* state = getState (i))
            state->setFrom (project.getTrack (i)->mixer, jump);
}

float OutputMixer::decibelsToGain (float decibels) noexcept
{
    // 0 dB gives 1, −20 dB gives 0.1, and the −100 dB used for silenced tracks gives 0.00001.
    return (float) std::pow (10.0, (double) decibels / 20.0);
}

void OutputMixer::addRamped (juce::AudioBuffer<float>& dest, int destChannel, int destStart, const juce::AudioBuffer<float>& src, int srcChannel, int srcStart, int n, float start, float end)
{
    if (n <= 0)
        return;
    // A constant gain goes through the framework's add as one scaled copy.
    if (start == end)
    {
        dest.addFrom (destChannel, destStart, src, srcChannel, srcStart, n, start);
        return;
    }

    auto* d = dest.getWritePointer (destChannel, destStart);
    const auto* s = src.getReadPointer (srcChannel, srcStart);
    // Sample k gets start + k × span / n, so the last sample stops one step short of end; with n =
    // 4 and a ramp from 0 to 1 the gains are 0, 0.25, 0.5 and 0.75, and the next call begins at 1.
    const float span = end - start;
    const float count = (float) n;
    int k = 0;
    // Four samples per pass, then the remainder one at a time.
    for (; k + 4 <= n; k += 4)
    {
        d[k] += s[k] * (start + (float) k * span / count);
        d[k + 1] += s[k + 1] * (start + (float) (k + 1) * span / count);
        d[k + 2] += s[k + 2] * (start + (float) (k + 2) * span / count);
        d[k + 3] += s[k + 3] * (start + (float) (k + 3) * span / count);
    }
    for (; k < n; ++k)
        d[k] += s[k] * (start + (float) k * span / count);
}

void OutputMixer::mix (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& src, int destStart, int srcStart, int numSamples, ChannelLayout::Code out)
{
    using L = ChannelLayout;
    const int c = L::channelsPerGroup (inputLayout);
    // Only tracks that both have channels in src and own a state are mixed.
    const int tracks = std::min (src.getNumChannels() / c, getNumStates());
    // An out-of-range window adds nothing and also leaves every ramp where it was.
    if (numSamples <= 0 || srcStart < 0 || destStart < 0 || srcStart + numSamples > src.getNumSamples()
        || destStart + numSamples > dest.getNumSamples())
        return;

    // One soloed track among those mixed makes every unsoloed one fall silent.
    bool anySolo = false;
    for (int i = 0; i < tracks && ! anySolo; ++i)
        if (auto* state = getState (i))
            anySolo = state->solo.load();

    const bool inTwoParts = L::hasTwoParts (inputLayout);
    const bool inStereo = L::isStereo (inputLayout);
    const bool outStereo = L::isStereo (out);
    const int outParts = L::parts (out);
    const int outPartOffset = L::hasTwoParts (out) ? 1 : 0;

    // Channels that dest or src lacks are skipped rather than written out of range.
    const auto add = [&] (int outChannel, int inChannel, float g0, float g1) {
        if (outChannel < dest.getNumChannels() && inChannel < src.getNumChannels())
            addRamped (dest, outChannel, destStart, src, inChannel, srcStart, numSamples, g0, g1);
    };

    for (int i = 0; i < tracks; ++i)
    {
        auto* state = getState (i);
        if (state == nullptr)
            break;
        auto& s = *state;
        const bool solo = s.solo.load();

        // Picks up values that syncFromProject stored since the last call.
        if (const float g = s.gain.load(); g != s.gainRamp.getTargetValue())
            s.gainRamp.setTargetValue (g);
        if (const float p = s.pan.load(); p != s.panRamp.getTargetValue())
            s.panRamp.setTargetValue (p);
        // Unsoloed tracks fade toward −100 dB while another track is soloed or while they are
        // muted; a soloed track plays even when muted.
        if (anySolo && ! solo && s.gainRamp.getTargetValue() != -100.0f)
            s.gainRamp.setTargetValue (-100.0f);
        if (s.mute.load() && ! solo && s.gainRamp.getTargetValue() != -100.0f)
            s.gainRamp.setTargetValue (-100.0f);

        // One ramp step per call: the gain at the start of this call's samples and the gain at
        // their end.
        const float dbBefore = s.gainRamp.getCurrentValue();
        const float dbAfter = s.gainRamp.getNextValue();
        // A track that stays below −90 dB across the call is skipped; its gain ramp has still
        // advanced.
        if (dbBefore < -90.0f && dbAfter < -90.0f)
            continue;
        const float g0 = decibelsToGain (dbBefore);
        const float g1 = decibelsToGain (dbAfter);

        const float p0 = s.panRamp.getCurrentValue();
        const float p1 = s.panRamp.getNextValue();

        // Mono output takes the whole gain on one channel; stereo pan lowers only the opposite
        // side, so at p = 0.5 the left gets half the gain and the right all of it.
        float l0 = g0, l1 = g1, r0 = 0.0f, r1 = 0.0f;
        if (outStereo)
        {
            l0 = g0 * std::min (1.0f, 1.0f - p0);
            l1 = g1 * std::min (1.0f, 1.0f - p1);
            r0 = g0 * std::min (1.0f, 1.0f + p0);
            r1 = g1 * std::min (1.0f, 1.0f + p1);
        }

        // Per-track layouts give track i its own group of output channels; mixed layouts sum every
        // track into the group at 0.
        const int b = L::isPerTrack (out) ? i * L::channelsPerGroup (out) : 0;
        const int v = i * c;

        // The first input channel feeds the left side; a second part goes outPartOffset further
        // on, and the right side starts outParts later, taking a mono input's single channel again
        // or a stereo input's second channel.
        add (b, v, l0, l1);
        if (inTwoParts)
            add (b + outPartOffset, v + 1, l0, l1);

        if (outStereo)
        {
            add (b + outParts, inStereo ? v + 1 : v, r0, r1);
            if (inTwoParts)
                add (b + outParts + outPartOffset, v + 1, r0, r1);
        }
    }
}

} // namespace LRS
