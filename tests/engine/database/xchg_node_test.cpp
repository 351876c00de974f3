/*
 * Tests the xchg_node tree format: the byte layout written for each node kind, reading it back,
 * repeated member names, corrupt input and names the writer refuses. Expected files are built by
 * hand with the helper functions as a name record, a kind byte, then sizes as 32-bit values and
 * float bit patterns. The renamed-write check shows that a name record is one length byte followed
 * by the characters. Corrupt input must raise unsupported_object_error rather than allocate large
 * buffers or read past the end.
 */
#include "xchg_test_io.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace xchg_test;
using tovek::xchg_node;

namespace {

// A kind-3, 1 x 1 node holding a single float.
std::unique_ptr<xchg_node> scalar(float v) {
    auto s = std::make_unique<xchg_node>(3, 1, 1);
    s->scalar = v;
    return s;
}

} // namespace

TEST(XchgNode, FileLayoutOfEachKind) {
    // A root struct with a scalar, an empty member, a 3 x 1 cell with an empty
    // middle, a kind-4 and a kind-5 matrix and an empty byte string.
    xchg_node root(1, 0, 1);
    root.set_member("s", scalar(1.5f));
    root.set_member("e", nullptr);
    auto cell = std::make_unique<xchg_node>(2, 3, 1);
    cell->set_element(scalar(2.0f), 0, 0);
    cell->set_element(scalar(3.0f), 2, 0);
    cell->set_element(scalar(9.0f), 3, 0); // outside: not adopted
    root.set_member("c", std::move(cell));
    auto m4 = std::make_unique<xchg_node>(4, 1, 2);
    m4->values = {1.0f, 2.0f};
    root.set_member("m4", std::move(m4));
    auto m5 = std::make_unique<xchg_node>(5, 1, 1);
    m5->values = {4.0f};
    root.set_member("m5", std::move(m5));
    root.set_member("b", std::make_unique<xchg_node>(6, 0, 1));

    bytes expected;
    name(expected, "root");
    // Kind 1, followed by the member count 6.
    expected.push_back(1);
    u32(expected, 6);
    // Appends the float's bit pattern as a 32-bit value.
    auto f32 = [&](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(expected, u);
    };
    name(expected, "s");
    expected.push_back(3);
    f32(1.5f);
    name(expected, "e");
    // A null member is written as a lone kind byte 0, with no payload.
    expected.push_back(0);
    name(expected, "c");
    expected.push_back(2);
    // The cell writes its rows and columns, then each element as a kind byte and payload; the
    // empty middle element is a single 0.
    u32(expected, 3);
    u32(expected, 1);
    expected.push_back(3);
    f32(2.0f);
    expected.push_back(0);
    expected.push_back(3);
    f32(3.0f);
    // Matrix kinds 4 and 5 write rows, columns, then rows * cols floats.
    name(expected, "m4");
    expected.push_back(4);
    u32(expected, 1);
    u32(expected, 2);
    f32(1.0f);
    f32(2.0f);
    name(expected, "m5");
    expected.push_back(5);
    u32(expected, 1);
    u32(expected, 1);
    f32(4.0f);
    name(expected, "b");
    expected.push_back(6);
    // The empty byte string writes only its length, 0.
    u32(expected, 0);
    ASSERT_EQ(write_bytes(root, "root"), expected);

    auto back = read_bytes(expected);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->has_member("e"));
    EXPECT_EQ(back->member("e"), nullptr);
    EXPECT_EQ(back->member("s")->scalar, 1.5f);
    EXPECT_EQ(back->member("s")->rows, 1);
    EXPECT_EQ(back->member("c")->element(1, 0), nullptr);
    EXPECT_EQ(back->member("c")->element(2, 0)->scalar, 3.0f);
    EXPECT_EQ(back->member("c")->element(3, 0), nullptr);
    EXPECT_EQ(back->member("m4")->type, 4u);
    EXPECT_EQ(back->member("m5")->type, 5u);
    EXPECT_EQ(back->member("b")->rows, 0);
    EXPECT_EQ(back->member("s")->member("x"), nullptr); // no names on a scalar
    EXPECT_EQ(back->element(0, 0)->scalar, 1.5f);       // a struct's members by position
    // Written back under another name, only the name record changes.
    bytes renamed = write_bytes(*back, "other");
    // "root" takes 5 bytes and "other" takes 6, so everything after the name record must be
    // identical.
    EXPECT_EQ(bytes(renamed.begin() + 6, renamed.end()),
              bytes(expected.begin() + 5, expected.end()));
    // A deep copy writes the same bytes.
    EXPECT_EQ(write_bytes(xchg_node(*back), "root"), expected);
}

