/*
 * Tests label_sequence, which keeps parallel names, flags and ends and derives each item's start
 * from the previous item's end.
 */
#include "config/label_sequence.h"

#include <gtest/gtest.h>

namespace {

// Labels ending at 0.1, 0.25 and 0.4 with flags true, false, true.
tovek::label_sequence three_labels() {
    tovek::label_sequence labels;
    labels.append("a", true, 0.1);
    labels.append("b", false, 0.25);
    labels.append("c", true, 0.4);
    return labels;
}

TEST(LabelSequence, ItemsClampTheirIndex) {
    const auto labels = three_labels();
    // get_item clamps its index, so any negative index, even INT32_MIN, gives the first item and
    // any index past the end gives the last; the first item starts at 0.
    const struct {
        int index;
        const char* name;
        bool flag;
        double start, end;
    } cases[] = {
        {0, "a", true, 0.0, 0.1},         {1, "b", false, 0.1, 0.25},
        {2, "c", true, 0.25, 0.4},        {-3, "a", true, 0.0, 0.1},
        {3, "c", true, 0.25, 0.4},        {1000, "c", true, 0.25, 0.4},
        {INT32_MIN, "a", true, 0.0, 0.1}, {INT32_MAX, "c", true, 0.25, 0.4},
    };
    for (const auto& c : cases) {
        const auto item = labels.get_item(c.index);
        EXPECT_EQ(item.name, c.name) << c.index;
        EXPECT_EQ(item.flag, c.flag) << c.index;
        EXPECT_EQ(item.start, c.start) << c.index;
        EXPECT_EQ(item.end, c.end) << c.index;
    }
}

TEST(LabelSequence, EmptyAndSingle) {
    tovek::label_sequence labels;
    // An empty sequence answers with an item of empty name, cleared flag and zero start and end.
    const auto none = labels.get_item(0);
    EXPECT_EQ(none.name, "");
    EXPECT_FALSE(none.flag);
    EXPECT_EQ(none.start, 0.0);
    EXPECT_EQ(none.end, 0.0);

    labels.append("x", true, 2.0);
    for (int index : {-1, 0, 5}) {
        const auto item = labels.get_item(index);
        EXPECT_EQ(item.name, "x");
        EXPECT_EQ(item.start, 0.0);
        EXPECT_EQ(item.end, 2.0);
    }
    labels.clear();
    EXPECT_TRUE(labels.empty());
    EXPECT_TRUE(labels.flags.empty());
    EXPECT_TRUE(labels.ends.empty());
}

TEST(LabelSequence, UniformLabels) {
    // make_uniform(n, total) names items 0 to n-1 with flags set. A total of 0 gives ends one unit
    // apart, any other total is split into n equal steps, and n of zero or below gives an empty
    // sequence.
    const auto unit = tovek::label_sequence::make_uniform(3, 0.0);
    EXPECT_EQ(unit.names, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(unit.flags, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(unit.ends, (std::vector<double>{1.0, 2.0, 3.0}));

    const auto spread = tovek::label_sequence::make_uniform(3, 1.0);
    EXPECT_EQ(spread.ends, (std::vector<double>{1.0 / 3.0, 2.0 / 3.0, 1.0}));

    EXPECT_TRUE(tovek::label_sequence::make_uniform(0, 5.0).empty());
    EXPECT_TRUE(tovek::label_sequence::make_uniform(-4, 5.0).empty());
}

} // namespace
