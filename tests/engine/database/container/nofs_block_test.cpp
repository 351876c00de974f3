/*
 * Tests the block layer beneath the archive: the name_key hash, the exact bytes of an empty
 * container, master table capacity, writing and read-back, and the index built from a chain of
 * slots. It also checks that load_block refuses damaged blocks, which class each block type loads
 * as, and what open_payload gives for empty payloads. Blocks are placed with nofs_test::builder.
 * load_at seeks to a position and hands the stream to nofs::load_block, so any block can be loaded
 * directly without opening an archive.
 */
#include <gtest/gtest.h>

#include <functional>

#include "container/nofs_archive.h"
#include "container/nofs_block.h"
#include "nofs_test_support.h"

using nofs_test::builder;
using nofs_test::bytes;

namespace {

// The one-byte name above 0x7F checks that bytes enter the hash as signed values, widened the way
// the search in the next test reproduces it.
TEST(NameKey, SignedBytesAndReservedZero) {
    struct Case {
        std::string name;
        uint32_t key;
    };
    const Case cases[] = {
        {"abc", 0x1A47E90Bu},
        {std::string(1, '\xE9'), 0xEBF38B44u},
    };
    for (const auto& c : cases) EXPECT_EQ(nofs::name_key(c.name), c.key) << c.name;
}

TEST(NameKey, ZeroHashTakesLeadingSpace) {
    // The last step is h = (h' ^ w) * prime, so a hash of 0 needs a prefix
    // state h' equal to a widened byte w: search four-byte prefixes for one.
    std::string zero_name;
    // Tries up to 2^32 four-byte prefixes. For each, the hash step is run with every byte
    // sign-extended to 32 bits before the xor, as name_key does.
    for (uint64_t i = 0; i < (uint64_t{1} << 32) && zero_name.empty(); ++i) {
        uint32_t h = 0x811C9DC5u;
        char p[4];
        for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(i >> (8 * k));
        for (char c : p)
            h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)))) *
                0x01000193u;
        // A byte widens to its own value for 0 to 0x7F and to 0xFFFFFF80 through 0xFFFFFFFF for
        // 0x80 to 0xFF, so an h in these ranges equals the widening of byte (uint8_t)h. Appending
        // that byte makes h ^ w zero, so the raw hash of the five bytes is 0.
        if (h <= 0x7F || h >= 0xFFFFFF80u)
            zero_name = std::string(p, 4) + static_cast<char>(static_cast<uint8_t>(h));
    }
    ASSERT_FALSE(zero_name.empty());
    // A raw hash of 0 must give the same key as the name with a leading space, and that key must
    // not be 0.
    EXPECT_EQ(nofs::name_key(zero_name), nofs::name_key(" " + zero_name));
    EXPECT_NE(nofs::name_key(zero_name), 0u);
}

// Returns null when the position cannot be sought; otherwise whatever load_block makes of the
// block there.
std::unique_ptr<nofs_block> load_at(nofs::stream& s, uint64_t at) {
    if (!s.seek(at)) return nullptr;
    return nofs::load_block(s);
}

TEST(EmptyContainer, ExactBytesAndEmptyHead) {
    nofs::archive a(std::make_unique<nofs::memstream>(1024), true);
    ASSERT_NE(a.tables(), nullptr);
    const bytes b = nofs_test::stream_bytes(*a.get_stream());
    // Every byte not set below must be zero. Magic and version sit at 0 and 4 and the end of the
    // used area at 8. Then comes the head block at 16, with size 4096, type 4096 at offset 20, and
    // the trailing copy of its size at 4108, which is 16 + 4096 - 4.
    bytes expected(4112, 0);
    nofs_test::put_u32(expected, 0, 0xF580);
    nofs_test::put_u32(expected, 4, 10);
    nofs_test::put_u64(expected, 8, 4112);
    nofs_test::put_u32(expected, 16, 4096);
    nofs_test::put_u16(expected, 20, 4096);
    nofs_test::put_u32(expected, 4108, 4096);
    EXPECT_EQ(b, expected);

    auto block = load_at(*a.get_stream(), 16);
    auto* head = dynamic_cast<nofs_master_tablehead*>(block.get());
    ASSERT_NE(head, nullptr);
    // 339 slots fit in a 4096-byte table and 340 do not, which matches 12-byte slots after 18
    // bytes of framing: 18 + 339 * 12 = 4086 fits, and 18 + 340 * 12 = 4098 does not.
    EXPECT_EQ(head->entries.size(), 339u);
    // Every slot is empty (position 0), which is why the index built from them is empty too.
    for (const auto& e : head->entries) EXPECT_EQ(e.second, 0);
    EXPECT_EQ(head->next, 0);
    EXPECT_TRUE(head->index.empty());
    EXPECT_FALSE(head->modified);
}

