/*
 * Builds a per-channel table of { min, max } int8 entries, each summarising samplesPerEntry source
 * samples, from either a background reader or blocks pushed through reset and addBlock. A
 * LevelDataSource reads up to 256 entries per time slice on the cache's thread and hands them to
 * setLevels. setLevels copies them in under the thumbnail's lock, advances samplesFinished and
 * sends a change message; once every sample is read, the table is stored in the cache.
 * setDataSource first asks the cache to fill the table through loadFrom and starts reading only
 * when that gives no full table. Drawing maps each pixel column through an array of source times
 * to a range of entries and fills one rectangle per column.
 */
#include "Render/WarpedAudioThumbnail.h"

#include <algorithm>
#include <cmath>

namespace juce
{
namespace
{
// Entries read per time slice; at 32 samples per entry that is 8192 samples per call.
constexpr int readChunkEntries = 256;
// A fully loaded reader that can be reopened is closed once it has gone unused for this many
// milliseconds.
constexpr uint32 readerIdleMs = 3000;
// Largest samples-per-entry accepted from cache data.
constexpr int maxSamplesPerEntry = 1 << 20;
// Channel limit for reading, loading and reset.
constexpr int maxChannels = 64;
// Header size written by saveTo: four magic bytes, four ints and four int64s (4 + 16 + 32 = 52).
constexpr int headerBytes = 52;

// Nearest integer, halves to even, clamped to what an entry index can be;
// NaN gives -1 so the column is skipped.
int64 nearestIndex (double v) noexcept
{
    // A NaN compares unequal to itself.
    if (! (v == v))
        return -1;
    // Under the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
    const double r = std::nearbyint (v);
    // Bounding to plus or minus 1e15 keeps the int64 conversion in range.
    if (r < -1.0e15)
        return -1;
    if (r > 1.0e15)
        return (int64) 1.0e15;
    return (int64) r;
}

// Truncation of a value that may be huge or NaN (NaN gives 0).
int64 truncIndex (double v) noexcept
{
    if (! (v == v))
        return 0;
    // Clamping first keeps the conversion defined; -0.7 truncates to 0 and 3.9 to 3.
    return (int64) std::clamp (v, -1.0e15, 1.0e15);
}
} // namespace

//==============================================================================
class WarpedAudioThumbnail::LevelDataSource : public TimeSliceClient
{
public:
    // Takes ownership of the reader. Having no input source, this reader is not closed when idle,
    // since createReader could not reopen it.
    LevelDataSource (WarpedAudioThumbnail& t, AudioFormatReader* r, int64 hash)
        : owner (t)
        , reader (r)
        , hashCode (hash) {}

    // Readers are opened on demand from the input source, whose hash identifies the cached
    // thumbnail.
    LevelDataSource (WarpedAudioThumbnail& t, InputSource* s)
        : owner (t)
        , inputSource (s)
        , hashCode (s != nullptr ? s->hashCode() : 0) {}

    ~LevelDataSource() override
    {
        // Unregisters so the cache thread stops calling useTimeSlice on this object.
        owner.cache.getTimeSliceThread().removeTimeSliceClient (this);
    }

    // Opens the reader and takes its shape; registers for loading unless done.
    void initialise (int64 finished)
    {
        // readerLock keeps the loading thread off the reader while it is replaced.
        const ScopedLock sl (readerLock);
        samplesFinished = finished;
        createReader();
        if (reader != nullptr)
        {
            lengthInSamples = reader->lengthInSamples;
            numChannels = (int) reader->numChannels;
            sampleRate = reader->sampleRate;
            // When there is nothing to read, or the starting count already covers the length, the
            // reader is closed and the source never registers.
            if (lengthInSamples <= 0 || isFullyLoaded())
                reader.reset();
            else
                owner.cache.getTimeSliceThread().addTimeSliceClient (this);
        }
    }

    // Takes the shape of data loaded from the cache, so no work is left.
    void adopt (int64 total, double rate, int channels, int64 finished)
    {
        lengthInSamples = total;
        sampleRate = rate;
        numChannels = channels;
        samplesFinished = finished;
    }

    // Unlike the owner's test, this one needs every sample read.
    bool isFullyLoaded() const noexcept { return samplesFinished >= lengthInSamples; }

