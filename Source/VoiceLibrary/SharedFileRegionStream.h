#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A file opened once, whose descriptor several streams share. Reading goes
    through positioned reads only, so the streams never disturb one another
    and nothing that happens to the path later changes what they read. */
class SharedFileDescriptor
{
public:
    /** Opens a regular file for reading; null when that fails. */
    static std::shared_ptr<SharedFileDescriptor> open (const juce::File& file);

    ~SharedFileDescriptor();

    /** The size when the file was opened. */
    juce::int64 getSize() const noexcept { return size; }

    /** Reads up to `count` bytes at `offset`; the count read, 0 at the end or on error. */
    size_t readAt (juce::int64 offset, void* destination, size_t count) const;

private:
    SharedFileDescriptor (int descriptor, juce::int64 size);

    const int descriptor;
    const juce::int64 size;

    JUCE_DECLARE_NON_COPYABLE (SharedFileDescriptor)
};

/** A stream over a region of a shared file, with its own position. */
class SharedFileRegionStream : public juce::InputStream
{
public:
    SharedFileRegionStream (std::shared_ptr<SharedFileDescriptor> file, juce::int64 start, juce::int64 length);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    const std::shared_ptr<SharedFileDescriptor> file;
    const juce::int64 start;
    const juce::int64 length;
    juce::int64 position = 0;
};
