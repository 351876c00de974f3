/*
 * Tests the binary network loader by feeding it byte images built with the fixture writer and
 * checking the returned status, the node type built for each record tag, and how child records are
 * wired into layer fields. Table rows pair a byte image with its expected status, and each table
 * also checks that a root comes back exactly when the status is load_ok. A loader keeps its first
 * failing status, so each load here uses a fresh loader. hook_loader overrides create_component to
 * watch or replace node creation. The last test runs a loaded chain against one built in code and
 * compares the outputs bit for bit.
 */
#include "dnni/activations.h"
#include "dnni/comp_matrix.h"
#include "dnni/comp_vector.h"
#include "dnni/layer_conv1d.h"
#include "dnni/layer_linear.h"
#include "dnni/loader.h"
#include "dnni/maxmin_normalizer.h"
#include "dnni/sequential.h"
#include "dnni_test_support.h"
#include "fixtures/dnni_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace dnni_test;
using w = tovek::fixtures::dnni_writer;
using bytes = w::bytes;

struct load_result {
    std::unique_ptr<dnni::component> root;
    int32_t status;
};

// Builds a fresh loader for each call because a loader never clears its status after a failure;
// returns the root together with the status the loader is left with.
load_result load(const bytes& data) {
    dnni::loader l(&be());
    auto root = l.load(data.data(), static_cast<int32_t>(data.size()));
    return {std::move(root), l.status};
}

// Resizes a copy; the tables use it to end a file at a chosen byte. For example, cut(relu, 8)
// keeps only the 8-byte file header.
bytes cut(bytes b, size_t size) {
    b.resize(size);
    return b;
}

bytes concat(bytes a, const bytes& b) {
    w::append(a, b);
    return a;
}

// A one-record relu file whose header carries the given version; of the versions tried, only 0 and
// 1 load.
bytes with_version(uint32_t version) {
    return w::file(w::activation("moda0"), version);
}

// depth records tagged xyz, each the only child of the next, so a depth of 1 is a single record;
// 64 levels load and 65 fail with load_bad_format.
bytes nested(int depth) {
    bytes r = w::record(w::module, "xyz", {});
    for (int i = 1; i < depth; ++i) r = w::record(w::module, "xyz", {r});
    return w::file(r);
}

// A 2 x 3 matrix in row order: row 0 is 1 2 3 and row 1 is 4 5 6.
const std::vector<float> m23 = {1, 2, 3, 4, 5, 6};

// Wraps a payload and children in a modl1 module record; the convolution rows put their settings
// in the payload.
bytes conv_with(const bytes& payload, const std::vector<bytes>& children) {
    return w::file(w::record(w::module, "modl1", children, payload));
}