    int useTimeSlice() override
    {
        // Once loaded, a call only manages an idle reader: it polls every 200 ms until
        // readerIdleMs has passed since the last read, then closes the reader and asks not to be
        // called again.
        if (isFullyLoaded())
        {
            const ScopedLock sl (readerLock);
            if (reader != nullptr && inputSource != nullptr)
            {
                // Unsigned subtraction stays correct across a wrap of the millisecond counter.
                if (Time::getMillisecondCounter() - lastUsed < readerIdleMs)
                    return 200;
                reader.reset();
            }
            return -1;
        }

        std::vector<std::vector<Entry>> levels;
        int64 first = 0;
        {
            const ScopedLock sl (readerLock);
            createReader();
            if (reader == nullptr)
                return -1;
            const int spe = owner.getSamplesPerEntry();
            // For example, with spe 32, 10000 samples and none finished, n = 8192 and the entries
            // run from 0 to 255; the next call has n = 1808 and entries 256 to 311.
            const auto n = std::min ((int64) readChunkEntries * spe, lengthInSamples - samplesFinished);
            first = samplesFinished / spe;
            const auto last = (samplesFinished + n) / spe;
            // Channels past maxChannels are not read.
            const int chans = std::min (numChannels, maxChannels);
            levels.assign ((size_t) chans, std::vector<Entry> ((size_t) std::max<int64> (0, last - first)));
            std::vector<Range<float>> ranges ((size_t) chans);
            for (int64 k = first; k < last; ++k)
            {
                // Each entry reads exactly spe samples, starting at its own boundary.
                reader->readMaxLevels (k * spe, spe, ranges.data(), chans);
                for (int c = 0; c < chans; ++c)
                    levels[(size_t) c][(size_t) (k - first)] =
                        makeEntry (ranges[(size_t) c].getStart(), ranges[(size_t) c].getEnd());
            }
            samplesFinished += n;
            // Timestamp for the idle-close check above.
            lastUsed = Time::getMillisecondCounter();
        }

        // Called after readerLock is released, so the loading thread holds only the thumbnail's
        // lock while storing.
        owner.setLevels (first, levels);
        if (isFullyLoaded())
        {
            // Returning 200 brings the next call into the loaded branch, which closes a reopenable
            // reader or stops the calls.
            owner.cache.storeThumb (owner, hashCode);
            return 200;
        }
        return 0;
    }

