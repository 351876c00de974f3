/*
 * Checks the byte streams that the container code reads and writes through: an in-memory stream
 * that grows in fixed chunks, and a stream backed by a file. It covers how size, capacity and
 * position move on writes, seeks and reads, and how reads end at the data length. It also checks
 * that fixed-width numbers are stored little-endian, and how a file stream treats missing paths,
 * directories, reopening and offsets past 2 GiB. Each test builds its own stream, and the file
 * tests work inside a scratch folder that is removed afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "container/nofs_stream.h"
#include "nofs_test_support.h"

using nofs_test::scratch_dir;

namespace {

// One byte uses 1 of the 1024-byte chunk, and 1024 more make a total of 1025, so capacity rises by
// exactly one whole chunk to 2048 while size stays at 1025.
TEST(MemStream, GrowsByWholeChunks) {
    nofs::memstream s(1024);
    const uint8_t one = 7;
    ASSERT_EQ(s.write(&one, 1), 1u);
    EXPECT_EQ(s.capacity(), 1024u);
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(s.tell(), 1u);
    const std::vector<uint8_t> more(1024, 9);
    ASSERT_EQ(s.write(more.data(), 1024), 1024u);
    EXPECT_EQ(s.capacity(), 2048u);
    EXPECT_EQ(s.size(), 1025u);
    // The bytes crossing the chunk boundary come back in order.
    ASSERT_TRUE(s.seek(0));
    std::vector<uint8_t> back(1025);
    ASSERT_EQ(s.read(back.data(), 1025), 1025u);
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[1023], 9);
    EXPECT_EQ(back[1024], 9);
}

// With 3 bytes written, a seek may still go up to the 16-byte capacity, but 17 fails and leaves
// the position at 16.
TEST(MemStream, SeekStopsAtCapacity) {
    nofs::memstream s(16);
    const uint8_t b[3] = {1, 2, 3};
    s.write(b, 3);
    ASSERT_TRUE(s.seek(2));
    EXPECT_TRUE(s.seek(16));
    EXPECT_EQ(s.tell(), 16u);
    EXPECT_FALSE(s.seek(17));
    EXPECT_EQ(s.tell(), 16u);
}

// The third argument is the chunk size, as in to_stream. Seeking to 7 succeeds even though only 5
// bytes are data. Reads stop at the data end: from 3 only 2 bytes come back, and at 7 nothing is
// read and tell stays put.
TEST(MemStream, ReadsStopAtDataLength) {
    const uint8_t b[5] = {1, 2, 3, 4, 5};
    nofs::memstream s(b, 5, 4);
    uint8_t out[8] = {};
    ASSERT_TRUE(s.seek(3));
    EXPECT_EQ(s.read(out, 8), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(s.read(out, 8), 0u);
    ASSERT_TRUE(s.seek(7));
    EXPECT_EQ(s.read(out, 1), 0u);
    EXPECT_EQ(s.tell(), 7u);
}

// Only 2 of the 0xAA bytes are written. The 4-byte write at 6 runs past the 8-byte chunk, and
// offsets 2 to 5, never written, must come back as 0.
TEST(MemStream, SkippedBytesReadAsZeros) {
    nofs::memstream s(8);
    std::vector<uint8_t> junk(8, 0xAA);
    s.write(junk.data(), 2);
    // The chunk's unused tail must read as zeros, not as stale memory.
    ASSERT_TRUE(s.seek(6));
    const uint8_t tail[4] = {1, 2, 3, 4};
    ASSERT_EQ(s.write(tail, 4), 4u);
    ASSERT_TRUE(s.seek(0));
    std::vector<uint8_t> back(10);
    ASSERT_EQ(s.read(back.data(), 10), 10u);
    EXPECT_EQ(back, (std::vector<uint8_t>{0xAA, 0xAA, 0, 0, 0, 0, 1, 2, 3, 4}));
}

// 0x0102 is stored as 2,1, so the u32 sits at offset 2. The 14 bytes hold 2+4+8, so from 12 only 2
// of the 4 bytes remain and read_u32 reports failure.
TEST(MemStream, FixedWidthNumbersAreLittleEndian) {
    nofs::memstream s(1024);
    ASSERT_TRUE(s.write_u16(0x0102));
    ASSERT_TRUE(s.write_u32(0x03040506));
    ASSERT_TRUE(s.write_u64(0x0708090A0B0C0D0Eull));
    EXPECT_EQ(nofs_test::stream_bytes(s),
              (nofs_test::bytes{2, 1, 6, 5, 4, 3, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 9, 8, 7}));
    ASSERT_TRUE(s.seek(2));
    uint32_t v = 0;
    ASSERT_TRUE(s.read_u32(v));
    EXPECT_EQ(v, 0x03040506u);
    ASSERT_TRUE(s.seek(12));
    uint32_t short_read = 0;
    EXPECT_FALSE(s.read_u32(short_read));
}

// Each byte holds its own offset modulo 256, so a byte read back shows where it came from.
void write_file(const std::filesystem::path& p, size_t n) {
    std::ofstream out(p, std::ios::binary);
    for (size_t i = 0; i < n; ++i) out.put(static_cast<char>(i));
}

// In a 200-byte file, 10 bytes read from 100 start with value 100 and leave tell at 110. From 195
// only 5 bytes remain, and tell ends at 200, not 205.
TEST(FileStream, TellFollowsDeliveredBytes) {
    scratch_dir dir;
    const auto path = dir.path() / "f.bin";
    write_file(path, 200);
    nofs::filestream s(path.string(), false);
    ASSERT_TRUE(s.has_file());
    EXPECT_EQ(s.size(), 200u);
    uint8_t buf[10];
    ASSERT_TRUE(s.seek(100));
    EXPECT_EQ(s.read(buf, 10), 10u);
    EXPECT_EQ(s.tell(), 110u);
    EXPECT_EQ(buf[0], 100);
    ASSERT_TRUE(s.seek(195));
    EXPECT_EQ(s.read(buf, 10), 5u);
    EXPECT_EQ(s.tell(), 200u);
}

// A missing path opened read-only gives no file: size is 0, seek fails, read and write return 0,
// and nothing is created. Opened writable, the path becomes an empty file.
TEST(FileStream, MissingPathCreatesOnlyWhenWritable) {
    scratch_dir dir;
    const auto path = dir.path() / "voice.nofs";
    {
        nofs::filestream s(path.string(), false);
        EXPECT_FALSE(s.has_file());
        uint8_t b = 1;
        EXPECT_EQ(s.size(), 0u);
        EXPECT_FALSE(s.seek(0));
        EXPECT_EQ(s.read(&b, 1), 0u);
        EXPECT_EQ(s.write(&b, 1), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        nofs::filestream s(path.string(), true);
        EXPECT_TRUE(s.has_file());
        EXPECT_EQ(s.size(), 0u);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
}

// A writable open must keep the 50 bytes. 0xFFFF at 10 covers 10 and 11, so the read returns byte
// 12 (value 12). 0xEEEE then covers 13 and 14, tell ends at 15 and the file stays 50 bytes long.
TEST(FileStream, WritableOpenKeepsExistingBytes) {
    scratch_dir dir;
    const auto path = dir.path() / "keep.bin";
    write_file(path, 50);
    {
        nofs::filestream s(path.string(), true);
        ASSERT_TRUE(s.has_file());
        EXPECT_EQ(s.size(), 50u);
        // Reading after a write without a seek in between must see the file.
        ASSERT_TRUE(s.seek(10));
        ASSERT_TRUE(s.write_u16(0xFFFF));
        uint8_t b = 0;
        ASSERT_EQ(s.read(&b, 1), 1u);
        EXPECT_EQ(b, 12);
        ASSERT_TRUE(s.write_u16(0xEEEE));
        EXPECT_EQ(s.tell(), 15u);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 50u);
    nofs::filestream back(path.string(), false);
    const auto all = nofs_test::stream_bytes(back);
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all[9], 9);
    EXPECT_EQ(all[10], 0xFF);
    EXPECT_EQ(all[12], 12);
    EXPECT_EQ(all[13], 0xEE);
    EXPECT_EQ(all[15], 15);
}

// A directory path gives no file in both modes, and size reports 0.
TEST(FileStream, DirectoryHasNoFile) {
    scratch_dir dir;
    for (bool writable : {false, true}) {
        nofs::filestream s(dir.path().string(), writable);
        EXPECT_FALSE(s.has_file()) << writable;
        EXPECT_EQ(s.size(), 0u);
    }
}

// The offset 2^31+16 does not fit a signed 32-bit offset. The seek and the 4-byte write there must
// grow the file to far+4, and the value must read back from it.
TEST(FileStream, SeeksPastTwoGibibytes) {
    scratch_dir dir;
    const auto path = dir.path() / "sparse.bin";
    const uint64_t far = (uint64_t{1} << 31) + 16;
    nofs::filestream s(path.string(), true);
    ASSERT_TRUE(s.has_file());
    ASSERT_TRUE(s.seek(far));
    EXPECT_EQ(s.tell(), far);
    ASSERT_TRUE(s.write_u32(0xF580));
    EXPECT_EQ(s.size(), far + 4);
    ASSERT_TRUE(s.seek(far));
    uint32_t v = 0;
    ASSERT_TRUE(s.read_u32(v));
    EXPECT_EQ(v, 0xF580u);
}

} // namespace