TEST(DnniLoader, ResultCodes) {
    struct row {
        const char* name;
        bytes data;
        int32_t status;
    };
    const bytes relu = w::file(w::activation("moda0"));
    // Cuts count from the 8-byte file header and the 20-byte record header: 11 is three bytes into
    // the record header, 18 and 27 are 10 and 19 bytes into it, and 8 + 20 + 10 is ten bytes into
    // a payload. Three header bytes give load_truncated, while 10 or 19 give load_bad_format. A
    // payload may carry bytes beyond what its node needs, and bytes after the root record do not
    // change the root's status.
    const std::vector<row> rows = {
        {"exactly the header", cut(relu, 8), dnni::load_truncated},
        {"seven bytes", cut(relu, 7), dnni::load_truncated},
        {"empty", {}, dnni::load_truncated},
        {"bad magic", concat({0xFF, 0x00, 0xCA, 0x7E, 1, 0, 0, 0}, w::activation("moda0")),
         dnni::load_bad_format},
        {"version 0", with_version(0), dnni::load_ok},
        {"version 1", with_version(1), dnni::load_ok},
        {"version 2", with_version(2), dnni::load_bad_version},
        {"version FF FF FF FF", with_version(0xFFFFFFFFu), dnni::load_bad_version},
        {"three bytes of a record", cut(relu, 11), dnni::load_truncated},
        {"header ends after 10 bytes", cut(relu, 18), dnni::load_bad_format},
        {"header of 19 bytes", cut(relu, 27), dnni::load_bad_format},
        {"neither marker", concat(cut(relu, 8), {0xFF, 0x42, 0xCA, 0x7F, 0, 0, 0, 0, 0, 0,
                                                 0,    0,    0,    0,    0, 0, 0, 0, 0, 0}),
         dnni::load_bad_format},
        {"payload cut short", cut(w::file(w::prim1({1, 2, 3})), 8 + 20 + 10), dnni::load_truncated},
        {"prim1 n = 3 in 12 bytes",
         w::file(w::record(w::component, "prim1", {}, cut(w::prim1_payload({1, 2, 3}), 12))),
         dnni::load_bad_component},
        {"prim1 n = 3 in 20 bytes",
         w::file(w::record(w::component, "prim1", {},
                           concat(w::prim1_payload({1, 2, 3}), {9, 9, 9, 9}))),
         dnni::load_ok},
        {"prim1 of 3 bytes", w::file(w::record(w::component, "prim1", {}, {0, 0, 0})),
         dnni::load_bad_component},
        {"prim0 of 7 bytes", w::file(w::record(w::component, "prim0", {}, {0, 0, 0, 0, 0, 0, 0})),
         dnni::load_bad_component},
        {"prim0 one value short",
         w::file(w::record(w::component, "prim0", {}, cut(w::prim0_payload(2, 3, m23), 8 + 20))),
         dnni::load_bad_component},
        {"cmpu0 with two children",
         w::file(w::record(w::component, "cmpu0", {w::prim1({0}), w::prim1({1})})),
         dnni::load_bad_component},
        {"modl1 with a 16-byte payload",
         conv_with(cut(w::modl1_payload(1, 1, 0, 1, 1), 16), {w::prim0(1, 1, {1})}),
         dnni::load_bad_component},
        {"modl2", w::file(w::record(w::module, "modl2", {})), dnni::load_bad_component},
        {"modl2 with children", w::file(w::record(w::module, "modl2", {w::prim1({1})})),
         dnni::load_bad_component},
        {"bytes after a good root", concat(relu, {0xDE, 0xAD, 0xBE, 0xEF, 0xFF}), dnni::load_ok},
        {"bytes after a bad root", concat(w::file(w::record(w::module, "modl2", {})), relu),
         dnni::load_bad_component},
        {"child_count -1", concat(w::file(w::header(w::module, "modm0", -1, 0)), {0xEE}),
         dnni::load_ok},
        {"a bad child fails its parent",
         w::file(w::sequential({w::activation("moda0"), w::record(w::module, "modl2", {})})),
         dnni::load_bad_component},
        {"a missing child",
         cut(w::file(w::sequential({w::activation("moda0"), w::activation("moda1")})), 8 + 20 + 20),
         dnni::load_truncated},
    };
    // In "a missing child", 8 + 20 + 20 keeps the chain's record header and its first child's
    // 20-byte record, so the second child is absent and the load reports load_truncated. A failing
    // child fails its parent with the same code.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        load_result got = load(r.data);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.root != nullptr, r.status == dnni::load_ok);
    }
}

TEST(DnniLoader, NegativeLengthIsTruncatedAndStatusIsNeverCleared) {
    const bytes relu = w::file(w::activation("moda0"));
    dnni::loader l(&be());
    // A length of -1 is refused as too short, with the same code as an empty file.
    EXPECT_EQ(l.load(relu.data(), -1), nullptr);
    EXPECT_EQ(l.status, dnni::load_truncated);
    // A loader serves one load: a later load keeps the first code, and the
    // non-zero status refuses every record.
    EXPECT_EQ(l.load(relu.data(), static_cast<int32_t>(relu.size())), nullptr);
    EXPECT_EQ(l.status, dnni::load_truncated);
}

