/*
 * Tests Note and NoteAttributes as plain values. It covers their defaults and range clamping. It
 * checks that a note in edit reports its pre-edit onset and range while its fields change, and
 * that clones and assignments start out of edit and without a parent. It also covers per-phoneme
 * lists that grow when set and give a default on read, equality that tells unset from zero, and
 * fill and reset helpers that report whether they changed anything.
 */
#include "GroupFixture.h"

#include <gtest/gtest.h>

using namespace groupfixture;

TEST (NoteTest, DefaultNoteAndItsRange)
{
    Note note;
    EXPECT_EQ (note.pitch, 60);
    EXPECT_EQ (note.onset, 0);
    EXPECT_EQ (note.duration, 0);
    EXPECT_TRUE (note.lyrics.isEmpty());
    EXPECT_TRUE (note.phonemes.isEmpty());
    for (int i = 0; i < NoteAttributes::numFloats; ++i)
        EXPECT_FALSE (NoteAttributes::isSet (note.attributes.getFloat (i))) << i;
    EXPECT_TRUE (note.attributes.equals (NoteAttributes()));

    note.onset = 100;
    note.duration = -50;
    // A negative duration clamps the range end to the onset, giving 100..100.
    EXPECT_EQ (note.getRange(), BlickRange (100, 100));
    note.duration = 50;
    EXPECT_EQ (note.getRange(), BlickRange (100, 150));
    EXPECT_EQ (note.getEnd(), 150);
}

TEST (NoteTest, CopiesStartDetachedAndOutOfEdit)
{
    GroupRoot root;
    root.group.addNote (makeNote (q, q, 64, "ka"), -1, false);
    auto* note = root.group.getNote (0);
    note->attributes.dF0Vbr = 0.5f;
    note->phonemes = "k a";
    root.group.beginNoteEdit (0);
    note->onset = 3 * q;

    // In edit, the note still reports where it was.
    EXPECT_EQ (note->getOnset(), q);
    EXPECT_EQ (note->getRange(), BlickRange (q, 2 * q));

    const auto copy = note->clone();
    EXPECT_EQ (copy->getParent(), nullptr);
    EXPECT_FALSE (copy->inEdit);
    EXPECT_EQ (copy->editSnapshot, nullptr);
    // The clone copies the current fields, so both the field and getOnset give 3q.
    EXPECT_EQ (copy->onset, 3 * q);
    EXPECT_EQ (copy->getOnset(), 3 * q);
    EXPECT_EQ (copy->pitch, 64);
    EXPECT_EQ (copy->lyrics, "ka");
    EXPECT_EQ (copy->phonemes, "k a");
    EXPECT_EQ (copy->attributes.dF0Vbr, 0.5f);

    Note assigned;
    assigned.assign (*note);
    EXPECT_EQ (assigned.onset, 3 * q);
    EXPECT_FALSE (assigned.inEdit);

    root.group.finishNoteEdit (0, -1, false);
    // After the finish, getOnset reports the edited onset 3q.
    EXPECT_EQ (note->getOnset(), 3 * q);
}

TEST (NoteAttributesTest, PerPhonemeLists)
{
    NoteAttributes a;
    a.setDur (3, 0.5f);
    // Setting index 3 pads indices 0..2 with 1.0.
    EXPECT_EQ (a.dur, (std::vector<float> { 1.0f, 1.0f, 1.0f, 0.5f }));
    EXPECT_EQ (a.getDur (7), 1.0f);
    EXPECT_EQ (a.getDur (3), 0.5f);
    // Reads past the end give 1.0, and a negative index gives 0.0.
    EXPECT_EQ (a.getDur (-1), 0.0f);
    a.setDur (-1, 9.0f);
    // A negative index is ignored on set.
    EXPECT_EQ (a.dur.size(), 4u);

    a.setAlt (2, 1);
    // The alt list pads with 0, and reads out of range give 0 either way.
    EXPECT_EQ (a.alt, (std::vector<juce::int32> { 0, 0, 1 }));
    EXPECT_EQ (a.getAlt (5), 0);
    EXPECT_EQ (a.getAlt (-2), 0);
    a.setAlt (0, 2);
    EXPECT_EQ (a.getAlt (0), 2);
}

TEST (NoteAttributesTest, Equality)
{
    auto with = [] (auto change) {
        NoteAttributes a;
        change (a);
        return a;
    };

    struct Case
    {
        const char* what;
        NoteAttributes a, b;
        bool equal;
    };

    const Case cases[] = {
        { "all unset", {}, {}, true },
        { "unset against 0", {}, with ([] (auto& a) { a.tF0Offset = 0.0f; }), false },
        { "equal set values", with ([] (auto& a) { a.tNoteOffset = 0.1f; }), with ([] (auto& a) { a.tNoteOffset = 0.1f; }), true },
        { "different set values", with ([] (auto& a) { a.fF0Vbr = 5.0f; }), with ([] (auto& a) { a.fF0Vbr = 5.5f; }), false },
        { "dur lists", with ([] (auto& a) { a.setDur (0, 2.0f); }), {}, false },
        { "alt lists", with ([] (auto& a) { a.setAlt (1, 0); }), {}, false },
        { "expression group", with ([] (auto& a) { a.exprGroup = "soft"; }), {}, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.a.equals (c.b), c.equal) << c.what;
        // Each case is checked both ways round.
        EXPECT_EQ (c.b.equals (c.a), c.equal) << c.what;
    }
}

TEST (NoteAttributesTest, FillingAndResetting)
{
    NoteAttributes defaults;
    defaults.tF0Left = 0.07f;
    defaults.dF0Vbr = 1.0f;
    defaults.exprGroup = "main";
    defaults.setDur (0, 3.0f);

    NoteAttributes a;
    a.dF0Vbr = 0.2f;
    a.tF0Right = 0.1f; // set here, unset in the defaults
    // Only unset fields are filled: tF0Left and exprGroup come from the defaults, dF0Vbr and
    // tF0Right keep their own values, and the dur list is not copied. The call returns true when
    // it changed something.
    EXPECT_TRUE (a.fillUnsetFrom (defaults));
    EXPECT_EQ (a.tF0Left, 0.07f);
    EXPECT_EQ (a.dF0Vbr, 0.2f);
    EXPECT_EQ (a.tF0Right, 0.1f);
    EXPECT_EQ (a.exprGroup, "main");
    EXPECT_TRUE (a.dur.empty());
    // Nothing is left to fill, so the second call reports false.
    EXPECT_FALSE (a.fillUnsetFrom (defaults));

    EXPECT_TRUE (a.resetPitchTransition());
    EXPECT_FALSE (NoteAttributes::isSet (a.tF0Left));
    // Each reset returns true only if it cleared something, so a second call gives false.
    EXPECT_FALSE (a.resetPitchTransition());
    EXPECT_TRUE (a.resetVibrato());
    EXPECT_FALSE (a.resetVibrato());
    // Nothing to clear yet: the dur list was never filled and alt is empty.
    EXPECT_FALSE (a.resetTimingAndPhonemes());
    a.setAlt (0, 1);
    EXPECT_TRUE (a.resetTimingAndPhonemes());
    EXPECT_TRUE (a.alt.empty());
    // exprGroup is outside the timing and phoneme reset and keeps "main".
    EXPECT_EQ (a.exprGroup, "main");
}