    WarpedAudioThumbnail& owner;
    std::unique_ptr<InputSource> inputSource;
    std::unique_ptr<AudioFormatReader> reader;
    const int64 hashCode;
    int64 lengthInSamples = 0;
    std::atomic<int64> samplesFinished { 0 };
    double sampleRate = 0.0;
    int numChannels = 0;
    CriticalSection readerLock;
    uint32 lastUsed = 0;

private:
    void createReader()
    {
        // Opens a reader only when none is open and the input source supplies a stream; otherwise
        // reader is left as it is, possibly null.
        if (reader == nullptr && inputSource != nullptr)
            if (auto* stream = inputSource->createInputStream())
                reader.reset (owner.formatManager.createReaderFor (std::unique_ptr<InputStream> (stream)));
    }
};

//==============================================================================
WarpedAudioThumbnail::WarpedAudioThumbnail (AudioFormatManager& m, AudioThumbnailCache& c)
    : formatManager (m)
    , cache (c) {}

WarpedAudioThumbnail::~WarpedAudioThumbnail()
{
    // The source goes first, so the loading thread is unregistered before the channel data it
    // writes into is freed.
    source.reset();
    const ScopedLock sl (lock);
    channels.clear();
}

void WarpedAudioThumbnail::clear()
{
    source.reset();
    clearChannelData();
}

void WarpedAudioThumbnail::clearChannelData()
{
    {
        const ScopedLock sl (lock);
        channels.clear();
        totalSamples = 0;
        samplesFinished = 0;
        numChannels = 0;
        sampleRate = 0.0;
    }
    sendChangeMessage();
}

void WarpedAudioThumbnail::createChannels (int64 entriesPerChannel)
{
    // Every channel gets the same number of zero entries, and earlier data is discarded.
    channels.assign ((size_t) numChannels, LevelArray {});
    for (auto& ch : channels)
        ch.entries.resize ((size_t) std::max<int64> (0, entriesPerChannel));
}

bool WarpedAudioThumbnail::setSource (InputSource* newSource)
{
    // Any previous source and its data are dropped even when the new source is null.
    clear();
    return newSource != nullptr && setDataSource (std::make_unique<LevelDataSource> (*this, newSource));
}

void WarpedAudioThumbnail::setReader (AudioFormatReader* newReader, int64 hashCode)
{
    clear();
    if (newReader != nullptr)
        setDataSource (std::make_unique<LevelDataSource> (*this, newReader, hashCode));
}

bool WarpedAudioThumbnail::setDataSource (std::unique_ptr<LevelDataSource> newSource)
{
    {
        const ScopedLock sl (lock);
        // Reset so that isFullyLoaded below reflects only what the cache load brings.
        samplesFinished = 0;
    }

    // loadThumb fills the table through loadFrom when the cache holds this hash; a partial table
    // falls through to reading.
    if (cache.loadThumb (*this, newSource->hashCode) && isFullyLoaded())
    {
        source = std::move (newSource);
        const ScopedLock sl (lock);
        // The source takes the loaded shape and is never registered, so no reading happens.
        source->adopt (totalSamples, sampleRate, numChannels, samplesFinished);
    }
    else
    {
        source = std::move (newSource);
        const ScopedLock sl (lock);
        // Reading resumes from whatever sample count the cache load left.
        source->initialise (samplesFinished);
        totalSamples = source->lengthInSamples;
        sampleRate = source->sampleRate;
        numChannels = std::clamp (source->numChannels, 0, maxChannels);
        // One entry beyond the whole ones covers the trailing partial stretch: 10000 samples at 32
        // per entry gives 313 entries.
        createChannels (samplesPerEntry > 0 ? 1 + totalSamples / samplesPerEntry : 0);
    }
    // A source that could not be opened leaves rate and length at 0, and the call returns false.
    return sampleRate > 0.0 && totalSamples > 0;
}

bool WarpedAudioThumbnail::loadFrom (InputStream& rawInput)
{
    BufferedInputStream input (rawInput, 4096);
    char magic[4] = {};
    // Shorter input cannot hold a full header.
    if (input.getTotalLength() < headerBytes)
        return false;
    if (input.read (magic, 4) != 4 || std::memcmp (magic, "jatm", 4) != 0)
        return false;

    // Cache data may be damaged or stale: everything is checked before
    // anything changes.
    const int spe = input.readInt();
    const int64 total = input.readInt64();
    const int64 finished = input.readInt64();
    const int n = input.readInt();
    const int c = input.readInt();
    const int rate = input.readInt();
    // Two reserved int64 fields, which saveTo writes as 0, are skipped.
    input.readInt64();
    input.readInt64();
    // Besides the range checks, finished may not exceed total.
    if (spe < 1 || spe > maxSamplesPerEntry || c < 0 || c > maxChannels || n < 0 || total < 0 || finished < 0
        || finished > total || rate < 0)
        return false;
    // Two bytes per entry and channel. With c at most 64 and n an int, the product fits an int64,
    // and it is checked against the bytes left before anything is allocated.
    const int64 bytes = (int64) n * c * 2;
    const int64 remaining = input.getTotalLength() - input.getPosition();
    if (bytes > remaining)
        return false;

    std::vector<char> raw ((size_t) bytes);
    if (bytes > 0 && input.read (raw.data(), (int) bytes) != (int) bytes)
        return false;

    {
        const ScopedLock sl (lock);
        channels.clear();
        samplesPerEntry = spe;
        totalSamples = total;
        samplesFinished = finished;
        numChannels = c;
        sampleRate = rate;
        createChannels (n);
        size_t at = 0;
        // Entries are stored entry-major: for each entry, min then max for channel 0, then for
        // channel 1, and so on; with two channels, entry k starts at byte 4k.
        for (int k = 0; k < n; ++k)
            for (int ch = 0; ch < c; ++ch)
            {
                auto& e = channels[(size_t) ch].entries[(size_t) k];
                e.minimum = (int8) raw[at++];
                e.maximum = (int8) raw[at++];
            }
    }
    sendChangeMessage();
    return true;
}

void WarpedAudioThumbnail::saveTo (OutputStream& output) const
{
    const ScopedLock sl (lock);
    // The entry count comes from channel 0; shorter channels are padded with zero entries below.
    const int n = channels.empty() ? 0 : (int) channels[0].entries.size();
    output.write ("jatm", 4);
    output.writeInt (samplesPerEntry);
    output.writeInt64 (totalSamples);
    output.writeInt64 (samplesFinished);
    output.writeInt (n);
    output.writeInt (numChannels);
    // The format stores the rate as an int, so fractional rates are truncated and out-of-range
    // ones clamped.
    output.writeInt ((int) std::clamp (sampleRate, 0.0, 2147483647.0));
    output.writeInt64 (0);
    output.writeInt64 (0);
    for (int k = 0; k < n; ++k)
        for (const auto& ch : channels)
        {
            const auto e = (size_t) k < ch.entries.size() ? ch.entries[(size_t) k] : Entry {};
            output.writeByte ((char) e.minimum);
            output.writeByte ((char) e.maximum);
        }
}

int WarpedAudioThumbnail::getNumChannels() const noexcept { return numChannels; }

double WarpedAudioThumbnail::getTotalLength() const noexcept
{
    return sampleRate > 0.0 ? (double) totalSamples / sampleRate : 0.0;
}

bool WarpedAudioThumbnail::isFullyLoaded() const noexcept
{
    // A shortfall of one entry is tolerated: with 10000 samples at 32 per entry, 9968 finished
    // already counts as loaded, and an empty thumbnail always does.
    return samplesFinished >= totalSamples - samplesPerEntry;
}

int64 WarpedAudioThumbnail::getNumSamplesFinished() const noexcept { return samplesFinished; }

// Zero when there is no source.
int64 WarpedAudioThumbnail::getHashCode() const { return source != nullptr ? source->hashCode : 0; }

int WarpedAudioThumbnail::getSamplesPerEntry() const noexcept { return samplesPerEntry; }

double WarpedAudioThumbnail::getProportionComplete() const noexcept
{
    // The divisor is at least 1, so an empty thumbnail gives 0.
    return std::clamp ((double) samplesFinished / (double) std::max<int64> (totalSamples, 1), 0.0, 1.0);
}

WarpedAudioThumbnail::Entry WarpedAudioThumbnail::makeEntry (float low, float high) noexcept
{
    const auto level = [] (float v) {
        // A sample of 1.0 maps to 127 and -1.0 to -127; values past that are clamped to the int8
        // range, and NaN maps to 0.
        const double r = std::nearbyint ((double) v * 127.0);
        return (int) (r == r ? std::clamp (r, -128.0, 127.0) : 0.0);
    };
    int lo = level (low), hi = level (high);
    // Equal levels are widened by one step so that every entry has hi above lo, which paintChannel
    // needs in order to draw a column. Silence {0,0} becomes {0,1}, and {127,127} becomes
    // {126,127}.
    if (lo == hi)
    {
        if (hi == 127)
            --lo;
        else
            ++hi;
    }
    return { (int8) lo, (int8) hi };
}

std::vector<WarpedAudioThumbnail::Entry> WarpedAudioThumbnail::getEntries (int channel) const
{
    const ScopedLock sl (lock);
    // An out-of-range channel yields an empty vector.
    return isPositiveAndBelow (channel, (int) channels.size()) ? channels[(size_t) channel].entries
                                                               : std::vector<Entry> {};
}

void WarpedAudioThumbnail::setLevels (int64 first, const std::vector<std::vector<Entry>>& perChannel)
{
    {
        const ScopedLock sl (lock);
        int64 count = 0;
        for (size_t c = 0; c < channels.size() && c < perChannel.size(); ++c)
        {
            auto& ch = channels[c];
            const auto& src = perChannel[c];
            // Marks the cached peak stale for getApproximatePeak.
            ch.peak = -1;
            // Grows the channel when data arrives past its end, as addBlock can send.
            if (ch.entries.size() < (size_t) first + src.size())
                ch.entries.resize ((size_t) first + src.size());
            std::copy (src.begin(), src.end(), ch.entries.begin() + (std::ptrdiff_t) first);
            count = std::max (count, (int64) src.size());
        }
        const int64 start = first * samplesPerEntry, end = (first + count) * samplesPerEntry;
        // samplesFinished advances only when the new entries start at or before it and reach past
        // it. At 32 per entry with 8192 finished, entries 256 to 311 move it to 9984; a chunk that
        // starts further on leaves it alone.
        if (start <= samplesFinished && end > samplesFinished)
            samplesFinished = end;
        // Data past the declared length raises totalSamples along with it.
        totalSamples = std::max (totalSamples.load(), samplesFinished.load());
    }
    sendChangeMessage();
}

float WarpedAudioThumbnail::getApproximatePeak() const
{
    const ScopedLock sl (lock);
    int peak = 0;
    for (const auto& ch : channels)
    {
        // Computed once after each change and cached in the mutable field, under the lock.
        if (ch.peak < 0)
        {
            int p = 0;
            for (const auto& e : ch.entries)
                p = std::max ({ p, std::abs ((int) e.minimum), std::abs ((int) e.maximum) });
            ch.peak = p;
        }
        peak = std::max (peak, ch.peak);
    }
    // The largest magnitude over all channels, as a fraction of 127.
    return (float) std::clamp (peak, 0, 127) / 127.0f;
}

void WarpedAudioThumbnail::getApproximateMinMax (double startTime, double endTime, int channel, float& minValue,
                                                 float& maxValue) const noexcept
{
    const ScopedLock sl (lock);
    // With no rate or entry size, both results stay 0.
    minValue = maxValue = 0.0f;
    if (! (sampleRate > 0.0) || samplesPerEntry <= 0)
        return;
    // From here on, an early return leaves min at 1/128 and max at 0.
    minValue = 1.0f / 128.0f;
    if (! isPositiveAndBelow (channel, (int) channels.size()))
        return;
    const auto& entries = channels[(size_t) channel].entries;
    // The start rounds down and the end rounds up to whole entries. At 44100 Hz and 32 per entry,
    // 0 to 0.01 s covers 441 samples and entries 0 to 14; the end index is capped at the last
    // entry.
    const auto first = std::max<int64> (0, truncIndex (startTime * sampleRate / samplesPerEntry));
    const auto last = std::min<int64> ((int64) entries.size() - 1,
                                       truncIndex ((endTime * sampleRate + samplesPerEntry - 1) / samplesPerEntry));
    if (last < first)
        return;
    int lo = 127, hi = -128;
    for (auto k = first; k <= last; ++k)
    {
        lo = std::min (lo, (int) entries[(size_t) k].minimum);
        hi = std::max (hi, (int) entries[(size_t) k].maximum);
    }
    // Scaled by 128 here, unlike the 127 used by getApproximatePeak.
    minValue = (float) lo / 128.0f;
    maxValue = (float) hi / 128.0f;
}

void WarpedAudioThumbnail::reset (int newNumChannels, double newSampleRate, int64 newTotalSamples)
{
    // Drops any reading source, so the table is then filled through addBlock.
    clear();
    const ScopedLock sl (lock);
    numChannels = std::clamp (newNumChannels, 0, maxChannels);
    sampleRate = newSampleRate;
    totalSamples = std::max<int64> (0, newTotalSamples);
    // The entry size kept from before, such as 32, gives 1 + total / 32 entries.
    createChannels (1 + totalSamples / samplesPerEntry);
}

void WarpedAudioThumbnail::addBlock (int64 startSample, const AudioBuffer<float>& buffer, int offset, int numSamples)
{
    if (startSample < 0 || numSamples <= 0)
        return;
    const int spe = samplesPerEntry;
    // The first entry rounds down and the end rounds up: a block of 50 samples at sample 100, with
    // 32 per entry, touches entries 3 and 4.
    const auto first = startSample / spe;
    const auto last = (startSample + numSamples + spe - 1) / spe;
    // Buffer channels beyond the thumbnail's count are ignored.
    const int chans = std::min (buffer.getNumChannels(), getNumChannels());
    std::vector<std::vector<Entry>> levels ((size_t) chans, std::vector<Entry> ((size_t) (last - first)));
    for (int c = 0; c < chans; ++c)
        for (auto k = first; k < last; ++k)
        {
            // Only the block's own samples within each entry are used, so entry 3 above comes from
            // samples 100 to 127 and replaces what was there.
            const auto from = std::max (k * spe, startSample);
            const auto to = std::min ((k + 1) * spe, startSample + numSamples);
            if (to <= from)
                continue;
            const auto r =
                FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c, offset + (int) (from - startSample)),
                                                      (int) (to - from));
            levels[(size_t) c][(size_t) (k - first)] = makeEntry (r.getStart(), r.getEnd());
        }
    setLevels (first, levels);
}