TEST(DnniLoader, HostileSizesAndCounts) {
    struct row {
        const char* name;
        bytes data;
        int32_t status;
    };
    // The writer gives only the two dimensions; resize pads the payload with zeros to 40 bytes,
    // far short of the 65536 * 65536 values it declares.
    bytes huge_matrix = w::prim0_payload(65536, 65536, {});
    huge_matrix.resize(40, 0);
    // A module header with an empty tag whose bytes 4 to 11 are then overwritten with the letters
    // a to h, leaving no terminating NUL; the row expects it to load.
    bytes eight = w::header(w::module, "", 0, 0);
    for (int i = 0; i < 8; ++i) eight[4 + static_cast<size_t>(i)] = static_cast<uint8_t>('a' + i);
    // A payload size that runs past the end gives load_truncated, both for 0x7FFFFFF0 and for -1,
    // while element counts that cannot fit give load_bad_component. 32768 * 32768 values of 4
    // bytes each come to 2^32 bytes, which wraps to 0 in 32 bits, yet the row still expects
    // load_bad_component. INT32_MAX children with only two present reads as load_truncated.
    const std::vector<row> rows = {
        {"payload_size 0x7FFFFFF0",
         concat(w::file(w::header(w::component, "prim1", 0, 0x7FFFFFF0)), {0, 0, 0, 0}),
         dnni::load_truncated},
        {"payload_size -1", concat(w::file(w::header(w::component, "prim1", 0, -1)), {0, 0, 0, 0}),
         dnni::load_truncated},
        {"prim0 65536 x 65536 in 40 bytes",
         w::file(w::record(w::component, "prim0", {}, huge_matrix)), dnni::load_bad_component},
        {"prim0 of negative rows",
         w::file(w::record(w::component, "prim0", {}, w::prim0_payload(-1, 2, {}))),
         dnni::load_bad_component},
        {"prim0 of negative cols",
         w::file(w::record(w::component, "prim0", {}, w::prim0_payload(2, -3, {}))),
         dnni::load_bad_component},
        {"prim0 whose byte count wraps 32 bits",
         w::file(w::record(w::component, "prim0", {}, w::prim0_payload(32768, 32768, {1, 2}))),
         dnni::load_bad_component},
        {"prim1 n = 0 with bytes to spare",
         w::file(w::record(w::component, "prim1", {}, concat(w::prim1_payload({}), {0, 0, 0, 0}))),
         dnni::load_ok},
        {"prim1 whose byte count wraps 32 bits",
         w::file(w::record(w::component, "prim1", {}, {0xFF, 0xFF, 0xFF, 0x3F, 1, 2, 3, 4})),
         dnni::load_bad_component},
        {"child_count INT32_MAX with two children",
         w::file(concat(w::header(w::module, "modm0", INT32_MAX, 0),
                        concat(w::activation("moda0"), w::activation("moda1")))),
         dnni::load_truncated},
        {"nesting 64 deep", nested(64), dnni::load_ok},
        {"nesting 65 deep", nested(65), dnni::load_bad_format},
        {"tag of eight bytes without NUL", w::file(eight), dnni::load_ok},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        load_result got = load(r.data);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.root != nullptr, r.status == dnni::load_ok);
    }
    // Sets the first four payload bytes of an empty vector to 0xFF; the record must fail as
    // load_bad_component.
    bytes neg = w::prim1_payload({});
    neg[0] = 0xFF, neg[1] = 0xFF, neg[2] = 0xFF, neg[3] = 0xFF;
    EXPECT_EQ(load(w::file(w::record(w::component, "prim1", {}, neg))).status,
              dnni::load_bad_component);
}

TEST(DnniLoader, RefusesNodesThatCannotCompute) {
    struct row {
        const char* name;
        bytes data;
    };
    const bytes p11 = w::prim0(1, 1, {1});
    const bytes p12 = w::prim0(1, 2, {1, 2});
    // modl1_payload takes kernel_size, rate, padding, dilation and a fifth setting in that order,
    // as Wiring reads them back, so (3, 1, 0, 1, 1) means kernel 3 with two matrices, one short.
    // The bias rows give two elements for a 1 x 1 weight and three for a 2 x 3 one. A normaliser
    // needs three vector children with minimum and maximum of one length and a range of two, and a
    // chain accepts only modules.
    const std::vector<row> rows = {
        {"conv without a matrix", conv_with(w::modl1_payload(1, 1, 0, 1, 1), {w::prim1({1})})},
        {"conv kernel_size 0", conv_with(w::modl1_payload(0, 1, 0, 1, 1), {p11})},
        {"conv rate 0", conv_with(w::modl1_payload(1, 0, 0, 1, 1), {p11})},
        {"conv dilation -1", conv_with(w::modl1_payload(1, 1, 0, -1, 1), {p11})},
        {"conv two matrices, kernel 3", conv_with(w::modl1_payload(3, 1, 0, 1, 1), {p11, p11})},
        {"conv matrices of two shapes", conv_with(w::modl1_payload(2, 1, 0, 1, 1), {p11, p12})},
        {"conv bias of the wrong size",
         conv_with(w::modl1_payload(1, 1, 0, 1, 1), {p11, w::prim1({1, 2})})},
        {"conv padding beyond any stream",
         conv_with(w::modl1_payload(1, 1, INT32_MAX, 1, 1), {p11})},
        {"linear without a matrix",
         w::file(w::record(w::module, "modl0", {w::prim1({1}), w::activation("moda0")}))},
        {"linear bias of the wrong size", w::file(w::linear(2, 3, m23, {1, 2, 3}))},
        {"normaliser child not a vector",
         w::file(w::record(w::component, "cmpu0",
                           {w::prim1({0}), w::sequential({}), w::prim1({-1, 1})}))},
        {"normaliser maximum shorter", w::file(w::normalizer({0, 0}, {1}, -1, 1))},
        {"normaliser range of three",
         w::file(w::record(w::component, "cmpu0",
                           {w::prim1({0}), w::prim1({1}), w::prim1({-1, 0, 1})}))},
        {"chain holding a vector", w::file(w::sequential({w::activation("moda0"), w::prim1({1})}))},
        {"chain holding a plain component",
         w::file(w::sequential({w::record(w::component, "cmpg0", {})}))},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        load_result got = load(r.data);
        EXPECT_EQ(got.status, dnni::load_bad_component);
        EXPECT_EQ(got.root, nullptr);
    }
}

