/*
 * Checks that blob_writer turns values and counts into little-endian float32 records, both in
 * memory and in a file. count writes its number in the same four-byte form as value, which is why
 * three calls give twelve bytes.
 */
#include "fixtures/blob_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tovek::fixtures::blob_writer;

TEST(BlobWriter, WritesLittleEndianFloat32) {
    const blob_writer w = blob_writer().value(1.0f).count(2).value(-0.5f);
    const std::vector<unsigned char> want = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                             0x00, 0x40, 0x00, 0x00, 0x00, 0xBF};
    EXPECT_EQ(w.bytes(), want);

    std::string path = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    path += "/models-blob-XXXXXX";
    // mkstemp makes a unique empty file; it is closed at once so write_file can reopen it by path.
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(w.write_file(path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> read_back((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(read_back, want);
    // A path under a plain file cannot be created, so write_file returns false.
    EXPECT_FALSE(w.write_file(path + "/no-such-folder/blob"));
}

} // namespace
