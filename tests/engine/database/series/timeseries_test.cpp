/*
 * Checks behaviour shared by the series family. Ranged views over acoustic and vocal-structure
 * blocks clamp access into their range, or throw when the range is empty. bind attaches acoustic
 * companions to vocal-structure frames, drops trim either end, and each class answers its base's
 * operations. A view keeps the source's length but holds clones only in [first, last) and nulls
 * elsewhere.
 */
#include "series_test_blocks.h"

#include "series/condensed_block.h"

#include <gtest/gtest.h>

#include <functional>

using namespace series_test;
using tovek::timeseries;
namespace acoustic = tovek::acoustic;
namespace vocstruct = tovek::vocstruct;

TEST(RangedView, AccessClampsIntoTheRangeOfBothKinds) {
    const acoustic::block a = acoustic_block(100);
    const vocstruct::block v = kvox_block(100);
    // Both views cover frames 10 to 19. Lower indices read frame 10, and indices of 20 or more
    // read frame 19.
    const acoustic::ranged_block av(a, 10, 20);
    const vocstruct::ranged_block vv(v, 10, 20);
    struct Case {
        int index;
        float frame;
    };
    for (const Case& c :
         {Case{3, 10}, Case{15, 15}, Case{50, 19}, Case{-7, 10}, Case{19, 19}, Case{20, 19}}) {
        EXPECT_EQ(id_of(av.get_frame(c.index)), c.frame) << c.index;
        EXPECT_EQ(id_of(vv.get_frame(c.index)), c.frame) << c.index;
        // In a view, the stored frame at an index is the same frame get_frame returns.
        EXPECT_EQ(av.get_stored_frame(c.index), av.get_frame(c.index));
    }
    // size reports the source's 100, not the range's 10.
    EXPECT_EQ(av.size(), 100);
    EXPECT_EQ(vv.size(), 100);
    EXPECT_EQ(vv.get_representation(), 2);

    const acoustic::block ten = acoustic_block(10);
    const acoustic::ranged_block small(ten, 2, 5);
    for (int i : {-7, 0, 1, 2}) EXPECT_EQ(id_of(small.get_frame(i)), 2.0f) << i;
    for (int i : {4, 5, 100}) EXPECT_EQ(id_of(small.get_frame(i)), 4.0f) << i;
    EXPECT_EQ(small.size(), 10);
    // The view owns clones, not the source's frames.
    EXPECT_NE(small.get_frame(3), ten.get_frame(3));
}

// Empty, negative-start and reversed ranges make every read throw empty_range, yet size still
// reports the source length.
TEST(RangedView, EmptyAndNegativeRangesThrowForEveryIndex) {
    const acoustic::block a = acoustic_block(10);
    const vocstruct::block v = kvox_block(10);
    using aview = acoustic::ranged_block;
    using vview = vocstruct::ranged_block;
    for (auto [first, last] : {std::pair{3, 3}, std::pair{-1, 5}, std::pair{7, 2}}) {
        const aview ae(a, first, last);
        const vview ve(v, first, last);
        EXPECT_EQ(ae.size(), 10);
        for (int i : {-1, 0, 3, 5, 100}) {
            EXPECT_THROW(ae.get_frame(i), aview::empty_range) << first << " " << i;
            EXPECT_THROW(ve.get_frame(i), vview::empty_range) << first << " " << i;
        }
        // Slicing and resampling reach frames through the view and throw too.
        EXPECT_THROW(ae.slice(0, 2), aview::empty_range);
        EXPECT_THROW(ae.resample({0.0f}), aview::empty_range);
        // The clone keeps the bad range, so reading from it throws as well.
        auto c = ae.clone();
        EXPECT_EQ(c->size(), 10);
        EXPECT_THROW(c->get_frame(0), aview::empty_range);
    }
    // Ranges beyond the source are clamped to it.
    const aview wide(a, 4, 1000);
    EXPECT_EQ(wide.last, 10);
    EXPECT_EQ(id_of(wide.get_frame(500)), 9.0f);
    const aview past(a, 50, 60);
    EXPECT_THROW(past.get_frame(0), aview::empty_range);
}

