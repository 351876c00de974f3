/*
 * Tests opening and reading a nofs::archive. It covers creating an empty container on an empty
 * stream, the header and end-of-used-area checks that make opening fail, and refusing to create
 * over bytes that are already there. It also covers file streams on a missing path, and reads by
 * name through the index, including colliding keys, blocks kept out of the index and concurrent
 * readers. Each test builds its input with nofs_test::builder or a raw stream. It then checks
 * tables(), which the tests expect to be null when opening failed, and read(), which gives an
 * empty string for anything it cannot reach.
 */
#include <gtest/gtest.h>

#include <thread>

#include "container/nofs_archive.h"
#include "nofs_test_support.h"

using nofs_test::builder;
using nofs_test::bytes;

namespace {

TEST(ArchiveOpen, CreateOverEmptyStreamWritesEmptyContainer) {
    // The new container is 4112 bytes: a 16-byte file header plus the 4096-byte master table head
    // starting at offset 16, as the block tests lay out byte by byte.
    nofs::archive a(std::make_unique<nofs::memstream>(1 << 20), true);
    ASSERT_NE(a.tables(), nullptr);
    EXPECT_EQ(a.get_stream()->size(), 4112u);
    EXPECT_EQ(a.tables()->end_of_used_area, 4112u);
    EXPECT_TRUE(a.tables()->head.index.empty());
    // A name missing from an empty index reads as an empty string rather than failing.
    EXPECT_EQ(a.read("anything"), "");
}

TEST(ArchiveOpen, HeaderChecks) {
    struct Case {
        const char* what;
        uint32_t magic;
        uint32_t version;
        bool opens;
    };
    // Versions 1 through 19 open and 0 and 20 do not. The magic is compared as a whole 32-bit
    // value, so the right bits placed in the upper half do not pass. Every case adds the same
    // entry, so a failed open also shows as an empty read.
    const Case cases[] = {
        {"version 0", 0xF580, 0, false},
        {"version 1", 0xF580, 1, true},
        {"version 10", 0xF580, 10, true},
        {"version 19", 0xF580, 19, true},
        {"version 20", 0xF580, 20, false},
        {"wrong magic", 0xF581, 10, false},
        {"magic in the high half", 0xF5800000, 10, false},
    };
    for (const auto& c : cases) {
        builder b(c.magic, c.version);
        b.add_named("e", "value");
        nofs::archive a(nofs_test::to_stream(b.finish()), false);
        EXPECT_EQ(a.tables() != nullptr, c.opens) << c.what;
        EXPECT_EQ(a.read("e"), c.opens ? "value" : "") << c.what;
    }
}

TEST(ArchiveOpen, EndOfUsedAreaInsideTheStream) {
    struct Case {
        const char* what;
        int64_t end_offset; // from the stream's size
        bool opens;
    };
    const Case cases[] = {
        {"at the end of the stream", 0, true},
        {"past the end of the stream", 1, false},
    };
    for (const auto& c : cases) {
        builder b;
        b.add_named("e", "value");
        bytes file = b.finish();
        // Offset 8 holds the 64-bit end of the used area. It is set to the stream's size plus the
        // case's offset, so 0 puts it exactly at the end and 1 puts it one byte past.
        nofs_test::put_u64(file, 8,
                           static_cast<uint64_t>(static_cast<int64_t>(file.size()) + c.end_offset));
        nofs::archive a(nofs_test::to_stream(file), false);
        EXPECT_EQ(a.tables() != nullptr, c.opens) << c.what;
    }
    builder b;
    bytes inside_head = b.finish();
    // 4000 lies inside the head block, which spans 16 to 4112, so the used area would end before
    // the head does.
    nofs_test::put_u64(inside_head, 8, 4000);
    nofs::archive a(nofs_test::to_stream(inside_head), false);
    EXPECT_EQ(a.tables(), nullptr);
}

TEST(ArchiveOpen, EmptyStreamWithoutCreateHasNoTables) {
    nofs::archive a(std::make_unique<nofs::memstream>(1024), false);
    EXPECT_EQ(a.tables(), nullptr);
    EXPECT_EQ(a.read("x"), "");
    EXPECT_EQ(a.get_stream()->size(), 0u);
}

TEST(ArchiveOpen, CreateNeverOverwritesOtherBytes) {
    struct Case {
        const char* what;
        bytes content;
    };
    const std::string text(100, 't');
    builder broken;
    bytes no_head = broken.finish();
    // Offset 20 is the type of the block at 16; a type of 1 leaves a first block that is not a
    // master table head.
    nofs_test::put_u16(no_head, 20, 1); // head block is not a master table
    // None of these contents is empty or an openable container, so create must fail and leave the
    // stream byte for byte as it was; the three-byte case is shorter than the 16-byte header.
    const Case cases[] = {
        {"100 bytes of text", bytes(text.begin(), text.end())},
        {"three bytes", bytes{0x80, 0xF5, 0}},
        {"container without a master head", no_head},
    };
    for (const auto& c : cases) {
        nofs::archive a(nofs_test::to_stream(c.content), true);
        EXPECT_EQ(a.tables(), nullptr) << c.what;
        EXPECT_EQ(nofs_test::stream_bytes(*a.get_stream()), c.content) << c.what;
    }
}

TEST(ArchiveOpen, FileStreamOfMissingPathStaysMissing) {
    nofs_test::scratch_dir dir;
    const auto path = dir.path() / "voice.nofs";
    {
        // With false passed to both the stream and the archive, the failed open must not leave a
        // file at the path.
        nofs::archive a(std::make_unique<nofs::filestream>(path.string(), false), false);
        EXPECT_EQ(a.tables(), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        nofs::archive a(std::make_unique<nofs::filestream>(path.string(), true), true);
        EXPECT_NE(a.tables(), nullptr);
    }
    // Creating over the new empty file writes exactly the 4112-byte empty container, which then
    // opens again without create.
    EXPECT_EQ(std::filesystem::file_size(path), 4112u);
    nofs::archive again(std::make_unique<nofs::filestream>(path.string(), false), false);
    EXPECT_NE(again.tables(), nullptr);
}

TEST(ArchiveRead, NamesAndData) {
    // The two names differ but share one name_key, so the index lists both positions under one key
    // and read has to compare the stored names to tell them apart.
    const auto [first, second] = nofs_test::colliding_names();
    ASSERT_NE(first, second);
    ASSERT_EQ(nofs::name_key(first), nofs::name_key(second));
    builder b;
    b.add_named(first, "first data");
    b.add_named(second, "second data", 5);
    b.add_named("empty", "");
    // The false argument keeps this block out of the index, so although the block is in the
    // stream, read cannot reach it.
    b.add_named("unlisted", "hidden", 0, false);
    const std::string big(1 << 20, 'b');
    b.add_named("big", big);
    nofs::archive a(nofs_test::to_stream(b.finish()), false);
    ASSERT_NE(a.tables(), nullptr);

    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {first, "first data"},
        {second, "second data"},
        {"empty", ""},
        {"unlisted", ""},
        {"not stored", ""},
        {"big", big},
        {first.substr(0, first.size() - 1), ""},
    };
    // The last case, one character short of the first stored name, must read as empty, so a lookup
    // only matches the whole name.
    for (const auto& c : cases) EXPECT_EQ(a.read(c.name), c.expected) << c.name;
    // Blocks are added in order, so the second colliding entry lies at a higher position; find
    // gives that position, or 0 for a name that is not stored.
    EXPECT_GT(a.find(second), a.find(first));
    EXPECT_EQ(a.find("not stored"), 0);
}

TEST(ArchiveRead, IndexPointingAtWrongBlocks) {
    builder b;
    const uint64_t free_at = b.add_free(40, false);
    // The key of "x" lists a free block, a position past the end and the header.
    b.head_slots.push_back({nofs::name_key("x"), free_at});
    b.head_slots.push_back({nofs::name_key("x"), 1u << 30});
    b.head_slots.push_back({nofs::name_key("x"), 3});
    // The real block is added after the three bad slots under the same key, so read must skip all
    // of them rather than stop at the first.
    b.add_named("x", "found");
    nofs::archive a(nofs_test::to_stream(b.finish()), false);
    ASSERT_NE(a.tables(), nullptr);
    EXPECT_EQ(a.read("x"), "found");
}

TEST(ArchiveRead, ParallelReadersGetTheirOwnBytes) {
    builder b;
    constexpr int readers = 8;
    std::vector<std::string> values;
    for (int i = 0; i < readers; ++i) {
        // Each value has its own length, 1000 + 37 * i bytes, so bytes taken from another reader's
        // entry can never compare equal.
        values.push_back(std::string(1000 + 37 * i, static_cast<char>('a' + i)));
        b.add_named("entry" + std::to_string(i), values.back());
    }
    nofs::archive a(nofs_test::to_stream(b.finish()), false);
    ASSERT_NE(a.tables(), nullptr);
    // Each thread only increments its own counter, so the counts need no locking.
    std::vector<int> wrong(readers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round)
                if (a.read("entry" + std::to_string(i)) != values[i]) ++wrong[i];
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < readers; ++i) EXPECT_EQ(wrong[i], 0) << i;
}

} // namespace