// A struct that declares two members both named "x" reads back with rows still 2 but one child,
// which holds the later value 2.0.
TEST(XchgNode, RepeatedNamesAndNullTrees) {
    bytes b;
    name(b, "r");
    b.push_back(1);
    u32(b, 2);
    for (float v : {1.0f, 2.0f}) {
        name(b, "x");
        b.push_back(3);
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(b, u);
    }
    auto t = read_bytes(b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->children.size(), 1u);
    EXPECT_EQ(t->member("x")->scalar, 2.0f);
    bytes w = write_bytes(*t);
    // Writing it back stores a count of 1 and drops one member record: 2 name bytes, 1 kind byte
    // and 4 float bytes, 7 in all.
    EXPECT_EQ(w[3], 1); // the smaller count
    EXPECT_EQ(w.size(), b.size() - 7);

    // A root of kind 0 reads as null, and so does reading from a null file.
    EXPECT_EQ(read_bytes({1, 'r', 0}), nullptr);
    EXPECT_EQ(xchg_node::read(nullptr), nullptr);
}

TEST(XchgNode, CorruptFilesRaiseAndAllocateNothingLarge) {
    // Returns true only for unsupported_object_error; any other exception propagates and fails the
    // test.
    auto raises = [](const bytes& b) {
        try {
            read_bytes(b);
        } catch (const xchg_node::unsupported_object_error&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(raises({1, 'r', 7}));
    EXPECT_TRUE(raises({1, 'r', 255}));
    EXPECT_TRUE(raises({1, 'r'}));     // no kind byte
    EXPECT_TRUE(raises({0, 3, 0, 0})); // an empty root name

    struct Case {
        const char* what;
        bytes b;
    };
    std::vector<Case> cases;
    {
        // A member count of four billion with only 20 bytes present must raise before the members
        // are allocated.
        bytes b{1, 'r', 1};
        u32(b, 4000000000u);
        b.resize(20, 0);
        cases.push_back({"huge member count", b});
    }
    {
        bytes b{1, 'r', 5};
        // 0x10000 * 0x10001 does not fit in 32 bits.
        u32(b, 0x10000);
        u32(b, 0x10001); // rows x cols beyond 32 bits
        cases.push_back({"matrix overflow", b});
    }
    {
        bytes b{1, 'r', 2};
        u32(b, 0x80000000u);
        u32(b, 1);
        cases.push_back({"rows beyond int32", b});
    }
    {
        // The string claims 1000 bytes but none follow.
        bytes b{1, 'r', 6};
        u32(b, 1000);
        cases.push_back({"long byte string", b});
    }
    {
        bytes b{1, 'r'};
        // Each pass adds a kind-1 struct with one member named "n"; a final kind 0 ends the chain.
        for (int i = 0; i < 65; ++i) {
            b.push_back(1);
            u32(b, 1);
            name(b, "n");
        }
        b.push_back(0);
        cases.push_back({"65 nested structs", b});
    }
    for (const Case& c : cases) EXPECT_TRUE(raises(c.b)) << c.what;
    {
        // Two fewer levels than the raising case read without an error.
        bytes b{1, 'r'};
        for (int i = 0; i < 63; ++i) {
            b.push_back(1);
            u32(b, 1);
            name(b, "n");
        }
        b.push_back(0);
        EXPECT_FALSE(raises(b)); // 64 levels read
    }

    // A file cut at every byte.
    xchg_node root(1, 0, 1);
    root.set_member("a", scalar(1.0f));
    auto m = std::make_unique<xchg_node>(5, 3, 1);
    m->values = {1, 2, 3};
    root.set_member("m", std::move(m));
    auto cell = std::make_unique<xchg_node>(2, 1, 2);
    cell->set_element(std::make_unique<xchg_node>(6, 2, 1), 0, 1);
    root.set_member("c", std::move(cell));
    const bytes whole = write_bytes(root);
    ASSERT_FALSE(whole.empty());
    EXPECT_NE(read_bytes(whole), nullptr);
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_TRUE(raises(bytes(whole.begin(), whole.begin() + n))) << n;
}

TEST(XchgNode, WriterRefusesNamesThatDoNotReadBack) {
    xchg_node root(1, 0, 1);
    // An empty member name makes write return false before any byte reaches the file.
    root.set_member("", scalar(1.0f));
    file_ptr f(std::tmpfile());
    EXPECT_FALSE(root.write(f.get(), "r"));
    EXPECT_EQ(std::ftell(f.get()), 0); // nothing written
    xchg_node ok(1, 0, 1);
    // Names must fit the one-byte length: 256 characters are refused for members and roots, 255
    // are accepted, and an empty root name is refused.
    ok.set_member(std::string(256, 'x'), scalar(1.0f));
    EXPECT_TRUE(write_bytes(ok).empty());
    EXPECT_TRUE(write_bytes(xchg_node(3, 1, 1), "").empty());
    EXPECT_TRUE(write_bytes(xchg_node(3, 1, 1), std::string(256, 'n')).empty());
    EXPECT_FALSE(write_bytes(xchg_node(3, 1, 1), std::string(255, 'n')).empty());
    // Writing an unknown kind throws rather than returning false.
    xchg_node bad(9, 1, 1);
    EXPECT_THROW(write_bytes(bad), xchg_node::unsupported_object_error);
}