TEST(RangedView, CloneHoldsNullsOutsideAndIndependentClonesInside) {
    const vocstruct::block v = kvox_block(6);
    // The clone keeps first, last and the representation. It holds nulls outside [2, 4) and its
    // own copies inside.
    vocstruct::ranged_block view(v, 2, 4);
    auto c = tovek::owned_as<vocstruct::ranged_block>(view.clone());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->first, 2);
    EXPECT_EQ(c->last, 4);
    EXPECT_EQ(c->get_representation(), 2);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(c->frames[i] == nullptr, i < 2 || i >= 4) << i;
    EXPECT_NE(c->get_frame(2), view.get_frame(2));
    // Setting a companion on the view's frame leaves the clone's frame without one, so the two
    // frames are separate objects.
    view.get_frame(2)->bound = acoustic_frame(9);
    EXPECT_EQ(c->get_frame(2)->bound, nullptr);
    // A whole-block view covers everything.
    const vocstruct::ranged_block whole(v);
    EXPECT_EQ(whole.first, 0);
    EXPECT_EQ(whole.last, 6);
}

// bind needs equal lengths. A mismatch throws bind_failure before any companion changes, which the
// surviving 50s show.
TEST(SeriesBind, AttachesCompanionsOnlyWhenTheLengthsAgree) {
    vocstruct::block v = kvox_block(5);
    for (auto& f : v.frames) static_cast<vocstruct::frame&>(*f).bound = acoustic_frame(50);
    const acoustic::block six = acoustic_block(6);
    EXPECT_THROW(v.bind(six), vocstruct::block::bind_failure);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(id_of(v.get_frame(i)->bound.get()), 50.0f);

    const acoustic::block five = acoustic_block(5);
    // Each companion is a copy of the acoustic frame, and binding again replaces the earlier
    // copies.
    v.bind(five);
    v.bind(five); // the first companions are deleted (ASan)
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(id_of(v.get_frame(i)->bound.get()), static_cast<float>(i));
        EXPECT_NE(v.get_frame(i)->bound.get(), five.get_frame(i));
    }
    // from_bound_frames rebuilds an acoustic block from the companions, in frame order.
    auto back = acoustic::block::from_bound_frames(v);
    EXPECT_EQ(ids_of(*back), (std::vector<float>{0, 1, 2, 3, 4}));

    // Onto a view: only the range is bound, the nulls stay null.
    vocstruct::ranged_block view(kvox_block(5), 1, 3);
    view.bind(five);
    EXPECT_EQ(view.frames[0], nullptr);
    EXPECT_EQ(id_of(view.get_frame(1)->bound.get()), 1.0f);
    EXPECT_EQ(id_of(view.get_frame(2)->bound.get()), 2.0f);

    // A series of frames without companions cannot be bound.
    acoustic::block plain = acoustic_block(5);
    EXPECT_THROW(plain.bind(five), timeseries::not_applicable_error);
    // An empty view on the other side throws before anything changes.
    const acoustic::ranged_block empty(five, 2, 2);
    // The empty view throws on its first read, so frame 4 keeps its companion from five.
    EXPECT_THROW(v.bind(empty), acoustic::ranged_block::empty_range);
    EXPECT_EQ(id_of(v.get_frame(4)->bound.get()), 4.0f);
}

