/*
 * Byte streams for the container. The base stream builds little-endian fixed-width integer reads
 * and writes, and a whole-stream read, on top of the virtual read, write, seek and size that
 * subclasses provide. memstream keeps its bytes in equal fixed-size chunks allocated on demand,
 * with a logical length kept apart from the allocated capacity. filestream wraps a stdio FILE,
 * tracks its own position, and reseeks whenever it switches between reading and writing.
 */
#include "container/nofs_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace nofs {

stream::~stream() = default;

void stream::flush() {}

namespace {
// Assembles the bytes low-first, so the stored order is little-endian on any host: bytes 34 12
// give 0x1234 for uint16_t. A short read returns false and leaves value untouched.
template <typename T> bool read_le(stream& s, T& value) {
    uint8_t bytes[sizeof(T)];
    if (s.read(bytes, sizeof(T)) != sizeof(T)) return false;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
    value = v;
    return true;
}

template <typename T> bool write_le(stream& s, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return s.write(bytes, sizeof(T)) == sizeof(T);
}
} // namespace

bool stream::read_u8(uint8_t& value) {
    return read_le(*this, value);
}
bool stream::read_u16(uint16_t& value) {
    return read_le(*this, value);
}
bool stream::read_u32(uint32_t& value) {
    return read_le(*this, value);
}
bool stream::read_u64(uint64_t& value) {
    return read_le(*this, value);
}
bool stream::write_u8(uint8_t value) {
    return write_le(*this, value);
}
bool stream::write_u16(uint16_t value) {
    return write_le(*this, value);
}
bool stream::write_u32(uint32_t value) {
    return write_le(*this, value);
}
bool stream::write_u64(uint64_t value) {
    return write_le(*this, value);
}

// Reads from offset 0 whatever the current position, and leaves the position at the end. A
// zero-byte read returns an empty string, so an empty result means either an empty stream or a
// failure.
std::string stream::read_all() {
    const uint64_t n = size();
    if (!seek(0)) return {};
    std::string out;
    out.resize(static_cast<size_t>(n));
    uint64_t done = 0;
    while (done < n) {
        // read takes a uint32_t count, so streams above 4 GiB are read in pieces of at most
        // UINT32_MAX bytes.
        const uint32_t want = static_cast<uint32_t>(
            std::min<uint64_t>(n - done, std::numeric_limits<uint32_t>::max()));
        const uint32_t got = read(out.data() + done, want);
        if (got == 0) return {};
        done += got;
    }
    return out;
}

// ---------------------------------------------------------------------------

memstream::memstream(uint32_t chunk_size) : chunk_size_(chunk_size == 0 ? 1 : chunk_size) {}

// Without an explicit chunk size, the input fits one chunk, with n clamped to 1..UINT32_MAX: 1000
// bytes give a single 1000-byte chunk. If a write fails midway, length_ keeps only what was
// stored.
memstream::memstream(const void* bytes, uint64_t n, uint32_t chunk_size)
    : chunk_size_(chunk_size != 0 ? chunk_size
                                  : static_cast<uint32_t>(std::clamp<uint64_t>(n, 1, UINT32_MAX))) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t done = 0;
    while (done < n) {
        const uint32_t part = static_cast<uint32_t>(
            std::min<uint64_t>(n - done, std::numeric_limits<uint32_t>::max()));
        if (write(p + done, part) != part) break;
        done += part;
    }
    length_ = done;
    position_ = 0;
}

memstream::~memstream() = default;

uint64_t memstream::capacity() {
    return static_cast<uint64_t>(chunks_.size()) * chunk_size_;
}

uint64_t memstream::size() {
    return length_;
}

bool memstream::seek(uint64_t position) {
    // Seeking is allowed up to the allocated capacity, which can exceed length_. Reads there
    // return 0, and a later write extends length_ over gap bytes that read as zero, because chunks
    // are zero-filled.
    if (position > capacity()) return false;
    position_ = position;
    return true;
}

uint64_t memstream::tell() {
    return position_;
}

