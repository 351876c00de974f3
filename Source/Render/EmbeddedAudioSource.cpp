/*
 * Plays each track's instrumental audio file in time with the project and mixes the tracks into
 * the output. Each track has an Entry holding a transport over a file reader, the sample onset of
 * its reference and a countdown of samples to wait before it plays. handleEvent keeps the entries
 * in the project's track order. getNextAudioBlock renders in slices no longer than the prepared
 * buffers, writing each track into its own stereo pair of trackBuffer and then handing the pairs
 * to the mixer, while position counts output samples. entryLock guards the entries and buffers,
 * and removed transports and readers are destroyed only after they have been taken out from under
 * it.
 */
#include "Render/EmbeddedAudioSource.h"

#include "Application/Base/ProcessGlobals.h"
#include "Model/NoteGroupReference.h"
#include "Model/Project.h"
#include "Model/TimeAxis.h"
#include "Model/Track.h"

namespace LRS
{

namespace
{
// The number of samples a transport buffers ahead on the shared loader thread.
constexpr int readAheadSamples = 65536;
}

EmbeddedAudioSource::EmbeddedAudioSource (double rate, Project& projectToUse, bool shouldReadAhead, juce::AudioFormatManager& formatsToUse)
    : project (projectToUse)
    , formats (formatsToUse)
    , sampleRate (rate)
    , readAhead (shouldReadAhead)
{
    // The shared loader thread is started here if it is not already running.
    if (readAhead)
    {
        loaderThread = ProcessGlobals::get().getSharedAudioLoaderThread();
        if (loaderThread != nullptr && ! loaderThread->isThreadRunning())
            loaderThread->startThread();
    }

    // All entries exist before any file loads, because loadTrackAudio returns early for an index
    // past the end of entries.
    for (int i = 0; i < project.getNumTracks(); ++i)
        entries.push_back (makeEntry (*project.getTrack (i)));
    for (int i = 0; i < project.getNumTracks(); ++i)
        loadTrackAudio (i);
}

EmbeddedAudioSource::~EmbeddedAudioSource()
{
    std::vector<std::unique_ptr<Entry>> gone;
    {
        const juce::SpinLock::ScopedLockType hold (entryLock);
        // Taken out under the lock so the transports are destroyed without holding a spin lock.
        gone.swap (entries);
    }
    for (auto& e : gone)
    {
        // The transport goes first because it reads from the reader source and must let go of it
        // before the reader is freed.
        e->transport.reset();
        e->readerSource.reset();
    }
}

std::unique_ptr<EmbeddedAudioSource::Entry> EmbeddedAudioSource::makeEntry (Track& track)
{
    auto e = std::make_unique<Entry>();
    e->track = &track;
    return e;
}

int EmbeddedAudioSource::getNumEntries() const
{
    const juce::SpinLock::ScopedLockType hold (entryLock);
    return (int) entries.size();
}

juce::int64 EmbeddedAudioSource::getDelay (int i) const
{
    const juce::SpinLock::ScopedLockType hold (entryLock);
    // An index out of range answers 0 instead of failing.
    return i >= 0 && i < (int) entries.size() ? entries[(size_t) i]->delay : 0;
}

juce::AudioTransportSource* EmbeddedAudioSource::getTransport (int i) const
{
    const juce::SpinLock::ScopedLockType hold (entryLock);
    return i >= 0 && i < (int) entries.size() ? entries[(size_t) i]->transport.get() : nullptr;
}

bool EmbeddedAudioSource::hasTransport (int i) const
{
    const juce::SpinLock::ScopedLockType hold (entryLock);
    return i >= 0 && i < (int) entries.size() && entries[(size_t) i]->transport != nullptr;
}

juce::int64 EmbeddedAudioSource::getTotalLength() const
{
    // The project's end in seconds times the current rate, truncated; for example, 90 s at 48000
    // Hz gives 4320000.
    const auto seconds = project.getTimeAxis().getSecondsFromBlick (project.getDuration());
    return (juce::int64) (seconds * sampleRate.load());
}

//==============================================================================
void EmbeddedAudioSource::loadTrackAudio (int i)
{
    auto* track = project.getTrack (i);
    if (track == nullptr)
        return;

    std::unique_ptr<juce::AudioTransportSource> newTransport;
    std::unique_ptr<juce::AudioFormatReaderSource> newReader;
    double fileRate = 0.0;
    // A reference that is not instrumental gets no transport, and the swap below then clears any
    // earlier one.
    const bool instrumental = track->mainReference.isInstrumental;

    if (instrumental)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (track->mainReference.getAudioFile()));
        if (reader == nullptr)
            return; // an unreadable file keeps the previous audio
        fileRate = reader->sampleRate;
        // The reader source takes ownership of the reader.
        newReader = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        newTransport = std::make_unique<juce::AudioTransportSource>();
        const bool useThread = readAhead && loaderThread != nullptr;
        // The file's own rate is passed so the transport resamples to the output rate. Without
        // read-ahead, the file is read directly inside getNextAudioBlock.
        newTransport->setSource (newReader.get(), useThread ? readAheadSamples : 0, useThread ? loaderThread : nullptr, fileRate);
    }

    // Swapped under the lock, deleted after it.
    std::unique_ptr<juce::AudioTransportSource> oldTransport;
    std::unique_ptr<juce::AudioFormatReaderSource> oldReader;
    {
        const juce::SpinLock::ScopedLockType hold (entryLock);
        // If the track was removed in the meantime there is no entry, and the new sources are
        // freed on return.
        if (i >= (int) entries.size())
            return;
        auto& e = *entries[(size_t) i];
        oldTransport = std::move (e.transport);
        oldReader = std::move (e.readerSource);
        e.transport = std::move (newTransport);
        e.readerSource = std::move (newReader);
        e.fileSampleRate = fileRate;
        // Marked unprepared so that reposition prepares the transport before starting it.
        e.prepared = false;
    }
    oldTransport.reset();
    oldReader.reset();
}

