/*
 * Serves reads from one opened regular file through pread, so several SharedFileRegionStream
 * objects can share a descriptor while each keeps its own position over its own byte range. A
 * stream reads at start + position, clipped to its region, and the descriptor clips again to the
 * size recorded at open.
 */
#include "VoiceLibrary/SharedFileRegionStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<SharedFileDescriptor> SharedFileDescriptor::open (const juce::File& file)
{
    // Non-blocking, so that a FIFO under a package's name cannot stall the opener.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return nullptr;

    struct stat status
    {};
    // Directories, FIFOs and devices are refused after opening, and the descriptor is closed so it
    // does not leak.
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return nullptr;
    }

    return std::shared_ptr<SharedFileDescriptor> (new SharedFileDescriptor (descriptor, (juce::int64) status.st_size));
}

SharedFileDescriptor::SharedFileDescriptor (int d, juce::int64 s)
    : descriptor (d)
    , size (s)
{
}

SharedFileDescriptor::~SharedFileDescriptor()
{
    ::close (descriptor);
}

size_t SharedFileDescriptor::readAt (juce::int64 offset, void* destination, size_t count) const
{
    if (offset < 0 || offset >= size)
        return 0;

    // Clips to the size at open: offset 90 and count 20 on a 100-byte file reads 10.
    count = (size_t) std::min<juce::int64> ((juce::int64) count, size - offset);
    size_t done = 0;

    while (done < count)
    {
        const auto got = ::pread (descriptor, static_cast<char*> (destination) + done, count - done, (off_t) (offset + (juce::int64) done));
        // Only an interrupted call is retried; another error or a zero return stops with the bytes
        // read so far.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t) got;
    }

    return done;
}

SharedFileRegionStream::SharedFileRegionStream (std::shared_ptr<SharedFileDescriptor> f, juce::int64 s, juce::int64 l)
    : file (std::move (f))
    , start (s)
    , length (std::max<juce::int64> (0, l))
{
}

int SharedFileRegionStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0 || position >= length)
        return 0;

    const auto wanted = (size_t) std::min<juce::int64> (maxBytes, length - position);
    const auto got = file->readAt (start + position, destination, wanted);
    position += (juce::int64) got;
    return (int) got;
}

bool SharedFileRegionStream::setPosition (juce::int64 newPosition)
{
    // Out-of-range positions are clamped rather than refused, so this always reports success.
    position = juce::jlimit<juce::int64> (0, length, newPosition);
    return true;
}