// dynamic_cast checks the node's real type; on a mismatch the failure message names that type
// through typeid.
template <typename T> const T& as(const dnni::component& c) {
    const T* p = dynamic_cast<const T*>(&c);
    EXPECT_NE(p, nullptr) << typeid(c).name();
    return *p;
}

TEST(DnniLoader, NodesByTag) {
    {
        load_result got = load(w::file(w::activation("moda0")));
        ASSERT_NE(got.root, nullptr);
        EXPECT_EQ(typeid(*got.root), typeid(dnni::actv_relu));
        EXPECT_TRUE(got.root->children.empty());
        EXPECT_TRUE(got.root->name.empty());
    }
    {
        // xyz matches no known tag, so a module record becomes a plain dnni::module with a rate of
        // 1 / 1. Its forward leaves out as it was, frame and false flag alike, even though the
        // input has two frames and is flagged.
        load_result got =
            load(w::file(w::record(w::module, "xyz", {w::prim1({1}), w::prim1({2})})));
        ASSERT_NE(got.root, nullptr);
        EXPECT_EQ(typeid(*got.root), typeid(dnni::module));
        auto& m = static_cast<dnni::module&>(*got.root);
        EXPECT_EQ(m.rate_num(), 1);
        EXPECT_EQ(m.rate_den(), 1);
        dnni::frame_sequence out = make_sequence({{4}}, false);
        m.forward(out, make_sequence({{1}, {2}}, true));
        expect_bits_eq(contents(out), {{4}});
        EXPECT_FALSE(out.end_of_stream);
        ASSERT_EQ(m.children.size(), 2u);
        EXPECT_EQ(as<dnni::comp_vector>(*m.children[0]).value->get(0), 1);
        EXPECT_EQ(as<dnni::comp_vector>(*m.children[1]).value->get(0), 2);
    }
    {
        // The payload is read in row order, so (0, 2) is 3 and (1, 0) is 4.
        load_result got = load(w::file(w::prim0(2, 3, m23)));
        ASSERT_NE(got.root, nullptr);
        const dnni::matrix& m = *as<dnni::comp_matrix>(*got.root).value;
        EXPECT_EQ(m.rows(), 2);
        EXPECT_EQ(m.cols(), 3);
        EXPECT_EQ(m.get(0, 2), 3);
        EXPECT_EQ(m.get(1, 0), 4);
        expect_bits_eq(contents(m), m23);
    }
    {
        load_result got = load(w::file(w::prim1({})));
        ASSERT_NE(got.root, nullptr);
        EXPECT_EQ(as<dnni::comp_vector>(*got.root).value->size(), 0);
        // A 0 x 5 matrix with no values still loads.
        load_result empty = load(w::file(w::prim0(0, 5, {})));
        ASSERT_NE(empty.root, nullptr);
        EXPECT_EQ(as<dnni::comp_matrix>(*empty.root).value->rows(), 0);
    }
    {
        // cmpg0 builds a plain component that keeps both of its children.
        load_result got =
            load(w::file(w::record(w::component, "cmpg0", {w::prim1({1}), w::prim0(1, 1, {2})})));
        ASSERT_NE(got.root, nullptr);
        EXPECT_EQ(typeid(*got.root), typeid(dnni::component));
        EXPECT_EQ(got.root->children.size(), 2u);
    }
    // These tags get no builder of their own, so the record kind alone decides between
    // dnni::module and dnni::component.
    for (const char* tag : {"cmpg1", "modg0", "_f0mov1"}) {
        SCOPED_TRACE(tag);
        load_result module = load(w::file(w::record(w::module, tag, {})));
        ASSERT_NE(module.root, nullptr);
        EXPECT_EQ(typeid(*module.root), typeid(dnni::module));
        load_result plain = load(w::file(w::record(w::component, tag, {})));
        ASSERT_NE(plain.root, nullptr);
        EXPECT_EQ(typeid(*plain.root), typeid(dnni::component));
    }
}