TEST(MasterTable, WriteRefusesMoreEntriesThanSlots) {
    builder bld;
    const uint64_t at = bld.add_master_table({}, 0);
    const bytes before = bld.finish();
    auto s = nofs_test::to_stream(before);
    auto block = load_at(*s, at);
    auto* table = dynamic_cast<nofs_master_nodetable*>(block.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity(), 339u);
    // Writing 340 entries must fail before touching the stream, so the bytes still compare equal
    // to those taken before.
    table->entries.assign(340, {5, 16});
    EXPECT_FALSE(table->write());
    EXPECT_EQ(nofs_test::stream_bytes(*s), before);

    // 339 fit, and the table reads back as written.
    table->entries.assign(339, {5, 16});
    table->entries[338] = {9, 4112};
    table->next = 77;
    ASSERT_TRUE(table->write());
    auto again = load_at(*s, at);
    auto* back = dynamic_cast<nofs_master_nodetable*>(again.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->entries, table->entries);
    EXPECT_EQ(back->next, 77);
}

TEST(MasterTable, IndexFromSlots) {
    builder bld;
    const uint64_t x = bld.add_named("x", "1");
    const uint64_t f = bld.add_free(40);
    // Empty slots (position 0) are skipped whatever the key; duplicates in the
    // chain are listed once.
    const uint64_t t = bld.add_master_table({{77, 0}, {nofs::name_key("x"), x}, {0, f}}, 0);
    // The head also gets an empty slot with a nonzero key, which must be skipped like the one in
    // the node table.
    bld.head_slots.push_back({12345, 0});
    // head_next links the head to the node table, so the index gathers slots from both tables of
    // the chain.
    bld.head_next = t;
    auto s = nofs_test::to_stream(bld.finish());
    auto block = load_at(*s, 16);
    auto* head = dynamic_cast<nofs_master_tablehead*>(block.get());
    ASSERT_NE(head, nullptr);
    // Two keys remain: the key of x, and key 0 for the free block, so 0 works as a key when its
    // position is set.
    EXPECT_EQ(head->index.size(), 2u);
    EXPECT_EQ(head->positions(nofs::name_key("x")), std::vector<int64_t>{static_cast<int64_t>(x)});
    EXPECT_EQ(head->positions(0), std::vector<int64_t>{static_cast<int64_t>(f)});
    EXPECT_EQ(head->position_count(), 2u);
    // Building the index while loading does not count as a change to the block.
    EXPECT_FALSE(head->modified);
}

