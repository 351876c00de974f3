/*
 * Tests the frame field classes: copying fields, field lists and field specs, comparing frames
 * with a tolerance, and finding the smallest and largest value of a float field. The two helpers
 * `floats` and `one` build single-place lists, so each comparison case fits in a lambda.
 * `float_field`, `byte_field` and the scalar fields are reached through `dynamic_cast` from the
 * `field` base.
 */
#include <functional>
#include <gtest/gtest.h>

#include "container/nofs_frame_fields.h"

using namespace nofs::frame;

namespace {

// Sizes the field from the vector, then moves the values in, so `count` and `data` agree, e.g. {0,
// 0.5} gives a two-element field.
std::unique_ptr<field> floats(std::vector<float> v) {
    auto f = std::make_unique<float_field>(static_cast<uint32_t>(v.size()));
    f->data = std::move(v);
    return f;
}

// A one-place list whose only place holds `f`; passing null leaves that place empty.
field_list one(std::unique_ptr<field> f) {
    field_list l(1);
    l.places[0] = std::move(f);
    return l;
}

// Writing to each clone must leave the source unchanged. A copied `field_list` keeps an empty
// place empty and gives the filled place a new object that still compares equal at zero tolerance.
TEST(Fields, ClonesAreDeep) {
    float_field v(3);
    v.data = {1, 2, 3};
    auto c = v.clone();
    dynamic_cast<float_field&>(*c).data[0] = 9;
    EXPECT_EQ(v.data[0], 1);
    byte_field b(2);
    auto cb = b.clone();
    dynamic_cast<byte_field&>(*cb).data[1] = 5;
    EXPECT_EQ(b.data[1], 0);
    auto s = fscalar_field(2.5f).clone();
    EXPECT_EQ(s->count, 1u);
    EXPECT_EQ(dynamic_cast<fscalar_field&>(*s).value, 2.5f);

    field_list l(2);
    l.places[1] = std::make_unique<iscalar_field>(4);
    field_list copy(l);
    EXPECT_EQ(copy.places[0], nullptr);
    ASSERT_NE(copy.places[1], nullptr);
    EXPECT_NE(copy.places[1].get(), l.places[1].get());
    EXPECT_TRUE(copy.approx_equal(l, 0.0f));
}

// A default spec has the range -1..1 and no default field. Copy construction gives the copy its
// own default; copy assignment from `d` drops the default and resets `kind` to 0. Copying a layout
// copies the default of every descriptor.
TEST(Fields, DescriptorsCopyTheirDefault) {
    field_spec d;
    EXPECT_EQ(d.min, -1.0f);
    EXPECT_EQ(d.max, 1.0f);
    EXPECT_EQ(d.default_field, nullptr);

    field_spec with;
    with.kind = 0x34;
    with.default_field = floats({1, 2});
    field_spec copy(with);
    ASSERT_NE(copy.default_field, nullptr);
    EXPECT_NE(copy.default_field.get(), with.default_field.get());
    EXPECT_EQ(dynamic_cast<float_field&>(*copy.default_field).data, (std::vector<float>{1, 2}));
    copy = d;
    EXPECT_EQ(copy.default_field, nullptr);
    EXPECT_EQ(copy.kind, 0);
    layout l{with, d};
    layout l2 = l;
    EXPECT_NE(l2[0].default_field.get(), l[0].default_field.get());
}

TEST(Fields, ApproxEqual) {
    struct Case {
        const char* what;
        std::function<field_list()> a;
        std::function<field_list()> b;
        float tolerance;
        bool equal;
    };
    // Worked cases: {0,10} against {1,10} differ by 1 yet pass at tolerance 0.1 because the spread
    // of 10 scales it. {1,1.5} against {0,10} fails because the spread comes from the first frame,
    // not the second. Float scalars 0.25 apart pass at exactly 0.25. Integer scalars 1 apart fail
    // even at 10. Mismatched classes, counts, empty against filled places and place counts are all
    // unequal.
    const Case cases[] = {
        {"spread 0.5, tolerance 0.5",
         [] {
             return one(floats({0, 0.5f}));
         },
         [] {
             return one(floats({0, 0.9f}));
         },
         0.5f, true},
        {"spread 0.5, tolerance 0.3",
         [] {
             return one(floats({0, 0.5f}));
         },
         [] {
             return one(floats({0, 0.9f}));
         },
         0.3f, false},
        {"spread 10 scales the tolerance",
         [] {
             return one(floats({0, 10}));
         },
         [] {
             return one(floats({1, 10}));
         },
         0.1f, true},
        {"spread taken from the first frame",
         [] {
             return one(floats({1, 1.5f}));
         },
         [] {
             return one(floats({0, 10}));
         },
         0.5f, false},
        {"byte field against float vector", [] { return one(std::make_unique<byte_field>(2)); },
         [] {
             return one(floats({0, 0}));
         },
         1.0f, false},
        {"empty vectors", [] { return one(floats({})); }, [] { return one(floats({})); }, 0.0f,
         true},
        {"empty places differ", [] { return field_list(1); }, [] { return one(floats({1})); }, 1.0f,
         false},
        {"counts differ", [] { return one(floats({1})); },
         [] {
             return one(floats({1, 1}));
         },
         1.0f, false},
        {"scalars within tolerance", [] { return one(std::make_unique<fscalar_field>(1.0f)); },
         [] { return one(std::make_unique<fscalar_field>(1.25f)); }, 0.25f, true},
        {"integers must match", [] { return one(std::make_unique<iscalar_field>(1)); },
         [] { return one(std::make_unique<iscalar_field>(2)); }, 10.0f, false},
        {"place counts differ", [] { return field_list(1); }, [] { return field_list(2); }, 1.0f,
         false},
    };
    // Each lambda builds fresh lists for every call, and the failure message names the case.
    for (const auto& c : cases)
        EXPECT_EQ(c.a().approx_equal(c.b(), c.tolerance), c.equal) << c.what;
}

// {2, -1, 5} gives -1 and 5; an empty field reports 0 for both.
TEST(Fields, MinAndMax) {
    float_field v(3);
    v.data = {2, -1, 5};
    EXPECT_EQ(v.min_value(), -1.0f);
    EXPECT_EQ(v.max_value(), 5.0f);
    float_field e(0);
    EXPECT_EQ(e.min_value(), 0.0f);
    EXPECT_EQ(e.max_value(), 0.0f);
}

} // namespace
