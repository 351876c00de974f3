/*
 * Checks model_collection, a map from names to float blobs that takes its blob length from the
 * first non-empty blob and refuses blobs of any other length. Each test builds a fresh collection,
 * calls insert, find or load, and then reads the public entries map and blob_length directly. The
 * file test writes a raw float file into a private temporary folder and removes both afterwards.
 */
#include "models/model_collection.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tovek::model_collection;

TEST(ModelCollection, KeepsBlobsOfOneLength) {
    model_collection c;
    EXPECT_TRUE(c.insert("A", std::vector<float>(5, 1.0f)));
    EXPECT_TRUE(c.insert("B", std::vector<float>(5, 2.0f)));
    EXPECT_EQ(c.blob_length, 5);
    EXPECT_FALSE(c.insert("C", std::vector<float>(4, 3.0f)));
    EXPECT_EQ(c.entries.count("C"), 0u);
    // find on an unknown name returns an empty vector and, as the next assert shows, leaves an
    // empty entry behind under that name.
    EXPECT_TRUE(c.find("C").empty());
    ASSERT_EQ(c.entries.count("C"), 1u);
    EXPECT_TRUE(c.entries.at("C").empty());
    EXPECT_EQ(c.find("B"), std::vector<float>(5, 2.0f));
}

TEST(ModelCollection, FirstBlobOfANameStays) {
    model_collection c;
    EXPECT_TRUE(c.insert("A", {1, 2}));
    // A second insert under an existing name still reports success but keeps the first blob.
    EXPECT_TRUE(c.insert("A", {3, 4}));
    EXPECT_EQ(c.find("A"), (std::vector<float>{1, 2}));
}

TEST(ModelCollection, AnEmptyFirstBlobLeavesTheLengthOpen) {
    model_collection c;
    EXPECT_TRUE(c.insert("empty", {}));
    EXPECT_EQ(c.blob_length, 0);
    EXPECT_TRUE(c.insert("seven", std::vector<float>(7, 0.5f)));
    EXPECT_EQ(c.blob_length, 7);
    // Once the length is 7, an empty blob counts as the wrong length and is refused.
    EXPECT_FALSE(c.insert("another empty", {}));
}

TEST(ModelCollection, NamesCompareByteForByte) {
    model_collection c;
    ASSERT_TRUE(c.insert("Soft", {1}));
    EXPECT_TRUE(c.find("soft").empty());
    EXPECT_TRUE(c.find("Soft ").empty());
    EXPECT_EQ(c.find("Soft"), std::vector<float>{1});
}

TEST(ModelCollection, FindReturnsACopy) {
    model_collection c;
    ASSERT_TRUE(c.insert("A", {1, 2, 3}));
    std::vector<float> got = c.find("A");
    // Changing the returned vector must not reach the stored blob.
    got[0] = 99;
    EXPECT_EQ(c.find("A"), (std::vector<float>{1, 2, 3}));
}

TEST(ModelCollection, LoadsFiles) {
    char pattern[] = "/tmp/model_collection_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string file = folder + "/soft.bin";
    {
        std::ofstream out(file, std::ios::binary);
        const float values[5] = {1, 2, 3, 4, 5};
        out.write(reinterpret_cast<const char*>(values), sizeof values);
        out.write("xy", 2); // 22 bytes: the tail is dropped
    }
    model_collection c;
    // Five floats fill 20 of the 22 bytes, so the blob length becomes 5.
    EXPECT_TRUE(c.load("soft", file));
    EXPECT_EQ(c.blob_length, 5);
    EXPECT_EQ(c.find("soft"), (std::vector<float>{1, 2, 3, 4, 5}));
    // An unreadable file is an empty blob, refused once the length is set.
    EXPECT_FALSE(c.load("missing", folder + "/absent.bin"));
    EXPECT_EQ(c.entries.count("missing"), 0u);
    model_collection fresh;
    // With no length set yet, the same unreadable file loads as an empty entry and leaves
    // blob_length at 0.
    EXPECT_TRUE(fresh.load("missing", folder + "/absent.bin"));
    EXPECT_EQ(fresh.blob_length, 0);
    EXPECT_EQ(fresh.entries.count("missing"), 1u);
    std::remove(file.c_str());
    rmdir(folder.c_str());
}

} // namespace