//==============================================================================
void WarpedAudioThumbnail::paintChannel (Graphics& g, const Rectangle<int>& area, const float* times, int channel,
                                         float verticalZoom) const
{
    // Only columns inside the clip are visited, but times is indexed from the area's left edge.
    const auto clip = area.getIntersection (g.getClipBounds());
    if (clip.isEmpty() || times == nullptr || ! (sampleRate > 0.0) || samplesPerEntry <= 0
        || ! isPositiveAndBelow (channel, (int) channels.size()))
        return;
    const auto& entries = channels[(size_t) channel].entries;
    const float midY = (float) (area.getY() + area.getBottom()) * 0.5f;
    // Scaled so that the full int8 range spans the area's height at zoom 1.
    const float scale = (float) area.getHeight() * verticalZoom / 256.0f;
    // Entries per second: a time in seconds multiplied by this gives an entry position.
    const double perEntry = sampleRate / samplesPerEntry;
    RectangleList<float> rects;
    for (int x = clip.getX(); x < clip.getRight(); ++x)
    {
        const int j = x - area.getX();
        // Column j covers source times times[j] to times[j + 1], rounded to the nearest entries;
        // an index before the start, or past the end, skips the column.
        const auto first = nearestIndex (times[j] * perEntry);
        const auto last = std::min<int64> (nearestIndex (times[j + 1] * perEntry), (int64) entries.size() - 1);
        if (first < 0 || last < first)
            continue;
        int lo = 127, hi = -128;
        for (auto k = first; k <= last; ++k)
        {
            lo = std::min (lo, (int) entries[(size_t) k].minimum);
            hi = std::max (hi, (int) entries[(size_t) k].maximum);
        }
        // Skips columns whose entries are all {0,0}, as in a freshly created table.
        if (hi <= lo)
            continue;
        // Adds a 0.3-pixel margin on each side, clamped to the area.
        const float top = std::max ((float) area.getY(), midY - (float) hi * scale - 0.3f);
        const float bottom = std::min ((float) area.getBottom(), midY - (float) lo * scale + 0.3f);
        if (bottom - top > 0.0f)
            rects.addWithoutMerging ({ (float) x, top, 1.0f, bottom - top });
    }
    // All columns are filled with one call.
    g.fillRectList (rects);
}