TEST(DnniLoader, Wiring) {
    {
        load_result got = load(
            w::file(w::sequential({w::linear(2, 3, m23, {0.5f, -0.5f}), w::activation("moda1")})));
        ASSERT_NE(got.root, nullptr);
        const auto& seq = as<dnni::sequential>(*got.root);
        ASSERT_EQ(seq.children.size(), 2u);
        const auto& lin = as<dnni::layer_linear>(*seq.children[0]);
        EXPECT_EQ(typeid(*seq.children[1]), typeid(dnni::actv_tanh));
        ASSERT_EQ(lin.children.size(), 2u);
        EXPECT_EQ(lin.weight, as<dnni::comp_matrix>(*lin.children[0]).value.get());
        EXPECT_EQ(lin.bias, as<dnni::comp_vector>(*lin.children[1]).value.get());
    }
    {
        // With two matrices and no vector, the later matrix becomes the weight and the bias stays
        // null.
        load_result got = load(
            w::file(w::record(w::module, "modl0", {w::prim0(1, 1, {1}), w::prim0(2, 3, m23)})));
        ASSERT_NE(got.root, nullptr);
        const auto& lin = as<dnni::layer_linear>(*got.root);
        ASSERT_EQ(lin.children.size(), 2u);
        EXPECT_EQ(lin.weight, as<dnni::comp_matrix>(*lin.children[1]).value.get());
        EXPECT_EQ(lin.bias, nullptr);
    }
    {
        // Bias first, weight second: either order wires.
        load_result got =
            load(w::file(w::record(w::module, "modl0", {w::prim1({1, 2}), w::prim0(2, 3, m23)})));
        ASSERT_NE(got.root, nullptr);
        const auto& lin = as<dnni::layer_linear>(*got.root);
        EXPECT_EQ(lin.bias, as<dnni::comp_vector>(*lin.children[0]).value.get());
    }
    {
        const bytes p22 = w::prim0(2, 2, {1, 0, 0, 1});
        load_result got =
            load(conv_with(w::modl1_payload(3, 1, 1, 2, 7), {p22, w::prim1({1, 2}), p22, p22}));
        ASSERT_NE(got.root, nullptr);
        const auto& conv = as<dnni::layer_conv1d>(*got.root);
        EXPECT_EQ(conv.kernel_size, 3);
        EXPECT_EQ(conv.rate, 1);
        EXPECT_EQ(conv.padding, 1);
        EXPECT_EQ(conv.dilation, 2);
        EXPECT_EQ(conv.reserved_setting, 7);
        EXPECT_EQ(conv.context_length(), 4);
        ASSERT_EQ(conv.weights.size(), 3u);
        EXPECT_EQ(conv.weights[0], as<dnni::comp_matrix>(*conv.children[0]).value.get());
        EXPECT_EQ(conv.weights[1], as<dnni::comp_matrix>(*conv.children[2]).value.get());
        EXPECT_EQ(conv.bias, as<dnni::comp_vector>(*conv.children[1]).value.get());
        ASSERT_EQ(conv.frames.size(), 1u);
        expect_bits_eq(contents(*conv.frames[0]), {0, 0});
    }
    {
        // Children are minimum, maximum and range, in that order. scale(0) is the range width over
        // max - min: (1 - -1) / (4 - 0) = 0.5.
        load_result got = load(w::file(w::normalizer({0, 1}, {4, 3}, -1, 1)));
        ASSERT_NE(got.root, nullptr);
        const auto& n = as<dnni::maxmin_normalizer>(*got.root);
        EXPECT_EQ(n.minimum, as<dnni::comp_vector>(*n.children[0]).value.get());
        EXPECT_EQ(n.maximum, as<dnni::comp_vector>(*n.children[1]).value.get());
        EXPECT_EQ(n.target_range, as<dnni::comp_vector>(*n.children[2]).value.get());
        EXPECT_EQ(n.scale(0), 0.5f);
    }
}

