/*
 * Tests frame tables in the nofs container at each level: the serialised layout, the head block
 * and its chain of node tables loaded from hand-built files, and archive calls that write, read,
 * count, replace, release and copy frames. Hand-built blocks come from `nofs_test::builder`.
 * Archive-level results are checked with `check_container`, which returns an empty string when the
 * container is consistent. Frames follow `test_layout`, and `test_frame(i)` is reproducible, so
 * any frame read back can be compared with a freshly built one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "container/nofs_archive.h"
#include "container/nofs_frame_codec.h"
#include "nofs_checker.h"
#include "nofs_test_support.h"

using namespace nofs::frame;
using nofs_test::builder;
using nofs_test::bytes;
using nofs_test::check_container;

namespace {

// The default range of -1..1 matches a default `field_spec`, so descriptors built without a range
// compare like unset ones.
field_spec spec(uint8_t kind, uint8_t flags, uint32_t count = 0, float min = -1.0f,
                float max = 1.0f) {
    field_spec s;
    s.kind = kind;
    s.flags = flags;
    s.count = count;
    s.min = min;
    s.max = max;
    return s;
}

// Frames of one always-present float scalar and an optional 8-bit vector.
layout test_layout() {
    // The first descriptor has flags 0x00 and must be filled in every frame. The second has flags
    // 0x02, so a frame may leave it empty.
    return {spec(0x22, 0x00), spec(0x30, 0x02)};
}

// The scalar is `i`, so a frame read back shows its index. The vector {0, i%7, 10} is left out
// when `i` is a multiple of 3. For example, i=4 gives {0,4,10} and i=3 gives no vector. Its spread
// is always 10.
field_list test_frame(int i) {
    field_list f(2);
    f.places[0] = std::make_unique<fscalar_field>(static_cast<float>(i));
    if (i % 3 != 0) {
        auto v = std::make_unique<float_field>(3);
        v->data = {0.0f, static_cast<float>(i % 7), 10.0f};
        f.places[1] = std::move(v);
    }
    return f;
}

// Numbering starts at `from`, so a later batch continues the indices of an earlier one.
std::vector<field_list> test_frames(int n, int from = 0) {
    std::vector<field_list> out;
    for (int i = 0; i < n; ++i) out.push_back(test_frame(from + i));
    return out;
}

float scalar_of(const field_list& f) {
    return dynamic_cast<fscalar_field&>(*f.places[0]).value;
}

// The archive works over a 1 MiB memory stream.
std::unique_ptr<nofs::archive> new_archive() {
    return std::make_unique<nofs::archive>(std::make_unique<nofs::memstream>(1 << 20), true);
}

// A failed seek gives null, the same as a block that does not load.
std::unique_ptr<nofs_block> load_at(nofs::stream& s, uint64_t at) {
    if (!s.seek(at)) return nullptr;
    return nofs::load_block(s);
}

// A layout that `write_layout` refuses gives no bytes at all.
bytes layout_bytes(const layout& l) {
    auto s = write_layout(l);
    if (!s) return {};
    return nofs_test::stream_bytes(*s);
}

// Two bytes for the descriptor count, then per descriptor: 2 bytes plain, 14 with count and range
// (2+4+8), 10 with range only (2+8).
TEST(SerialisedLayout, Sizes) {
    struct Case {
        const char* what;
        layout l;
        size_t size;
    };
    const Case cases[] = {
        {"no descriptors", {}, 2},
        {"fixed count and layout range", {spec(0x01, 0x10, 3, 0, 1)}, 2 + 14},
        {"float scalar 16-bit over a range", {spec(0x20, 0x11, 0, 0, 1000)}, 2 + 10},
        {"plain byte field", {spec(0x00, 0x00)}, 2 + 2},
    };
    for (const auto& c : cases) EXPECT_EQ(layout_bytes(c.l).size(), c.size) << c.what;
    // An empty layout writes a count of zero and nothing else.
    EXPECT_EQ(layout_bytes({}), (bytes{0, 0}));
}

// Round trip of counts, ranges and default fields of each class, including empty vectors. A
// descriptor whose range is not stored reads back with -1..1, not its own 5..6.
TEST(SerialisedLayout, ReadsBack) {
    field_spec ranged = spec(0x33, 0x12, 7, -2.0f, 3.0f);
    field_spec unranged = spec(0x30, 0x02, 0, 5.0f, 6.0f); // range not stored
    field_spec empty_floats = spec(0x34, 0x00);
    empty_floats.default_field = std::make_unique<float_field>(0);
    field_spec empty_bytes = spec(0x04, 0x00);
    empty_bytes.default_field = std::make_unique<byte_field>(0);
    field_spec scalar_default = spec(0x14, 0x01);
    scalar_default.default_field = std::make_unique<iscalar_field>(-9);
    field_spec vector_default = spec(0x34, 0x00);
    auto v = std::make_unique<float_field>(2);
    v->data = {1.5f, -2.5f};
    vector_default.default_field = std::move(v);
    const layout l{ranged, unranged, empty_floats, empty_bytes, scalar_default, vector_default};

    // The writer leaves the stream at its end, so it is rewound before reading.
    auto s = write_layout(l);
    ASSERT_NE(s, nullptr);
    s->seek(0);
    nofs_frame_tablehead head;
    ASSERT_TRUE(read_layout(*s, head));
    ASSERT_EQ(head.layout.size(), l.size());
    EXPECT_EQ(head.layout[0].count, 7u);
    EXPECT_EQ(head.layout[0].min, -2.0f);
    EXPECT_EQ(head.layout[0].max, 3.0f);
    EXPECT_EQ(head.layout[1].min, -1.0f);
    EXPECT_EQ(head.layout[1].max, 1.0f);
    auto* ef = dynamic_cast<float_field*>(head.layout[2].default_field.get());
    ASSERT_NE(ef, nullptr);
    EXPECT_EQ(ef->count, 0u);
    auto* eb = dynamic_cast<byte_field*>(head.layout[3].default_field.get());
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(eb->count, 0u);
    EXPECT_EQ(dynamic_cast<iscalar_field&>(*head.layout[4].default_field).value, -9);
    EXPECT_EQ(dynamic_cast<float_field&>(*head.layout[5].default_field).data,
              (std::vector<float>{1.5f, -2.5f}));
}

// A layout is refused when its default is missing or of the wrong class, when its flags would be
// read two ways, or when it has more descriptors than the 16-bit count holds. 65535 is still
// accepted.
TEST(SerialisedLayout, Refusals) {
    field_spec no_default = spec(0x34, 0x00);
    field_spec wrong_default = spec(0x34, 0x00);
    wrong_default.default_field = std::make_unique<byte_field>(1);
    const layout too_many(65536, spec(0x00, 0x00));
    struct Case {
        const char* what;
        layout l;
    };
    const Case cases[] = {
        {"has default without one", {no_default}},
        {"default of another class", {wrong_default}},
        {"flags the codec reads two ways", {spec(0x30, 0x20)}},
        {"more than 65535 descriptors", too_many},
    };
    for (const auto& c : cases) EXPECT_EQ(write_layout(c.l), nullptr) << c.what;
    EXPECT_NE(write_layout(layout(65535, spec(0x00, 0x00))), nullptr);

    // A serialised layout the codec would misread, or one whose default
    // vector claims more elements than there are bytes, does not load.
    const bytes damaged[] = {
        {1, 0, 0x30, 0x20},
        {1, 0, 0x34, 0x00, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0},
        {1, 0, 0x04, 0x00, 0x10, 0, 0, 0, 1, 2},
        {2, 0, 0x00, 0x00},
    };
    // The buffer size in the message tells the damaged cases apart.
    for (const auto& d : damaged) {
        nofs::memstream s(d.data(), d.size(), 0);
        nofs_frame_tablehead head;
        EXPECT_FALSE(read_layout(s, head)) << d.size();
    }
}

// A head block built by hand: named block of type 256 over the given payload.
uint64_t add_head(builder& b, const std::string& name, const std::string& payload,
                  bool list = true) {
    // The payload holds a u16 name length, the name, a u32 payload length, then the payload. Name
    // "t" with 20 payload bytes gives 2+1+4+20 = 27 bytes.
    bytes p(2 + name.size() + 4 + payload.size(), 0);
    nofs_test::put_u16(p, 0, static_cast<uint16_t>(name.size()));
    std::copy(name.begin(), name.end(), p.begin() + 2);
    nofs_test::put_u32(p, 2 + name.size(), static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), p.begin() + 6 + static_cast<long>(name.size()));
    const uint64_t at = b.add_block(256, p);
    // Listing the block in `head_slots` makes it findable by name. `list = false` leaves it
    // written but unnamed.
    if (list) b.head_slots.emplace_back(nofs::name_key(name), at);
    return at;
}

// A node table block of type 512: 8-byte slots from the start of the payload and the next-table
// position in the payload's last 8 bytes. For size 4096 the payload is 4086 bytes, so `next` sits
// at 4078 and 4078/8 leaves room for 509 slots. Slots not given stay 0.
uint64_t add_node_table(builder& b, const std::vector<uint64_t>& slots, uint64_t next,
                        uint32_t size = 4096) {
    bytes p(size - 10, 0);
    for (size_t k = 0; k < slots.size(); ++k) nofs_test::put_u64(p, 8 * k, slots[k]);
    nofs_test::put_u64(p, size - 18, next);
    return b.add_block(512, p);
}

// A payload with no raw data and first table 0 is 8 bytes, then the layout bytes, then 4 bytes.
// Such a head loads with no frames.
TEST(FrameHead, PayloadAndLoading) {
    const layout l = test_layout();
    const std::string payload = nofs_frame_tablehead::build_payload(l, "", 0);
    EXPECT_EQ(payload.size(), 8 + layout_bytes(l).size() + 4);

    builder b;
    const uint64_t empty = add_head(b, "empty", payload);
    const uint64_t raw = add_head(b, "raw", nofs_frame_tablehead::build_payload(l, "hop!", 0));
    std::string cut = nofs_frame_tablehead::build_payload(l, "hop!", 0);
    cut.resize(cut.size() - 1); // R = 4 but only 3 raw bytes remain
    const uint64_t short_raw = add_head(b, "cut", cut);
    auto s = nofs_test::to_stream(b.finish());

    auto e = load_at(*s, empty);
    auto* he = dynamic_cast<nofs_frame_tablehead*>(e.get());
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(he->first_table, 0);
    EXPECT_TRUE(he->frame_positions.empty());
    EXPECT_EQ(he->layout.size(), 2u);
    auto r = load_at(*s, raw);
    auto* hr = dynamic_cast<nofs_frame_tablehead*>(r.get());
    ASSERT_NE(hr, nullptr);
    EXPECT_EQ(hr->raw_data, "hop!");
    // Dropping the last raw byte makes the head fail to load rather than come back cut short.
    EXPECT_EQ(load_at(*s, short_raw), nullptr);

    // An in-place rewrite keeps the payload's length or writes nothing.
    const bytes before = nofs_test::stream_bytes(*s);
    // The longer raw data would change the payload length, so the write is refused and the stream
    // is left byte for byte unchanged.
    hr->raw_data = "longer raw data";
    EXPECT_FALSE(hr->write());
    EXPECT_EQ(nofs_test::stream_bytes(*s), before);
    hr->raw_data = "HOP!";
    hr->first_table = 0;
    ASSERT_TRUE(hr->write());
    auto again = load_at(*s, raw);
    auto* back = dynamic_cast<nofs_frame_tablehead*>(again.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->raw_data, "HOP!");
}

// Each case builds a file by hand and checks what the loaded head makes of its node table chain.
TEST(FrameChain, SlotsBecomeFrames) {
    const layout l = test_layout();
    std::vector<uint64_t> full, three{9000, 9001, 9002};
    for (uint64_t i = 0; i < 509; ++i) full.push_back(100000 + i);

    struct Case {
        const char* what;
        std::function<uint64_t(builder&)> make; // returns the head position
        std::function<void(const nofs_frame_tablehead*)> check;
    };
    const Case cases[] = {
        {"509 + 3 positions",
         [&](builder& b) {
             // The second table is added first so its position is known when the first one points
             // to it.
             const uint64_t second = add_node_table(b, three, 0);
             const uint64_t first = add_node_table(b, full, second);
             return add_head(b, "t", nofs_frame_tablehead::build_payload(l, "", first));
         },
         [](const nofs_frame_tablehead* h) {
             ASSERT_NE(h, nullptr);
             ASSERT_EQ(h->frame_positions.size(), 512u);
             EXPECT_EQ(h->frame_positions[509], 9000);
         }},
        {"a 0 slot ends the frames",
         [&](builder& b) {
             const uint64_t second = add_node_table(b, three, 0);
             // The chain stops at the 0 in slot 2, so slot 3 and the whole second table are never
             // read.
             const uint64_t first = add_node_table(b, {1, 2, 0, 4}, second);
             return add_head(b, "t", nofs_frame_tablehead::build_payload(l, "", first));
         },
         [](const nofs_frame_tablehead* h) {
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(h->frame_positions, (std::vector<int64_t>{1, 2}));
         }},
        {"a table in a 4100-byte block holds 510",
         [&](builder& b) {
             // A 4100-byte block has a 4090-byte payload with `next` at 4082, so all 510 slots
             // fit.
             std::vector<uint64_t> slots(510, 7);
             const uint64_t first = add_node_table(b, slots, 0, 4100);
             return add_head(b, "t", nofs_frame_tablehead::build_payload(l, "", first));
         },
         [](const nofs_frame_tablehead* h) {
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(h->frame_positions.size(), 510u);
         }},
        {"a chain that loops",
         [&](builder& b) {
             const uint64_t first = add_node_table(b, three, 0);
             // Overwrites the table's next position with its own position, so the chain points
             // back to itself.
             nofs_test::put_u64(b.raw(), first + 4096 - 12, first);
             return add_head(b, "t", nofs_frame_tablehead::build_payload(l, "", first));
         },
         [](const nofs_frame_tablehead* h) { EXPECT_EQ(h, nullptr); }},
        {"first table is a named block",
         [&](builder& b) {
             const uint64_t named = b.add_named("x", "y");
             return add_head(b, "t", nofs_frame_tablehead::build_payload(l, "", named));
         },
         [](const nofs_frame_tablehead* h) { EXPECT_EQ(h, nullptr); }},
    };
    // `SCOPED_TRACE` tags every failure inside `check` with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        builder b;
        const uint64_t at = c.make(b);
        auto s = nofs_test::to_stream(b.finish());
        auto block = load_at(*s, at);
        c.check(dynamic_cast<nofs_frame_tablehead*>(block.get()));
    }
}

// The payload layout of an empty table still gives room for 509 positions. Writing 510 fails with
// no byte changed, while exactly 509 plus a next position write and read back.
TEST(FrameChain, NodeTableCapacityOnWrite) {
    builder b;
    const uint64_t t = add_node_table(b, {}, 0);
    const bytes file = b.finish();
    auto s = nofs_test::to_stream(file);
    auto block = load_at(*s, t);
    auto* table = dynamic_cast<nofs_frame_nodetable*>(block.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity(), 509u);
    table->positions.assign(510, 5);
    EXPECT_FALSE(table->write());
    EXPECT_EQ(nofs_test::stream_bytes(*s), file);
    table->positions.assign(509, 5);
    table->next_table = 33;
    ASSERT_TRUE(table->write());
    auto again = load_at(*s, t);
    auto* back = dynamic_cast<nofs_frame_nodetable*>(again.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->positions, std::vector<int64_t>(509, 5));
    EXPECT_EQ(back->next_table, 33);
}

// Four frames: `end` -1 reads to the last frame and an `end` past 4 is cut to 4. Start 4, first
// equal to end, a negative first or first past end all give nothing. Plain and missing entries
// read as empty.
TEST(FrameReads, RangesAndFailures) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_frame_table("t", test_layout(), "raw bytes"));
    ASSERT_TRUE(a->update_frames("t", test_frames(4)));
    ASSERT_TRUE(a->write_entry("plain", "p"));
    ASSERT_TRUE(a->write_frame_table("none", test_layout(), ""));

    struct Case {
        int32_t first, end;
        std::vector<float> scalars;
    };
    const Case cases[] = {
        {0, -1, {0, 1, 2, 3}}, {2, 5, {2, 3}}, {4, 9, {}}, {1, 1, {}}, {-1, 2, {}}, {3, 2, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> got;
        for (const auto& f : a->read_frames("t", c.first, c.end)) got.push_back(scalar_of(f));
        EXPECT_EQ(got, c.scalars) << c.first << " " << c.end;
    }
    EXPECT_TRUE(a->read_frames("plain", 0, -1).empty());
    EXPECT_TRUE(a->read_frames("missing", 0, -1).empty());

    // All three outputs may be null, which only asks whether the name is a frame table.
    EXPECT_TRUE(a->describe_frames("t", nullptr, nullptr, nullptr));
    EXPECT_FALSE(a->describe_frames("plain", nullptr, nullptr, nullptr));
    layout l;
    int32_t count = -5;
    std::string raw;
    ASSERT_TRUE(a->describe_frames("t", &l, &count, &raw));
    EXPECT_EQ(l.size(), 2u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(raw, "raw bytes");
    // `read` of a frame table gives its raw data.
    EXPECT_EQ(a->read("t"), "raw bytes");
    EXPECT_EQ(a->read("none"), "");
    EXPECT_EQ(a->frame_count("t"), 4);
    EXPECT_EQ(a->frame_count("none"), 0);
    // -1 marks a name that is not a frame table or not present. A frame table with no frames
    // reports 0.
    EXPECT_EQ(a->frame_count("plain"), -1);
    EXPECT_EQ(a->frame_count("missing"), -1);
    EXPECT_EQ(check_container(*a), "");

    // The second frame block overwritten by a block of another type.
    auto* s = a->get_stream();
    s->seek(static_cast<uint64_t>(a->find("t")));
    auto block = nofs::load_block(*s);
    auto* head = dynamic_cast<nofs_frame_tablehead*>(block.get());
    ASSERT_NE(head, nullptr);
    // The frame block's type sits 4 bytes into the block. Writing 0 there breaks frame 1 only.
    s->seek(static_cast<uint64_t>(head->frame_positions[1]) + 4);
    s->write_u16(0);
    // A full read fails entirely, but frames 2..3 still load because frame 1 is outside that
    // range.
    EXPECT_TRUE(a->read_frames("t", 0, -1).empty());
    EXPECT_EQ(a->read_frames("t", 2, 4).size(), 2u);
}

// Node tables of a frame table, in chain order, with the positions each lists.
std::vector<std::vector<int64_t>> node_tables(nofs::archive& a, const std::string& name) {
    auto* s = a.get_stream();
    s->seek(static_cast<uint64_t>(a.find(name)));
    auto block = nofs::load_block(*s);
    auto* head = dynamic_cast<nofs_frame_tablehead*>(block.get());
    std::vector<std::vector<int64_t>> out;
    if (!head) return out;
    // Each node table returns the next one in the chain, and the walk ends on null.
    for (auto t = head->first_node_table(); t; t = t->next_node_table()) {
        std::vector<int64_t> filled;
        // Zero slots are unused, so each entry counts only the frames a table lists.
        for (int64_t p : t->positions)
            if (p != 0) filled.push_back(p);
        out.push_back(filled);
    }
    return out;
}

TEST(FrameWriters, NodeTablesFollowTheFrames) {
    struct Case {
        int frames;
        std::vector<size_t> tables;
    };
    // Tables fill to 509 before a new one starts: 510 frames give 509+1 and 1100 give 509+509+82.
    // Zero frames create no table.
    for (const Case& c :
         {Case{509, {509}}, Case{510, {509, 1}}, Case{0, {}}, Case{1100, {509, 509, 82}}}) {
        auto a = new_archive();
        ASSERT_TRUE(a->write_frame_table("t", test_layout(), ""));
        ASSERT_TRUE(a->update_frames("t", test_frames(c.frames)));
        std::vector<size_t> sizes;
        for (const auto& t : node_tables(*a, "t")) sizes.push_back(t.size());
        EXPECT_EQ(sizes, c.tables) << c.frames;
        EXPECT_EQ(a->frame_count("t"), c.frames);
        EXPECT_EQ(check_container(*a), "") << c.frames;
    }
}

TEST(FrameWriters, AppendsInOrderAcrossCalls) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_frame_table("t", test_layout(), "r"));
    int written = 0;
    // Batches of 0 come between others. Each batch starts at `written`, so frame i keeps scalar i
    // across calls.
    for (int n : {3, 0, 700, 1, 0, 400}) {
        const auto before = node_tables(*a, "t");
        ASSERT_TRUE(a->update_frames("t", test_frames(n, written)));
        written += n;
        if (n == 0) {
            // An empty update must leave the node tables exactly as they were.
            EXPECT_EQ(node_tables(*a, "t"), before);
        }
        ASSERT_EQ(check_container(*a), "") << written;
    }
    const auto frames = a->read_frames("t", 0, -1);
    ASSERT_EQ(frames.size(), static_cast<size_t>(written));
    // The tolerance is scaled by the vector's spread of 10, so 1/255 covers half of one 8-bit step
    // over 0..10.
    for (int i = 0; i < written; ++i) {
        // The vector is stored in 8-bit steps: half a step of its spread.
        EXPECT_TRUE(frames[i].approx_equal(test_frame(i), 1.0f / 255)) << i;
    }
}

TEST(FrameWriters, RefusalsWriteNothing) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_entry("plain", "p"));
    ASSERT_TRUE(a->write_frame_table("t", test_layout(), ""));
    ASSERT_TRUE(a->update_frames("t", test_frames(5)));
    // A snapshot of the whole stream: a refused update on a missing or plain entry must not change
    // a byte.
    const bytes before = nofs_test::stream_bytes(*a->get_stream());
    EXPECT_FALSE(a->update_frames("missing", test_frames(2)));
    EXPECT_FALSE(a->update_frames("plain", test_frames(2)));
    EXPECT_EQ(nofs_test::stream_bytes(*a->get_stream()), before);

    // A frame that does not fit the layout: the frames before it are given back.
    std::vector<field_list> frames = test_frames(3);
    frames.push_back(field_list(2)); // first entry is always present
    EXPECT_FALSE(a->update_frames("t", std::move(frames)));
    EXPECT_EQ(a->frame_count("t"), 5);
    EXPECT_EQ(check_container(*a), "");

    // Layouts the codec would misread are never stored.
    EXPECT_FALSE(a->write_frame_table("bad", {spec(0x30, 0x20)}, ""));
    EXPECT_FALSE(a->contains("bad"));
}

TEST(FrameWriters, ReplacingATableFreesIt) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_frame_table("t", test_layout(), ""));
    ASSERT_TRUE(a->update_frames("t", test_frames(600)));
    // An entry written after the table sits past its blocks, so the released space is inside the
    // file rather than at its end.
    ASSERT_TRUE(a->write_entry("after", "keeps the freed space from the end"));
    ASSERT_TRUE(a->write_frame_table("t", test_layout(), "new"));
    EXPECT_EQ(a->frame_count("t"), 0);
    EXPECT_EQ(a->read("t"), "new");
    // The checker finds no frame part outside a table: the old ones are free.
    EXPECT_EQ(check_container(*a), "");
    // Writing 600 frames again leaves the end of the used area where it was, so they went into the
    // released blocks.
    const uint64_t end = a->tables()->end_of_used_area;
    ASSERT_TRUE(a->update_frames("t", test_frames(600)));
    EXPECT_EQ(a->tables()->end_of_used_area, end); // the freed space is reused
    // A plain entry under the same name ends the frame table: `frame_count` reports -1.
    ASSERT_TRUE(a->write_entry("t", "plain again"));
    EXPECT_EQ(a->frame_count("t"), -1);
    EXPECT_EQ(check_container(*a), "");
}

TEST(FrameWriters, FailedUpdateGivesItsFramesBack) {
    // One write fails, at every point of the call in turn; the stream works
    // again afterwards, so the frames written before can be handed back.
    for (const bool transient : {true, false}) {
        // Each pass grows the failing stream's budget by 61 and starts a new archive with 20
        // frames, until the 600-frame update succeeds. The budget is reset before checking, so
        // reads and checks see a working stream.
        for (uint64_t budget = 0;; budget += 61) {
            auto s = std::make_unique<nofs_test::failing_stream>(1 << 16);
            auto* raw = s.get();
            raw->transient = transient;
            nofs::archive a(std::move(s), true);
            ASSERT_TRUE(a.write_frame_table("t", test_layout(), ""));
            ASSERT_TRUE(a.update_frames("t", test_frames(20)));
            raw->budget = budget;
            const bool ok = a.update_frames("t", test_frames(600, 20));
            raw->budget = UINT64_MAX;
            const int32_t n = a.frame_count("t");
            // Never a table whose frames do not read back.
            EXPECT_EQ(a.read_frames("t", 0, -1).size(), static_cast<size_t>(n)) << budget;
            if (ok) {
                EXPECT_EQ(n, 620);
                EXPECT_EQ(check_container(a), "");
                break;
            }
            if (transient) {
                // With a transient failure the update is all or nothing: 20 or 620 frames. A
                // permanent failure is only held to the read-back rule.
                EXPECT_TRUE(n == 20 || n == 620) << budget << " " << n;
                if (n == 20) {
                    EXPECT_EQ(check_container(a), "") << budget;
                }
            }
        }
    }
}

// 600 frames give two node tables (509 and 91). The entry "tail" is written after them.
TEST(FrameRelease, StopsWhereTheChainBreaks) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_frame_table("t", test_layout(), ""));
    ASSERT_TRUE(a->update_frames("t", test_frames(600)));
    ASSERT_TRUE(a->write_entry("tail", "x"));
    const auto tables = node_tables(*a, "t");
    ASSERT_EQ(tables.size(), 2u);
    auto* s = a->get_stream();
    s->seek(static_cast<uint64_t>(a->find("t")));
    auto block = nofs::load_block(*s);
    const int64_t first = dynamic_cast<nofs_frame_tablehead&>(*block).first_table;
    s->seek(static_cast<uint64_t>(first));
    auto t1 = nofs::load_block(*s);
    const int64_t second = dynamic_cast<nofs_frame_nodetable&>(*t1).next_table;

    // The second node table stops loading after the head was loaded (a head
    // whose chain is broken at load time does not load at all).
    s->seek(static_cast<uint64_t>(second) + 4);
    // Type 3 at the second table's position makes the head fail to load from then on, but `block`
    // was loaded before the damage.
    s->write_u16(3);
    EXPECT_EQ(a->find("t"), 0);
    // Releasing through the earlier loaded head walks the chain until the damaged table, frees
    // what it passed and removes the name.
    ASSERT_GT(block->release(a->tables()->head).position, 0);
    EXPECT_FALSE(a->contains("t"));
    // Walking the tiles: the type of the block that covers p, and whether it starts there.
    const bytes file = nofs_test::stream_bytes(*s);
    // Walks the blocks from offset 16 by their u32 sizes. A size below 10 ends the walk. It
    // returns the u16 type at offset 4 of the block that covers `p`, and whether that block starts
    // at `p`.
    auto covering = [&](int64_t p) {
        uint64_t at = 16;
        while (at < file.size()) {
            const uint32_t size = nofs_test::get_u32(file, at);
            if (size < 10) break;
            if (static_cast<uint64_t>(p) < at + size)
                return std::make_pair(static_cast<int>(file[at + 4] | (file[at + 5] << 8)),
                                      at == static_cast<uint64_t>(p));
            at += size;
        }
        return std::make_pair(-1, false);
    };
    // The first table and its 509 frames are freed (type 0, possibly inside a larger free block).
    // The second table's frames stay type 16 blocks at their own positions, and the damaged table
    // keeps type 3.
    EXPECT_EQ(covering(first).first, 0);
    for (int64_t p : tables[0]) EXPECT_EQ(covering(p).first, 0) << p;
    for (int64_t p : tables[1]) EXPECT_EQ(covering(p), std::make_pair(16, true)) << p;
    EXPECT_EQ(covering(second), std::make_pair(3, true));
}

TEST(FrameRelease, UnreachableFrameKeepsTheHead) {
    auto a = new_archive();
    ASSERT_TRUE(a->write_frame_table("t", test_layout(), ""));
    ASSERT_TRUE(a->update_frames("t", test_frames(10)));
    auto* s = a->get_stream();
    s->seek(static_cast<uint64_t>(a->find("t")));
    auto block = nofs::load_block(*s);
    const int64_t first = dynamic_cast<nofs_frame_tablehead&>(*block).first_table;
    const auto frames = node_tables(*a, "t").at(0);
    // Slot 4 points far past the end of the stream.
    s->seek(static_cast<uint64_t>(first) + 6 + 8 * 4);
    s->write_u64(1ull << 40);
    // Removal fails on the unreachable slot and the name stays.
    EXPECT_FALSE(a->remove_entry("t"));
    EXPECT_TRUE(a->contains("t"));
    uint16_t type = 99;
    s->seek(static_cast<uint64_t>(frames[0]) + 4);
    s->read_u16(type);
    // Frames 0..3 were released in slot order before the walk stopped. Frame 5, after the bad
    // slot, still has type 16.
    EXPECT_EQ(type, 0); // released before the walk stopped
    s->seek(static_cast<uint64_t>(frames[5]) + 4);
    s->read_u16(type);
    EXPECT_EQ(type, 16);
}

// Copies every entry, including two frame tables with different layouts, into a new file. The file
// is reopened and each entry is compared with the source.
TEST(CopyEntry, ContainerCopiedEntryByEntry) {
    auto source = new_archive();
    ASSERT_TRUE(source->write_entry(".name", "Voice"));
    ASSERT_TRUE(source->write_entry("empty", ""));
    ASSERT_TRUE(source->write_entry("blob", std::string(5000, 'b')));
    ASSERT_TRUE(source->write_frame_table("ac", test_layout(), "hop"));
    ASSERT_TRUE(source->update_frames("ac", test_frames(600)));
    ASSERT_TRUE(source->write_frame_table("vs", {spec(0x33, 0x22, 16)}, ""));
    std::vector<field_list> vs;
    for (int i = 0; i < 600; ++i) {
        field_list f(1);
        auto v = std::make_unique<float_field>(16);
        // Values 0..49, e.g. i=1, j=2 gives (7+6)%50 = 13.
        for (int j = 0; j < 16; ++j) v->data[j] = static_cast<float>((i * 7 + j * 3) % 50);
        f.places[0] = std::move(v);
        vs.push_back(std::move(f));
    }
    ASSERT_TRUE(source->update_frames("vs", std::move(vs)));

    nofs_test::scratch_dir dir;
    const auto path = (dir.path() / "voice.nofs").string();
    {
        nofs::archive target(std::make_unique<nofs::filestream>(path, true), true);
        for (const auto& name : source->list_entries())
            ASSERT_TRUE(nofs::copy_entry(*source, target, name)) << name;
        // Copying a name the source lacks fails.
        EXPECT_FALSE(nofs::copy_entry(*source, target, "missing"));
        ASSERT_TRUE(target.commit());
        EXPECT_EQ(check_container(target), "");
    }
    nofs::archive back(std::make_unique<nofs::filestream>(path, false), false);
    ASSERT_NE(back.tables(), nullptr);
    for (const auto& name : source->list_entries()) {
        EXPECT_EQ(back.read(name), source->read(name)) << name;
        const auto want = source->read_frames(name, 0, -1);
        const auto got = back.read_frames(name, 0, -1);
        ASSERT_EQ(got.size(), want.size()) << name;
        // A tolerance of 0: copied frames must match the source's frames exactly.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i].approx_equal(want[i], 0.0f)) << name << " " << i;
    }
    EXPECT_EQ(back.frame_count("ac"), 600);
    EXPECT_EQ(back.frame_count("vs"), 600);
}

} // namespace

namespace {

TEST(FrameReads, ParallelReadersOfOneArchive) {
    auto a = new_archive();
    // Four tables of 40 frames each. Table t starts at scalar 100*t and has its own name as raw
    // data.
    for (int t = 0; t < 4; ++t) {
        const std::string name = "t" + std::to_string(t);
        ASSERT_TRUE(a->write_frame_table(name, test_layout(), name));
        ASSERT_TRUE(a->update_frames(name, test_frames(40, 100 * t)));
    }
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    // Two threads per table. Each thread counts mismatches in its own slot of `wrong`, so no
    // counter is shared.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const int t = i % 4;
            const std::string name = "t" + std::to_string(t);
            for (int round = 0; round < 50; ++round) {
                // A read starts at round%40 and runs to the end. For example, thread 5 reads table
                // 1 in round 45 from frame 5: 35 frames, the first with scalar 105.
                const auto frames = a->read_frames(name, round % 40, -1);
                if (frames.size() != static_cast<size_t>(40 - round % 40) ||
                    scalar_of(frames[0]) != static_cast<float>(100 * t + round % 40) ||
                    a->frame_count(name) != 40 || a->read(name) != name)
                    ++wrong[i];
            }
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wrong[i], 0) << i;
}

} // namespace