TEST(LoadBlock, DamagedInputLoadsAsNothing) {
    struct Case {
        const char* what;
        std::function<uint64_t(builder&)> make; // returns the position to load
    };
    // Each case builds a file around one damaged block or chain and returns where to load it. A
    // case that damages the head's chain returns 16, and for those the archive must also fail to
    // open.
    const Case cases[] = {
        {"next table is a named block",
         [](builder& b) {
             b.head_next = b.add_named("n", "v");
             return uint64_t{16};
         }},
        {"chain returns to an earlier table",
         [](builder& b) {
             const uint64_t first = b.add_master_table({}, 0);
             b.add_master_table({}, first);
             // first -> second -> first
             nofs_test::put_u64(b.raw(), first + 4096 - 12, first + 4096);
             b.head_next = first;
             return uint64_t{16};
         }},
        {"chain returns to the head",
         [](builder& b) {
             b.head_next = b.add_master_table({}, 16);
             return uint64_t{16};
         }},
        {"block of type 3", [](builder& b) { return b.add_block(3, bytes(6, 0)); }},
        {"name runs past the end of the file",
         [](builder& b) {
             const uint64_t at = b.add_named("abcdef", "");
             // The file ends nine bytes into the block, partway through the name, while the size
             // field claims 12.
             b.raw().resize(at + 9);
             nofs_test::put_u32(b.raw(), at, 12);
             return at;
         }},
        {"name and data longer than the block",
         [](builder& b) {
             const uint64_t at = b.add_named("abc", "xyz");
             // at + 11 is past the six-byte header, the two-byte name length and the three name
             // bytes. So this rewrites the data length to 4 while only three data bytes follow.
             nofs_test::put_u32(b.raw(), at + 6 + 2 + 3, 4);
             return at;
         }},
        {"empty name",
         [](builder& b) {
             const uint64_t at = b.add_named("a", "xyz");
             // Rewrites the two-byte name length, just after the six-byte header, to 0.
             nofs_test::put_u16(b.raw(), at + 6, 0);
             return at;
         }},
        {"size 4",
         [](builder& b) {
             const uint64_t at = b.add_block(0, bytes(6, 0));
             // 4 is smaller than the six-byte header plus the four-byte trailer.
             nofs_test::put_u32(b.raw(), at, 4);
             return at;
         }},
        {"block past the end of the stream",
         [](builder& b) {
             const uint64_t at = b.add_block(16, bytes(6, 0));
             nofs_test::put_u32(b.raw(), at, 1u << 30);
             return at;
         }},
        {"master table below 18 bytes", [](builder& b) { return b.add_block(8192, bytes(6, 0)); }},
        {"next table beyond the stream",
         [](builder& b) {
             b.head_next = 1ull << 40;
             return uint64_t{16};
         }},
    };
    for (const auto& c : cases) {
        builder b;
        const uint64_t at = c.make(b);
        const bytes file = b.finish();
        auto s = nofs_test::to_stream(file);
        EXPECT_EQ(load_at(*s, at), nullptr) << c.what;
        if (at == 16) {
            nofs::archive a(nofs_test::to_stream(file), false);
            EXPECT_EQ(a.tables(), nullptr) << c.what;
        }
    }
}

TEST(LoadBlock, ClassByType) {
    builder b;
    const uint64_t free_at = b.add_free(30);
    const uint64_t frame_at = b.add_block(16, bytes(4, 1));
    const uint64_t named_at = b.add_named("name", "data", 3);
    // A 100-byte master table has room for (100 - 18) / 12 = 6 slots, rounded down.
    const uint64_t table_at = b.add_master_table({}, 0, 100);
    auto s = nofs_test::to_stream(b.finish());

    auto free_block = load_at(*s, free_at);
    ASSERT_NE(free_block, nullptr);
    EXPECT_EQ(free_block->type, 0);
    // A free block keeps the size and position it was read with.
    EXPECT_EQ(free_block->size, 30u);
    EXPECT_EQ(free_block->position, static_cast<int64_t>(free_at));

    auto frame = load_at(*s, frame_at);
    EXPECT_NE(dynamic_cast<nofs_frame*>(frame.get()), nullptr);

    auto named = load_at(*s, named_at);
    auto* n = dynamic_cast<nofs_namedblock*>(named.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, "name");
    // data_length is 4, the length of "data", independent of the 3 passed to the builder.
    EXPECT_EQ(n->data_length, 4u);
    auto payload = n->open_payload();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->read_all(), "data");

    auto table = load_at(*s, table_at);
    auto* t = dynamic_cast<nofs_master_nodetable*>(table.get());
    ASSERT_NE(t, nullptr);
    // Type 8192 loads as a node table and must not also pass as a table head.
    EXPECT_EQ(dynamic_cast<nofs_master_tablehead*>(table.get()), nullptr);
    EXPECT_EQ(t->entries.size(), 6u);
}

TEST(OpenPayload, EmptyPayloadGivesNone) {
    builder b;
    // A frame block with no payload bytes and a named block with empty data both give no payload
    // stream at all, not an empty one.
    const uint64_t bare = b.add_block(16, {});
    const uint64_t no_data = b.add_named("k", "");
    auto s = nofs_test::to_stream(b.finish());
    for (uint64_t at : {bare, no_data}) {
        auto block = load_at(*s, at);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->open_payload(), nullptr) << at;
    }
}

} // namespace