void EmbeddedAudioSource::reposition (int i)
{
    auto* track = project.getTrack (i);
    if (track == nullptr)
        return;

    const auto& axis = project.getTimeAxis();
    const auto rate = sampleRate.load();
    // The onset is the reference's offset in samples. For example, an offset of 2 s at 48000 Hz
    // with position 30000 gives delay 66000 and a read from 0, while position 120000 gives delay 0
    // and a read from 24000.
    const auto onset = (juce::int64) (rate * axis.getSecondsFromBlick (track->mainReference.timeOffset));
    const auto p = position.load();
    const juce::int64 delay = p <= onset ? onset - p : 0;
    const juce::int64 readAt = p <= onset ? 0 : p - onset;

    const juce::SpinLock::ScopedLockType hold (entryLock);
    if (i >= (int) entries.size() || entries[(size_t) i]->transport == nullptr)
        return;
    auto& e = *entries[(size_t) i];
    e.onset = onset;
    e.delay = delay;
    // A transport made since the last preparation would play unprepared
    // (its resampler at the wrong ratio), so it is prepared before it starts.
    const int blockSize = preparedBlockSize.load();
    if (! released.load() && ! e.prepared && blockSize > 0)
    {
        e.transport->prepareToPlay (blockSize, rate);
        e.prepared = true;
    }
    e.transport->setNextReadPosition (readAt);
    // After releaseResources a transport is still positioned but not started.
    if (! released.load() && ! e.transport->isPlaying())
        e.transport->start();
}

void EmbeddedAudioSource::checkSync()
{
    const auto p = position.load();
    std::vector<int> behind;
    {
        const juce::SpinLock::ScopedLockType hold (entryLock);
        // The tolerance is one buffer length. A transport more than that behind the project
        // position is repositioned.
        const auto lag = (juce::int64) scratch.getNumSamples();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            auto& e = *entries[i];
            // A track still counting down its delay is not reading yet, so its position says
            // nothing about drift.
            if (e.transport == nullptr || e.delay > 0)
                continue;
            // The transport's position is its source's read position in
            // output samples, read under the transport's own lock; with
            // read-ahead the file reader itself belongs to the loader thread.
            const auto at = e.transport->getNextReadPosition() + e.onset;
            if (at < p - lag)
                behind.push_back ((int) i);
        }
    }
    // reposition takes the lock itself, so it runs only after the lock above has been released.
    for (int i : behind)
        reposition (i);
}

void EmbeddedAudioSource::syncMixer (bool jump)
{
    mixer.syncFromProject (project, jump);
}

//==============================================================================
void EmbeddedAudioSource::prepareToPlay (int samplesPerBlockExpected, double newRate)
{
    sampleRate.store (newRate);
    // Buffers hold two expected blocks and at least one sample; for example, 512 gives slices of
    // 1024 samples.
    const int length = std::max (1, 2 * samplesPerBlockExpected);
    {
        const juce::SpinLock::ScopedLockType hold (entryLock);
        // Two channels per track, and at least one stereo pair even when there are no tracks.
        trackBuffer.setSize (std::max (2, 2 * project.getNumTracks()), length);
        trackBuffer.clear();
        scratch.setSize (2, length);
    }
    // Cleared before the transports are prepared, so reposition again treats transports as live.
    released.store (false);

    const juce::SpinLock::ScopedLockType hold (entryLock);
    for (auto& e : entries)
    {
        if (e->transport == nullptr)
            continue;
        // Each transport is started, prepared with the new block size and marked prepared.
        if (! e->transport->isPlaying())
            e->transport->start();
        e->transport->prepareToPlay (samplesPerBlockExpected, newRate);
        e->prepared = true;
    }
    // From here on, reposition prepares newly made transports with this block size.
    preparedBlockSize.store (samplesPerBlockExpected);
}