void WarpedAudioThumbnail::drawChannelWarped (Graphics& g, const Rectangle<int>& area, const float* times,
                                              int channel, float verticalZoom)
{
    // The lock is held here because paintChannel reads the entries without taking it.
    const ScopedLock sl (lock);
    paintChannel (g, area, times, channel, verticalZoom);
}

void WarpedAudioThumbnail::drawChannelsWarped (Graphics& g, const Rectangle<int>& area, const float* times,
                                               float verticalZoom)
{
    const ScopedLock sl (lock);
    const int n = (int) channels.size();
    for (int i = 0; i < n; ++i)
    {
        // Integer bands tile the area without gaps: a height of 100 with 3 channels gives rows
        // 0-33, 33-66 and 66-100.
        const int y0 = area.getY() + i * area.getHeight() / n;
        const int y1 = area.getY() + (i + 1) * area.getHeight() / n;
        paintChannel (g, { area.getX(), y0, area.getWidth(), y1 - y0 }, times, i, verticalZoom);
    }
}

namespace
{
std::vector<float> linearTimes (int width, double startTime, double endTime)
{
    // Holds width + 1 edges, one more than the number of columns, because paintChannel reads
    // times[j + 1].
    std::vector<float> t ((size_t) std::max (0, width) + 1);
    for (int j = 0; j <= width; ++j)
        t[(size_t) j] = (float) (startTime + j * (endTime - startTime) / width);
    return t;
}
} // namespace

void WarpedAudioThumbnail::drawChannel (Graphics& g, const Rectangle<int>& area, double startTime, double endTime,
                                        int channel, float verticalZoom)
{
    // Also keeps linearTimes from dividing by zero.
    if (area.getWidth() <= 0)
        return;
    const auto t = linearTimes (area.getWidth(), startTime, endTime);
    drawChannelWarped (g, area, t.data(), channel, verticalZoom);
}

void WarpedAudioThumbnail::drawChannels (Graphics& g, const Rectangle<int>& area, double startTime, double endTime,
                                         float verticalZoom)
{
    if (area.getWidth() <= 0)
        return;
    const auto t = linearTimes (area.getWidth(), startTime, endTime);
    drawChannelsWarped (g, area, t.data(), verticalZoom);
}
} // namespace juce