uint32_t memstream::read(void* buffer, uint32_t n) {
    if (n == 0 || position_ >= length_) return 0;
    const uint64_t total = std::min<uint64_t>(n, length_ - position_);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < total) {
        // With chunk_size_ 4096 and position_ 5000 this gives chunk 1 at offset 904, and at most
        // 3192 bytes before the next chunk.
        const uint64_t chunk = position_ / chunk_size_;
        const uint64_t offset = position_ % chunk_size_;
        const uint64_t part = std::min<uint64_t>(total - done, chunk_size_ - offset);
        std::memcpy(out + done, chunks_[chunk].get() + offset, part);
        done += part;
        position_ += part;
    }
    return static_cast<uint32_t>(total);
}

bool memstream::grow() {
    // The trailing () zero-fills the chunk, and nothrow turns an allocation failure into a false
    // return.
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunk_size_]());
    if (!chunk) return false;
    chunks_.push_back(std::move(chunk));
    return true;
}

uint32_t memstream::write(const void* buffer, uint32_t n) {
    if (n == 0) return 0;
    const uint64_t end = position_ + n;
    // Capacity is grown before any copy, so a failed allocation returns 0 with the data, position
    // and length unchanged. Chunks already added by this loop stay.
    while (end > capacity())
        if (!grow()) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < n) {
        const uint64_t chunk = position_ / chunk_size_;
        const uint64_t offset = position_ % chunk_size_;
        const uint64_t part = std::min<uint64_t>(n - done, chunk_size_ - offset);
        std::memcpy(chunks_[chunk].get() + offset, in + done, part);
        done += part;
        position_ += part;
    }
    // A write inside existing data never shortens the length.
    length_ = std::max(length_, position_);
    return n;
}

// ---------------------------------------------------------------------------

filestream::filestream(const std::string& path, bool writable) {
    if (writable) {
        file_ = std::fopen(path.c_str(), "rb+");
        // "rb+" fails for a missing file. "wbx" then creates it without truncating, and the file
        // is reopened read-write.
        if (!file_ && errno == ENOENT) {
            // Exclusive creation: a file that appeared meanwhile is not truncated.
            if (std::FILE* created = std::fopen(path.c_str(), "wbx")) std::fclose(created);
            file_ = std::fopen(path.c_str(), "rb+");
        }
    } else {
        file_ = std::fopen(path.c_str(), "rb");
    }
    if (file_) {
        struct stat info {};
        // Directories, devices and pipes are rejected, leaving file_ null, so every later call
        // returns 0 or false.
        if (fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }
}

filestream::~filestream() {
    if (file_) std::fclose(file_);
}

void filestream::switch_to(last_op op) {
    // stdio needs a positioning call between a read and a following write, or the reverse. Seeking
    // to the tracked position_ satisfies this. After seek or size, last_ is none, so no extra seek
    // happens.
    if (last_ != op && last_ != last_op::none)
        fseeko(file_, static_cast<off_t>(position_), SEEK_SET);
    last_ = op;
}

uint64_t filestream::capacity() {
    return size();
}

uint64_t filestream::size() {
    if (!file_) return 0;
    // Measures the size by seeking to the end and then restoring position_. That seek already
    // separates reads from writes, so last_ is reset.
    if (fseeko(file_, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file_);
    fseeko(file_, static_cast<off_t>(position_), SEEK_SET);
    last_ = last_op::none;
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool filestream::seek(uint64_t position) {
    if (!file_) return false;
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    position_ = position;
    last_ = last_op::none;
    return true;
}

uint64_t filestream::tell() {
    return file_ ? position_ : 0;
}

uint32_t filestream::read(void* buffer, uint32_t n) {
    if (!file_ || n == 0) return 0;
    switch_to(last_op::read);
    const size_t got = std::fread(buffer, 1, n, file_);
    position_ += got;
    return static_cast<uint32_t>(got);
}

uint32_t filestream::write(const void* buffer, uint32_t n) {
    if (!file_ || n == 0) return 0;
    switch_to(last_op::write);
    const size_t put = std::fwrite(buffer, 1, n, file_);
    position_ += put;
    return static_cast<uint32_t>(put);
}

void filestream::flush() {
    if (!file_) return;
    std::fflush(file_);
    // fflush hands the stdio buffers to the OS, and fsync then asks the OS to commit them to
    // storage.
    fsync(fileno(file_));
}

} // namespace nofs