void EmbeddedAudioSource::releaseResources()
{
    // Set first so that a concurrent reposition neither prepares nor starts a transport.
    released.store (true);
    preparedBlockSize.store (0);
    const juce::SpinLock::ScopedLockType hold (entryLock);
    for (auto& e : entries)
    {
        if (e->transport != nullptr)
            e->transport->releaseResources();
        e->prepared = false;
    }
}

void EmbeddedAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    position.store (newPosition);
    const int n = getNumEntries();
    for (int i = 0; i < n; ++i)
        reposition (i);
}

void EmbeddedAudioSource::renderSlice (juce::AudioBuffer<float>& dest, int destStart, int n)
{
    // One pair per track as sized in prepareToPlay, so a track added since then gets no pair until
    // the next prepareToPlay.
    const int pairs = trackBuffer.getNumChannels() / 2;
    for (int i = 0; i < pairs; ++i)
    {
        Entry* e = i < (int) entries.size() ? entries[(size_t) i].get() : nullptr;
        const bool playing = e != nullptr && e->transport != nullptr && e->transport->isPlaying();
        // A track still in its delay stays silent and subtracts the slice from its delay. For
        // example, a delay of 1500 with 1024-sample slices leaves 476, then -548, and the track
        // plays from the third slice.
        if (playing && e->delay <= 0)
        {
            const juce::AudioSourceChannelInfo into (&scratch, 0, n);
            e->transport->getNextAudioBlock (into);
            // scratch has two channels, so each track arrives as a stereo pair.
            trackBuffer.copyFrom (2 * i, 0, scratch, 0, 0, n);
            trackBuffer.copyFrom (2 * i + 1, 0, scratch, 1, 0, n);
        }
        else
        {
            if (playing)
                e->delay -= n;
            trackBuffer.clear (2 * i, 0, n);
            trackBuffer.clear (2 * i + 1, 0, n);
        }
    }

    // A mono destination always gets a mono mix; otherwise outputLayout decides the layout.
    const auto layout = dest.getNumChannels() == 1 ? ChannelLayout::monoMix : outputLayout;
    mixer.mix (dest, trackBuffer, destStart, 0, n, layout);
}

void EmbeddedAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    {
        const juce::SpinLock::ScopedLockType hold (entryLock);
        // With nothing prepared the slice is 0, and the destination block is left as it is.
        const int slice = std::min (trackBuffer.getNumSamples(), scratch.getNumSamples());
        if (slice > 0)
            for (int done = 0; done < info.numSamples;)
            {
                const int n = std::min (slice, info.numSamples - done);
                renderSlice (*info.buffer, info.startSample + done, n);
                done += n;
            }
    }
    // The position moves by the whole block even when nothing was rendered.
    position.fetch_add (info.numSamples);
}

//==============================================================================
void EmbeddedAudioSource::handleEvent (const ObjectPath& path, juce::Message* event)
{
    // An empty path means an event on the project itself: a track was added or removed.
    if (path.isEmpty())
    {
        auto* e = dynamic_cast<Project::EventAddRemoveTrack*> (event);
        if (e == nullptr)
            return;
        if (e->isRemoval)
        {
            // The entry is taken out under the lock and destroyed after the lock is released.
            std::unique_ptr<Entry> gone;
            {
                const juce::SpinLock::ScopedLockType hold (entryLock);
                if (e->index >= 0 && e->index < (int) entries.size())
                {
                    gone = std::move (entries[(size_t) e->index]);
                    entries.erase (entries.begin() + e->index);
                }
            }
            if (gone != nullptr)
            {
                gone->transport.reset();
                gone->readerSource.reset();
            }
            return;
        }
        auto* track = project.getTrack (e->index);
        if (track == nullptr)
            return;
        auto made = makeEntry (*track);
        {
            const juce::SpinLock::ScopedLockType hold (entryLock);
            // The index is clamped so that an out-of-range insert goes to the nearer end.
            const auto at = (size_t) juce::jlimit (0, (int) entries.size(), e->index);
            entries.insert (entries.begin() + (std::ptrdiff_t) at, std::move (made));
        }
        // Loaded after insertion because loadTrackAudio writes into the entry at that index.
        loadTrackAudio (e->index);
        return;
    }

    auto rest = path;
    const auto top = rest.takeOutermost();
    // Only events on a track's main reference itself are handled; any other path is ignored.
    if (top.kind != Project::ChildKind::track || rest.isEmpty())
        return;
    const auto inner = rest.takeOutermost();
    if (inner.kind != Track::ChildKind::mainReference || ! rest.isEmpty())
        return;

    // An audio change reloads the file. A reposition is applied only when it is final, so moves in
    // between do not seek the transport.
    if (dynamic_cast<NoteGroupReference::EventAudioChange*> (event) != nullptr)
        loadTrackAudio (top.index);
    else if (auto* r = dynamic_cast<NoteGroupReference::EventReposition*> (event); r != nullptr && r->final)
        reposition (top.index);
}

} // namespace LRS