TEST(SeriesDrops, ClampAndKeepOrder) {
    struct Case {
        int n;
        bool front;
        std::vector<float> left;
    };
    // Negative counts drop nothing, and counts past the size empty the block.
    const std::vector<Case> cases{
        {0, true, {0, 1, 2, 3}}, {0, false, {0, 1, 2, 3}}, {1, true, {1, 2, 3}},    {3, false, {0}},
        {4, true, {}},           {9, false, {}},           {-2, true, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        acoustic::block a = acoustic_block(4);
        vocstruct::block v = kvox_block(4);
        if (c.front) {
            a.drop_front(c.n);
            v.drop_front(c.n);
        } else {
            a.drop_back(c.n);
            v.drop_back(c.n);
        }
        EXPECT_EQ(ids_of(a), c.left) << c.n;
        EXPECT_EQ(ids_of(v), c.left) << c.n;
    }
    // A view drops its null entries too.
    vocstruct::ranged_block view(kvox_block(4), 1, 3);
    view.drop_front(2);
    EXPECT_EQ(view.size(), 2);
    EXPECT_EQ(ids_of(view), (std::vector<float>{2, -1}));
    // The range now reaches past the array; those positions read as empty.
    EXPECT_EQ(view.get_frame(1), nullptr);
    EXPECT_EQ(view.get_frame(9), nullptr);
}

// Each class answers the family's operations through its base pointers.
TEST(SeriesSlots, EveryClassAnswersThroughItsBase) {
    const acoustic::block plain = acoustic_block(10);
    const acoustic::ranged_block aview(plain, 2, 5);
    acoustic::condensed_block cond;
    cond.append_run(acoustic_frame(0), 3.0);
    cond.append_run(acoustic_frame(1), 2.0);

    struct Case {
        const char* name;
        const acoustic::block* b;
        int32_t size;
        int32_t stored;
        bool condensed;
        float stored_at_minus_one; // get_stored_frame(-1)
        float frame_at_7;
        double duration_at_0;
        const std::type_info& clone_type;
    };
    // The view answers like the plain block, but frame 7 and stored frame -1 clamp to 4 and 2. The
    // condensed block has 5 frames in 2 runs, its frame 7 clamps into the last run, and its first
    // duration is run A's 3. Uncondensed blocks report a duration of 1.
    const std::vector<Case> cases{
        {"plain", &plain, 10, 10, false, 0, 7, 1.0, typeid(acoustic::block)},
        {"view", &aview, 10, 10, false, 2, 4, 1.0, typeid(acoustic::ranged_block)},
        {"condensed", &cond, 5, 2, true, 0, 1, 3.0, typeid(acoustic::condensed_block)},
    };
    for (const Case& c : cases) {
        const timeseries* s = c.b;
        EXPECT_EQ(s->size(), c.size) << c.name;
        EXPECT_EQ(id_of(s->get_frame(7)), c.frame_at_7) << c.name;
        EXPECT_EQ(c.b->stored_count(), c.stored) << c.name;
        EXPECT_EQ(c.b->is_condensed(), c.condensed) << c.name;
        EXPECT_EQ(id_of(c.b->get_stored_frame(-1)), c.stored_at_minus_one) << c.name;
        EXPECT_EQ(c.b->get_stored_duration(0), c.duration_at_0) << c.name;
        auto copy = s->clone();
        EXPECT_EQ(typeid(*copy), c.clone_type) << c.name;
        EXPECT_EQ(copy->size(), c.size) << c.name;
    }
    // A condensed block's stored frames are reached directly, not through its
    // run-based frame access.
    EXPECT_EQ(id_of(cond.get_stored_frame(1)), 1.0f);
    EXPECT_EQ(id_of(cond.get_frame(1)), 0.0f);
    EXPECT_EQ(cond.get_stored_duration(7), 2.0);
    // An uncondensed block reports a duration of 1 for any index, even a negative one.
    EXPECT_EQ(plain.get_stored_duration(-3), 1.0);

    // Frames through their base.
    const vocstruct::encoding_frame enc({0.6f, 220.0f, 1.2f, 4.0f}, 1, 0);
    const auto k = kvox(0.0f);
    k->layer_flag = true;
    const acoustic::frame af({1, 2, 3});
    struct FrameCase {
        const tovek::timeseries::framebase* f;
        int32_t size;
        int32_t representation; // -1 for a frame without one
    };
    for (const FrameCase& c :
         {FrameCase{&enc, 4, 0}, FrameCase{k.get(), 0, 1}, FrameCase{&af, 3, -1}}) {
        EXPECT_EQ(c.f->size(), c.size);
        auto copy = c.f->clone();
        EXPECT_EQ(typeid(*copy), typeid(*c.f));
        const auto* v = dynamic_cast<const vocstruct::frame*>(c.f);
        EXPECT_EQ(v ? v->representation() : -1, c.representation);
    }

    // flatten and append are the base's refusal on a series that lacks them.
    const vocstruct::block kb = kvox_block(2);
    EXPECT_THROW(kb.flatten(), timeseries::not_applicable_error);
    vocstruct::block target;
    // A vocal-structure block refuses an acoustic block, and an acoustic block refuses a
    // vocal-structure block.
    EXPECT_THROW(target.append(plain), timeseries::not_applicable_error);
    acoustic::block atarget;
    EXPECT_THROW(atarget.append(kb), timeseries::not_applicable_error);
}