// Logs each tag with its child count whenever the loader calls create_component, can fail the load
// by setting status on moda0, and supplies its own node for the tag own. Returning nullptr leaves
// the node to the loader's own building.
class hook_loader : public dnni::loader {
public:
    hook_loader(bool refuse) : dnni::loader(&be()), refuse_(refuse) {}
    std::unique_ptr<dnni::component>
    create_component(const std::string& tag, const uint8_t*, int32_t,
                     std::vector<std::unique_ptr<dnni::component>>& children) override {
        seen.push_back(tag + ":" + std::to_string(children.size()));
        if (tag == "moda0" && refuse_) status = dnni::load_bad_component;
        if (tag == "own") return std::make_unique<dnni::actv_sigmoid>();
        return nullptr;
    }
    std::vector<std::string> seen;

private:
    bool refuse_;
};

TEST(DnniLoader, Hook) {
    const bytes file = w::file(w::sequential({w::activation("moda1"), w::activation("moda0")}));
    {
        // Setting status inside the hook is enough to fail the whole load, and no root comes back.
        hook_loader l(true);
        EXPECT_EQ(l.load(file.data(), static_cast<int32_t>(file.size())), nullptr);
        EXPECT_EQ(l.status, dnni::load_bad_component);
    }
    {
        hook_loader l(false);
        auto root = l.load(file.data(), static_cast<int32_t>(file.size()));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(l.status, dnni::load_ok);
        // The hook returned nullptr for moda0, so the loader still built its relu; the log shows
        // the chain record's tag as modm0.
        EXPECT_EQ(typeid(*root->children[1]), typeid(dnni::actv_relu));
        // Children are built before their parent.
        EXPECT_EQ(l.seen, (std::vector<std::string>{"moda1:0", "moda0:0", "modm0:2"}));
    }
    {
        // A node of the hook takes the record's children.
        const bytes own = w::file(w::record(w::module, "own", {w::prim1({1}), w::prim1({2})}));
        hook_loader l(false);
        auto root = l.load(own.data(), static_cast<int32_t>(own.size()));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(typeid(*root), typeid(dnni::actv_sigmoid));
        // The sigmoid made by the hook holds both prim1 children.
        EXPECT_EQ(root->children.size(), 2u);
    }
}

TEST(DnniLoader, LoadedNetworkMatchesTheOneBuiltInCode) {
    auto values = [](int32_t rows, int32_t cols, int32_t seed) {
        return contents(*pattern_matrix(rows, cols, seed));
    };
    // w::linear(4, 6, ...) writes a 4 x 6 weight with four biases, the same shape as
    // make_linear(pattern_matrix(4, 6, 1), ...); input frames are six values wide and output
    // frames five.
    const std::vector<float> b1 = {0.5f, -1, 0.25f, 2};
    const std::vector<float> b2 = {1, 2, 3, 4, 5};
    const bytes file =
        w::file(w::sequential({w::linear(4, 6, values(4, 6, 1), b1), w::activation("moda0"),
                               w::linear(5, 4, values(5, 4, 2), b2)}));
    load_result got = load(file);
    ASSERT_NE(got.root, nullptr);
    auto& loaded = dynamic_cast<dnni::sequential&>(*got.root);

    dnni::sequential built;
    built.children.push_back(make_linear(pattern_matrix(4, 6, 1), make_vector(b1)));
    built.children.push_back(std::make_unique<dnni::actv_relu>());
    built.children.push_back(make_linear(pattern_matrix(5, 4, 2), make_vector(b2)));

    // Four frames of six values; the same input goes to both networks.
    std::vector<std::vector<float>> input;
    for (int t = 0; t < 4; ++t)
        input.push_back({0.5f * static_cast<float>(t), -1, 2, 0.25f, -0.75f, 1.5f});
    dnni::frame_sequence a, b;
    loaded.forward(a, make_sequence(input, true));
    built.forward(b, make_sequence(input, true));
    ASSERT_EQ(a.frames.size(), 4u);
    // The loaded chain must do exactly the same arithmetic as the built one, so outputs are
    // compared by bits.
    expect_bits_eq(contents(a), contents(b));
}

} // namespace
