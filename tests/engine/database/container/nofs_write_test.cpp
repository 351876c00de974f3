/*
 * Tests the archive's block allocation, block release, entry operations, commit and master-table
 * chain. The containers are either built byte by byte with the test builder or created empty.
 * Allocation and release are observed through the free list, which holds the head table's
 * positions under key 0, and through block size fields read straight from the stream. Failure
 * paths use a failing_stream given a write budget before the step under test. Each checks that the
 * old state survives and that check_container gives an empty report. Round trips reopen committed
 * bytes or files and compare contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "container/nofs_archive.h"
#include "nofs_checker.h"
#include "nofs_test_support.h"

using nofs_test::builder;
using nofs_test::bytes;
using nofs_test::check_container;

namespace {

// Wraps the built bytes in a memory stream with the default 1 MiB chunk and passes false as the
// archive's second argument, as the reopening steps below also do.
std::unique_ptr<nofs::archive> open_bytes(const bytes& b) {
    return std::make_unique<nofs::archive>(nofs_test::to_stream(b), false);
}

// Creates an archive on an empty memory stream with true as its second argument. Its first entry
// lands at 4112, just past the 16-byte header and the 4096-byte head table.
std::unique_ptr<nofs::archive> new_archive() {
    return std::make_unique<nofs::archive>(std::make_unique<nofs::memstream>(1 << 20), true);
}

// Reads the u32 at p, where a block's leading size field sits. The seek and read results are
// ignored, so a failed read yields 0.
uint32_t size_at(nofs::archive& a, uint64_t p) {
    auto* s = a.get_stream();
    uint32_t v = 0;
    s->seek(p);
    s->read_u32(v);
    return v;
}

// Key 0 is the key that add_free lists free blocks under.
std::vector<int64_t> free_list(nofs::archive& a) {
    return a.tables()->head.positions(0);
}

// The free block is 100+extra bytes and the request is 100. A rest of at most 10 bytes, the frame
// size of an empty block, stays inside the handed-out block. From 11 on, the rest becomes a listed
// free block with its size at both ends; extra 500 leaves a 500-byte block at f+100.
TEST(Allocate, UsesWholeOrSplits) {
    struct Case {
        uint32_t extra;
        bool split;
    };
    for (const Case c : {Case{0, false}, Case{10, false}, Case{11, true}, Case{500, true}}) {
        builder b;
        b.add_named("before", "x");
        const uint64_t f = b.add_free(100 + c.extra);
        b.add_named("after", "y");
        auto a = open_bytes(b.finish());
        EXPECT_EQ(a->allocate_block(100), f) << c.extra;
        EXPECT_EQ(size_at(*a, f), c.split ? 100u : 100 + c.extra) << c.extra;
        if (c.split) {
            EXPECT_EQ(free_list(*a), std::vector<int64_t>{static_cast<int64_t>(f + 100)});
            EXPECT_EQ(size_at(*a, f + 100), c.extra);
            EXPECT_EQ(size_at(*a, f + 100 + c.extra - 4), c.extra);
        } else {
            EXPECT_TRUE(free_list(*a).empty());
        }
    }
}

TEST(Allocate, TakesTheLastFittingFreeBlock) {
    builder b;
    const uint64_t big = b.add_free(400, false);
    b.add_named("a", "1");
    const uint64_t small = b.add_free(60, false);
    b.add_named("b", "2");
    const uint64_t later = b.add_free(200, false);
    b.add_named("c", "3");
    // List order, not file order, decides.
    b.head_slots.push_back({0, later});
    b.head_slots.push_back({0, big});
    b.head_slots.push_back({0, small});
    auto a = open_bytes(b.finish());
    // The list order is later(200), big(400), small(60), and 190 fits later and big, so the last
    // fit is big. Its 210-byte rest is appended, so a request for 200 takes big+190 over later.
    // The next request for 190 takes later.
    EXPECT_EQ(a->allocate_block(190), big);
    // The split-off rest of `big` went to the end of the list and fits again.
    EXPECT_EQ(a->allocate_block(200), big + 190);
    EXPECT_EQ(a->allocate_block(190), later);
}

// The only free block is 50 bytes, so 300 bytes go to the end of the used area. The used area and
// the stream size both grow by 300, and the head is marked modified.
TEST(Allocate, AppendsWhenNothingFits) {
    builder b;
    b.add_free(50);
    b.add_named("a", "1");
    auto a = open_bytes(b.finish());
    const uint64_t end = a->tables()->end_of_used_area;
    EXPECT_EQ(a->allocate_block(300), end);
    EXPECT_EQ(a->tables()->end_of_used_area, end + 300);
    EXPECT_EQ(a->get_stream()->size(), end + 300);
    EXPECT_EQ(size_at(*a, end), 300u);
    EXPECT_TRUE(a->tables()->head.modified);
}

// mid's block is a 3-byte name plus a 6-byte value plus 16 bytes of frame and length fields. Freed
// between two free blocks, it merges with both into one block of 40+25+70 at f1, and that is the
// only listed position left.
TEST(Release, MergesWithFreeNeighbours) {
    builder b;
    b.add_named("a", "1");
    const uint64_t f1 = b.add_free(40);
    const uint64_t mid = b.add_named("mid", "middle");
    const uint32_t mid_size = 3 + 6 + 16;
    const uint64_t f2 = b.add_free(70);
    b.add_named("z", "2");
    auto a = open_bytes(b.finish());
    ASSERT_TRUE(a->remove_entry("mid"));
    EXPECT_EQ(free_list(*a), std::vector<int64_t>{static_cast<int64_t>(f1)});
    EXPECT_EQ(size_at(*a, f1), 40 + mid_size + 70);
    EXPECT_FALSE(a->contains("mid"));
    EXPECT_EQ(check_container(*a), "");
    (void)mid;
    (void)f2;
}

// Block x has blocks in use on both sides, a and z, so nothing merges and x is appended after f.
TEST(Release, AfterABlockInUseJoinsTheFreeList) {
    builder b;
    const uint64_t f = b.add_free(40);
    b.add_named("a", "1");
    const uint64_t x = b.add_named("x", "2");
    b.add_named("z", "3");
    auto a = open_bytes(b.finish());
    ASSERT_TRUE(a->remove_entry("x"));
    EXPECT_EQ(free_list(*a),
              (std::vector<int64_t>{static_cast<int64_t>(f), static_cast<int64_t>(x)}));
    EXPECT_EQ(check_container(*a), "");
}

// Both the head table at 16 and the linked master table return position 0 on release. The stream
// bytes stay identical and the head is not marked modified.
TEST(Release, MasterTablesRefuse) {
    builder b;
    const uint64_t t = b.add_master_table({}, 0);
    b.head_next = t;
    const bytes file = b.finish();
    auto a = open_bytes(file);
    ASSERT_NE(a->tables(), nullptr);
    for (uint64_t at : {uint64_t{16}, t}) {
        auto* s = a->get_stream();
        s->seek(at);
        auto block = nofs::load_block(*s);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->release(a->tables()->head).position, 0) << at;
    }
    EXPECT_EQ(nofs_test::stream_bytes(*a->get_stream()), file);
    EXPECT_FALSE(a->tables()->head.modified);
}

// 65535 is the longest name stored, while 65536 and the empty name are refused without changing
// any byte or the head's modified flag.
TEST(Entries, NamesAndSizes) {
    struct Case {
        std::string name;
        bool stored;
    };
    const Case cases[] = {
        {std::string(65535, 'n'), true},
        {std::string(65536, 'n'), false},
        {"", false},
        {"k", true},
    };
    for (const auto& c : cases) {
        auto a = new_archive();
        const bytes before = nofs_test::stream_bytes(*a->get_stream());
        EXPECT_EQ(a->write_entry(c.name, "value"), c.stored) << c.name.size();
        EXPECT_EQ(a->contains(c.name), c.stored) << c.name.size();
        EXPECT_EQ(a->read(c.name), c.stored ? "value" : "") << c.name.size();
        if (!c.stored) {
            EXPECT_EQ(nofs_test::stream_bytes(*a->get_stream()), before);
            EXPECT_FALSE(a->tables()->head.modified);
        }
        EXPECT_EQ(check_container(*a), "");
    }
}

// The block is 3 bytes of name plus 16, so 19 bytes. The value length, 0 here, follows 8 bytes of
// size, type and name length plus the 3 name bytes. No data follows, so the used area ends at
// 4131.
TEST(Entries, EmptyDataWritesNoDataBytes) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_entry("abc", ""));
    const int64_t p = a->find("abc");
    ASSERT_EQ(p, 4112);
    EXPECT_EQ(size_at(*a, 4112), 3u + 16);
    EXPECT_EQ(size_at(*a, 4112 + 8 + 3), 0u);
    EXPECT_EQ(a->tables()->end_of_used_area, 4112u + 19);
    EXPECT_TRUE(a->contains("abc"));
    EXPECT_EQ(a->read("abc"), "");
}

// Removing a missing name fails and leaves the stream bytes and index unchanged, and a second
// removal of "a" also fails.
TEST(Entries, RemoveAndContains) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_entry("a", "1"));
    ASSERT_TRUE(a->write_entry("b", "2"));
    const bytes before = nofs_test::stream_bytes(*a->get_stream());
    const auto index_before = a->tables()->head.index;
    EXPECT_FALSE(a->remove_entry("missing"));
    EXPECT_EQ(nofs_test::stream_bytes(*a->get_stream()), before);
    EXPECT_EQ(a->tables()->head.index, index_before);
    EXPECT_FALSE(a->contains("missing"));
    EXPECT_TRUE(a->remove_entry("a"));
    EXPECT_FALSE(a->remove_entry("a"));
    EXPECT_FALSE(a->contains("a"));
    EXPECT_EQ(a->read("b"), "2");
    EXPECT_EQ(check_container(*a), "");
}

TEST(Entries, ListedInFileOrder) {
    // c, a and b are written in that order into fresh blocks, so the file order matches the order
    // of writing.
    auto a = new_archive();
    EXPECT_TRUE(a->list_entries().empty());
    for (const char* n : {"c", "a", "b"}) ASSERT_TRUE(a->write_entry(n, n));
    EXPECT_EQ(a->list_entries(), (std::vector<std::string>{"c", "a", "b"}));
    // A replaced entry moves to where its new block lies.
    ASSERT_TRUE(a->write_entry("c", "longer than before"));
    EXPECT_EQ(a->list_entries(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(check_container(*a), "");
}

// At each write budget the replacement either succeeds or leaves "old" readable. The loop ends at
// the first budget that succeeds. The limit is lifted before the archive leaves scope.
TEST(Replace, FailureKeepsTheOldEntry) {
    // Every budget from nothing up to enough for the new entry.
    const std::string fresh(100, 'n');
    for (uint64_t budget = 0; budget < 200; ++budget) {
        auto s = std::make_unique<nofs_test::failing_stream>(1 << 16);
        auto* raw = s.get();
        nofs::archive a(std::move(s), true);
        ASSERT_TRUE(a.write_entry("x", "old"));
        ASSERT_TRUE(a.write_entry("keep", "k"));
        raw->budget = budget;
        const bool ok = a.write_entry("x", fresh);
        EXPECT_EQ(a.read("x"), ok ? fresh : "old") << budget;
        EXPECT_EQ(a.read("keep"), "k") << budget;
        EXPECT_EQ(check_container(a), "") << budget;
        raw->budget = UINT64_MAX;
        if (ok) break;
    }
}

// keep is removed and written again before the budget applies. A failed write of "new" must leave
// it absent and the container passing the check.
TEST(Replace, FailedNewEntryLeavesNoLostBlock) {
    for (uint64_t budget = 0; budget < 200; ++budget) {
        auto s = std::make_unique<nofs_test::failing_stream>(1 << 16);
        auto* raw = s.get();
        nofs::archive a(std::move(s), true);
        ASSERT_TRUE(a.write_entry("keep", "k"));
        ASSERT_TRUE(a.remove_entry("keep") && a.write_entry("keep", "k"));
        raw->budget = budget;
        const bool ok = a.write_entry("new", std::string(80, 'v'));
        EXPECT_EQ(a.contains("new"), ok) << budget;
        EXPECT_EQ(check_container(a), "") << budget;
        raw->budget = UINT64_MAX;
        if (ok) break;
    }
}

// The head table holds (4096-18)/12 = 339 slots. With 339 entries its next link at 16+4096-12
// stays 0. Adding e339 makes the commit append a 4096-byte table of type 8192 just past that entry
// and link it, and a reopen counts 340 positions.
TEST(MasterChain, GrowsByOneTableAtThe340thPair) {
    nofs_test::scratch_dir dir;
    const auto path = (dir.path() / "voice.nofs").string();
    {
        nofs::archive a(std::make_unique<nofs::filestream>(path, true), true);
        for (int i = 0; i < 339; ++i) ASSERT_TRUE(a.write_entry("e" + std::to_string(i), "v"));
        ASSERT_TRUE(a.commit());
        const uint64_t size_339 = a.get_stream()->size();
        EXPECT_EQ(size_339, a.tables()->end_of_used_area);
        auto* s = a.get_stream();
        s->seek(16 + 4096 - 12);
        uint64_t next = 1;
        s->read_u64(next);
        EXPECT_EQ(next, 0u);

        ASSERT_TRUE(a.write_entry("e339", "v"));
        const uint64_t entry_size = a.get_stream()->size() - size_339;
        ASSERT_TRUE(a.commit());
        EXPECT_EQ(a.get_stream()->size(), size_339 + entry_size + 4096);
        s->seek(16 + 4096 - 12);
        s->read_u64(next);
        EXPECT_EQ(next, size_339 + entry_size);
        s->seek(next + 4);
        uint16_t type = 0;
        s->read_u16(type);
        EXPECT_EQ(type, 8192);
        EXPECT_EQ(check_container(a), "");
    }
    nofs::archive again(std::make_unique<nofs::filestream>(path, false), false);
    ASSERT_NE(again.tables(), nullptr);
    EXPECT_EQ(again.tables()->head.position_count(), 340u);
    for (int i = 0; i < 340; ++i) EXPECT_EQ(again.read("e" + std::to_string(i)), "v") << i;
}

// Walks the table chain from the head at 16, following each table's next link 12 bytes before its
// end until it reads 0. It collects every slot with a nonzero position, so slot order and empty
// slots do not matter.
std::set<std::pair<uint32_t, uint64_t>> slot_set(const bytes& file) {
    std::set<std::pair<uint32_t, uint64_t>> out;
    for (uint64_t table = 16; table != 0;) {
        const uint32_t size = nofs_test::get_u32(file, table);
        for (uint64_t k = 0; k < (size - 18) / 12; ++k) {
            const uint64_t pos = nofs_test::get_u64(file, table + 10 + 12 * k);
            if (pos != 0) out.emplace(nofs_test::get_u32(file, table + 6 + 12 * k), pos);
        }
        table = nofs_test::get_u64(file, table + size - 12);
    }
    return out;
}

// Whatever version the header holds (3, 10 or 19), commit writes 10. It keeps the used-area end
// and the file size, and lists the same set of slots.
TEST(Commit, UnmodifiedArchiveRewritesTheSameIndex) {
    for (uint32_t version : {3u, 10u, 19u}) {
        builder b(0xF580, version);
        b.add_named("a", "1");
        b.add_free(30);
        b.add_named("b", "2");
        const bytes file = b.finish();
        auto a = open_bytes(file);
        ASSERT_TRUE(a->commit());
        const bytes after = nofs_test::stream_bytes(*a->get_stream());
        EXPECT_EQ(nofs_test::get_u32(after, 0), 0xF580u);
        EXPECT_EQ(nofs_test::get_u32(after, 4), 10u) << version;
        EXPECT_EQ(nofs_test::get_u64(after, 8), file.size());
        EXPECT_EQ(slot_set(after), slot_set(file));
        EXPECT_EQ(after.size(), file.size());
    }
}

// The budget steps by 7 up to 4200, and commit may report success only from 4096+16 = 4112 on.
// Below 4096 the head stays modified. Last, an archive opened with false on an empty 1024-byte
// memory stream fails to commit.
TEST(Commit, FailingStreamNeverReportsSuccess) {
    for (uint64_t budget = 0; budget < 4200; budget += 7) {
        auto s = std::make_unique<nofs_test::failing_stream>(1 << 16);
        auto* raw = s.get();
        nofs::archive a(std::move(s), true);
        ASSERT_TRUE(a.write_entry("x", "data"));
        raw->budget = budget;
        const bool ok = a.commit();
        // A commit writes the whole head table plus the header.
        EXPECT_EQ(ok, budget >= 4096 + 16) << budget;
        raw->budget = UINT64_MAX;
        if (budget < 4096) {
            EXPECT_TRUE(a.tables()->head.modified);
        }
    }
    nofs::archive none(std::make_unique<nofs::memstream>(1024), false);
    EXPECT_FALSE(none.commit());
}

// The bytes written after opening are compared with the bytes written after the archive is
// destroyed. For a new, unmodified archive the two counts must match.
TEST(Commit, CloseOfUnmodifiedArchiveWritesNothing) {
    uint64_t written = 0;
    auto s = std::make_unique<nofs_test::failing_stream>(1 << 16);
    s->written = &written;
    uint64_t after_open = 0;
    {
        nofs::archive a(std::move(s), true);
        ASSERT_NE(a.tables(), nullptr);
        EXPECT_EQ(a.get_stream()->size(), 4112u);
        after_open = written;
    }
    EXPECT_EQ(written, after_open);
}

// i%12 writes names 0 to 5 three times and names 6 to 11 twice, each with i*37 bytes. The last
// write of every name comes from i 18 to 29. Then name3 is removed and everything is committed.
void write_sequence(nofs::archive& a) {
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(
            a.write_entry("name" + std::to_string(i % 12), std::string(i * 37, 'a' + i % 26)));
    ASSERT_TRUE(a.remove_entry("name3"));
    ASSERT_TRUE(a.commit());
}

// The same sequence must give byte-identical files. On reading back, i from 18 to 29 checks each
// name's last value, and name3 reads as empty.
TEST(RoundTrip, FilesReadBackAndRepeatExactly) {
    nofs_test::scratch_dir dir;
    const auto first = (dir.path() / "one.nofs").string();
    const auto second = (dir.path() / "two.nofs").string();
    for (const auto& path : {first, second}) {
        nofs::archive a(std::make_unique<nofs::filestream>(path, true), true);
        write_sequence(a);
    }
    nofs::filestream one(first, false), two(second, false);
    EXPECT_EQ(nofs_test::stream_bytes(one), nofs_test::stream_bytes(two));

    nofs::archive back(std::make_unique<nofs::filestream>(first, false), false);
    ASSERT_NE(back.tables(), nullptr);
    for (int i = 18; i < 30; ++i) {
        const std::string name = "name" + std::to_string(i % 12);
        EXPECT_EQ(back.read(name), name == "name3" ? "" : std::string(i * 37, 'a' + i % 26));
    }
    EXPECT_EQ(check_container(back), "");
}

// A fixed seed keeps the run repeatable. 70% of the steps write up to 10240 random bytes to one of
// 40 names, and the rest remove one, with each result checked against a std::map. After commit,
// the bytes are reopened and compared by value and by the sorted listing.
TEST(RandomOps, MatchAMapModel) {
    std::mt19937 rng(20261215);
    auto a = new_archive();
    std::map<std::string, std::string> model;
    for (int step = 0; step < 3000; ++step) {
        const std::string name = "entry" + std::to_string(rng() % 40);
        const int op = static_cast<int>(rng() % 10);
        if (op < 7) {
            const size_t n = rng() % 10241;
            std::string data(n, '\0');
            for (auto& c : data) c = static_cast<char>(rng());
            ASSERT_TRUE(a->write_entry(name, data)) << step;
            model[name] = data;
        } else {
            EXPECT_EQ(a->remove_entry(name), model.erase(name) == 1) << step;
        }
        ASSERT_EQ(check_container(*a), "") << step;
        if (step % 250 == 0) {
            for (const auto& [k, v] : model) ASSERT_EQ(a->read(k), v) << step;
        }
    }
    ASSERT_TRUE(a->commit());
    const bytes file = nofs_test::stream_bytes(*a->get_stream());
    auto back = open_bytes(file);
    ASSERT_NE(back->tables(), nullptr);
    std::vector<std::string> names;
    for (const auto& [k, v] : model) {
        EXPECT_EQ(back->read(k), v);
        names.push_back(k);
    }
    auto listed = back->list_entries();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
    EXPECT_EQ(check_container(*back), "");
}

} // namespace
