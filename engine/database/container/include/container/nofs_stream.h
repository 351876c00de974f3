// Random-access byte streams under the voice container: every byte the
// container reads or writes goes through one of these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nofs {

// Failures never throw: seek answers false, read and write return short counts.
// Streams carry no locking; the archive that owns one serialises its use.
class stream {
public:
    virtual ~stream();
    virtual uint64_t capacity() = 0;
    virtual uint64_t size() = 0;
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t tell() = 0;
    virtual uint32_t read(void* buffer, uint32_t n) = 0;
    virtual uint32_t write(const void* buffer, uint32_t n) = 0;
    virtual void flush();

    // Little-endian fixed-width numbers; true only when the full width moved.
    bool read_u8(uint8_t& value);
    bool read_u16(uint16_t& value);
    bool read_u32(uint32_t& value);
    bool read_u64(uint64_t& value);
    bool write_u8(uint8_t value);
    bool write_u16(uint16_t value);
    bool write_u32(uint32_t value);
    bool write_u64(uint64_t value);

    // The whole stream from position 0; empty when any of it cannot be read.
    std::string read_all();
};

// A growable in-memory stream of fixed-size zero-filled chunks. Bytes already
// written never move. Positions are 64-bit.
class memstream : public stream {
public:
    explicit memstream(uint32_t chunk_size);
    // A copy of n bytes, positioned at 0; chunk size 0 means n.
    memstream(const void* bytes, uint64_t n, uint32_t chunk_size);
    ~memstream() override;

    uint64_t capacity() override;
    uint64_t size() override;
    bool seek(uint64_t position) override;
    uint64_t tell() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;

    uint32_t chunk_size() const { return chunk_size_; }

protected:
    // One more zero-filled chunk; false when it cannot be allocated.
    virtual bool grow();

private:
    uint32_t chunk_size_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    uint64_t position_ = 0;
    uint64_t length_ = 0;
};

// A C-library file opened from a UTF-8 path. A read-only stream never creates
// a file; a writable one creates the file only when it does not exist yet and
// never truncates an existing one. Anything but a regular file leaves the
// stream without a file, on which every operation fails.
class filestream : public stream {
public:
    filestream(const std::string& path, bool writable);
    ~filestream() override;
    filestream(const filestream&) = delete;
    filestream& operator=(const filestream&) = delete;

    uint64_t capacity() override;
    uint64_t size() override;
    bool seek(uint64_t position) override;
    uint64_t tell() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;
    // Flushes the C library's buffers and syncs the file to its device.
    void flush() override;

    bool has_file() const { return file_ != nullptr; }

private:
    enum class last_op { none, read, write };
    // The C library needs a positioning call between a read and a write.
    void switch_to(last_op op);

    std::FILE* file_ = nullptr;
    uint64_t position_ = 0;
    last_op last_ = last_op::none;
};

} // namespace nofs
