/*
 * Checks that compiled_event takes every field of a phoneme_event and starts with phoneme_list,
 * phoneme_durations and next_onset_count empty or zero. It also checks that copying it is deep.
 */
#include "tovek/compiled_event.h"
#include "tovek/phoneme_event.h"

#include <gtest/gtest.h>

TEST(CompiledEvent, TakesTheEventsFieldsAndStartsItsListsEmpty) {
    tovek::phoneme_event e;
    e.duration = 0.75;
    e.phonemes = "s a";
    e.group = "soft";
    e.note = 67;
    e.jitter = 0.5;
    e.kind = tovek::event_kind::rest;
    e.phoneme_settings = {{2.0, 1}, {0.5, 0}};
    tovek::compiled_event r(e);
    EXPECT_EQ(r.duration, 0.75);
    EXPECT_EQ(r.phonemes, "s a");
    EXPECT_EQ(r.group, "soft");
    EXPECT_EQ(r.note, 67);
    EXPECT_EQ(r.jitter, 0.5);
    EXPECT_EQ(r.kind, tovek::event_kind::rest);
    EXPECT_EQ(r.phoneme_settings, e.phoneme_settings);
    EXPECT_TRUE(r.phoneme_list.empty());
    EXPECT_TRUE(r.phoneme_durations.empty());
    EXPECT_EQ(r.next_onset_count, 0);

    // Copies are deep: changing one leaves the other.
    r.phoneme_list = {"s", "a"};
    // Changes to the copy, both to a list added after construction and to one taken from the
    // event, leave the original untouched.
    tovek::compiled_event copy = r;
    copy.phoneme_list[0] = "t";
    copy.phoneme_settings[0].duration_scale = 9.0;
    EXPECT_EQ(r.phoneme_list[0], "s");
    EXPECT_EQ(r.phoneme_settings[0].duration_scale, 2.0);
}
