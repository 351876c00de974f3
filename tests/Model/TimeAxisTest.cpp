/*
 * Checks TimeAxis, which keeps sorted tempo marks (a blick position and a bpm) and measure marks
 * (a measure number and a time signature), and caches each mark's start in seconds or blicks. The
 * tests convert between blicks, seconds and measures with and without marks, and check that
 * results saturate at the int64 limits. They also check that invalid or duplicate edits are
 * refused without events or history, and that undo and redo through an AxisRoot restore equal
 * marks and send mirrored events. makeAxis builds unrecorded axes, and AxisEventLog turns each
 * update event into a line that can be compared.
 */
#include "Model/TimeAxis.h"
#include "TestTree.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <limits>

using namespace testtree;

namespace
{
// At 120 bpm a quarter lasts half a second, so one second is 2 * q blicks; most expected values
// below follow from this.
constexpr juce::int64 q = 705600000; // one quarter note
// One 4/4 measure, which is also the length used when no measure mark applies.
constexpr juce::int64 whole = 4 * q;

struct AxisRoot : SingleChildRoot<TimeAxis>
{
    // Alias so the tests can write root.axis; it refers to the child member inherited from
    // SingleChildRoot.
    TimeAxis& axis = child;
};

/** Logs time-axis events as "tempo type pos old new" / "measure ...". */
struct AxisEventLog : TopLevelMessageListener
{
    // Listens with kind 2, the kind the other tests also give their time-axis listeners; events of
    // any other type are ignored.
    AxisEventLog()
        : TopLevelMessageListener (2) {}

    void handleEvent (ObjectPath, juce::Message* e) override
    {
        if (auto* t = dynamic_cast<TimeAxis::EventTempoUpdate*> (e))
            lines.push_back ("tempo " + std::to_string (t->type) + " " + std::to_string (t->position) + " "
                             + std::to_string (t->oldIndex) + " " + std::to_string (t->newIndex));
        else if (auto* m = dynamic_cast<TimeAxis::EventMeasureMarkUpdate*> (e))
            lines.push_back ("measure " + std::to_string (m->type) + " " + std::to_string (m->position) + " "
                             + std::to_string (m->oldIndex) + " " + std::to_string (m->newIndex));
    }

    std::vector<std::string> lines;
};

// Adds each mark unrecorded and fails the test if any add is refused (negative index). The axis is
// returned by value and has no parent.
TimeAxis makeAxis (std::vector<TempoMark> tempos, std::vector<MeasureMark> measures)
{
    TimeAxis axis;

    for (const auto& t : tempos)
        EXPECT_GE (axis.addTempoMark (false, t), 0);

    for (const auto& m : measures)
        EXPECT_GE (axis.addMeasureMark (false, m), 0);

    return axis;
}
} // namespace

TEST (TimeAxisTest, ConvertsBetweenBlicksAndSeconds)
{
    const auto none = makeAxis ({}, {});
    // The first 2q take one second at 120 bpm; after that, 60 bpm gives q blicks per second.
    const auto twoTempos = makeAxis ({ { 0, 120.0 }, { 2 * q, 60.0 } }, {});
    // Before its first mark an axis runs at 120 bpm, so this mark at 4q starts at 2.0 s.
    const auto lateFirst = makeAxis ({ { 4 * q, 60.0 } }, {});

    struct Case
    {
        const char* what;
        const TimeAxis& axis;
        juce::int64 blick;
        double seconds;
    };

    // Traced: after the second mark, 3q is 1.0 s plus one quarter at 60 bpm, 2.0 s; 5q/2 is 1.0 s
    // plus half a quarter, 1.5 s; after the late mark, 5q is 2.0 s plus one quarter at 60 bpm, 3.0
    // s. Negative blicks before any mark still use 120 bpm.
    const Case cases[] = {
        { "no marks: one second", none, 2 * q, 1.0 },
        { "no marks: a quarter", none, q, 0.5 },
        { "no marks: negative", none, -q, -0.5 },
        { "at the second mark", twoTempos, 2 * q, 1.0 },
        { "after the second mark", twoTempos, 3 * q, 2.0 },
        { "in the second tempo", twoTempos, 5 * q / 2, 1.5 },
        { "before a late first mark", lateFirst, 2 * q, 1.0 },
        { "after a late first mark", lateFirst, 5 * q, 3.0 },
    };

    // Each case is checked in both directions, so every expected value must be an exact blick.
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (c.axis.getSecondsFromBlick (c.blick), c.seconds) << c.what;
        EXPECT_EQ (c.axis.getBlickFromSeconds (c.seconds), c.blick) << c.what;
    }

    // A time between two blicks floors to the earlier one.
    const auto plain = makeAxis ({ { 0, 120.0 } }, {});
    // 1411200000 is 2q, one second at 120 bpm, so this time is 1.5 blicks and must floor to 1.
    EXPECT_EQ (plain.getBlickFromSeconds (1.5 / 1411200000.0), 1);
    // Past the 2q mark one second is q blicks, so half a blick after the mark floors back to 2q.
    EXPECT_EQ (twoTempos.getBlickFromSeconds (1.0 + 0.5 / 705600000.0), 2 * q);

    // Times outside the blick range saturate instead of overflowing.
    EXPECT_EQ (plain.getBlickFromSeconds (1.0e300), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (none.getBlickFromSeconds (-1.0e300), std::numeric_limits<juce::int64>::min());
    // NaN has no order, and the conversion answers it with blick 0.
    EXPECT_EQ (plain.getBlickFromSeconds (std::nan ("")), 0);
}

TEST (TimeAxisTest, RangesAreNeverReversed)
{
    const auto axis = makeAxis ({ { 0, 120.0 } }, {});

    // The tempo is 120 throughout, so 0..2q maps to 0..1 s.
    const auto forward = axis.getSecondsRangeFromBlicks (0, 2 * q);
    EXPECT_DOUBLE_EQ (forward.first, 0.0);
    EXPECT_DOUBLE_EQ (forward.second, 1.0);

    // A reversed range collapses to an empty range at its start rather than being swapped.
    const auto reversed = axis.getSecondsRangeFromBlicks (2 * q, 0);
    EXPECT_DOUBLE_EQ (reversed.first, 1.0);
    EXPECT_DOUBLE_EQ (reversed.second, 1.0);

    // The same rule from seconds: (1.0, 0.5) becomes the empty range at 2q.
    const auto blicks = axis.getBlickRangeFromSeconds (1.0, 0.5);
    EXPECT_EQ (blicks.start, 2 * q);
    EXPECT_EQ (blicks.end, 2 * q);
    EXPECT_EQ (axis.getBlickRangeFromSeconds (0.5, 1.0), BlickRange (q, 2 * q));
}

TEST (TimeAxisTest, MeasuresFollowTheSignatures)
{
    // 4/4 for measures 0 and 1, 3/4 from measure 2 on.
    const auto changing = makeAxis ({}, { { 0, 4, 4 }, { 2, 3, 4 } });
    // Before its only mark at measure 2 the axis counts two 4/4 measures, so that mark starts at
    // 8q.
    const auto lateFirst = makeAxis ({}, { { 2, 3, 4 } });
    const auto eighths = makeAxis ({}, { { 0, 6, 8 } });

    struct Case
    {
        const char* what;
        const TimeAxis& axis;
        juce::int32 measure;
        juce::int64 start;
    };

    // Traced: measure 2 of changing is 2 * 4q = 8q, and measure 3 adds one 3/4 measure for 11q.
    // lateFirst's measure 1 is expected three quarters before its mark at 8q, which is 5q. A 6/8
    // measure is six eighths, three quarters.
    const Case cases[] = {
        { "first measure", changing, 0, 0 },
        { "signature change", changing, 2, 8 * q },
        { "after the change", changing, 3, 11 * q },
        { "late first mark", lateFirst, 2, 8 * q },
        { "before a late first mark", lateFirst, 1, 5 * q },
        { "6/8", eighths, 1, 6 * q / 2 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.axis.getBlickFromMeasure (c.measure), c.start) << c.what;

        // getMeasureAt answers 0 for every negative blick, so measure 0 has no earlier measure to
        // check, and lateFirst is left out of the round trip.
        if (c.start >= 0 && c.measure > 0 && &c.axis != &lateFirst)
        {
            EXPECT_EQ (c.axis.getMeasureAt (c.start), c.measure) << c.what;
            EXPECT_EQ (c.axis.getMeasureAt (c.start - 1), c.measure - 1) << c.what;
        }
    }

    EXPECT_EQ (changing.getMeasureAt (-1), 0);
    EXPECT_EQ (changing.getMeasureAt (-100 * q), 0);
    // 11q - 1 is the last blick of measure 2, which uses the 3/4 mark; one blick before 8q still
    // lies in 4/4.
    EXPECT_EQ (changing.getMeasureMarkAtBlick (11 * q - 1)->numerator, 3);
    EXPECT_EQ (changing.getMeasureMarkAtBlick (8 * q - 1)->numerator, 4);
    EXPECT_EQ (lateFirst.getMeasureMarkAt (0)->position, 2); // the first mark when before all
    // With no tempo marks there is no mark to return, even though conversions fall back to 120
    // bpm.
    EXPECT_EQ (changing.getTempoMarkAt (0), nullptr);
}

TEST (TimeAxisTest, RemovingAMarkRecomputesTheLaterOnes)
{
    // Cached starts: tempo mark 2 is 1.0 s plus two quarters at 60 bpm, 3.0 s; measure mark 2
    // follows two 3/4 and two 4/4 measures, 6q + 8q = 14q.
    auto axis = makeAxis ({ { 0, 120.0 }, { 2 * q, 60.0 }, { 4 * q, 240.0 } },
                          { { 0, 3, 4 }, { 2, 4, 4 }, { 4, 2, 4 } });
    EXPECT_DOUBLE_EQ (axis.getTempoMark (2)->positionSeconds, 3.0);
    EXPECT_EQ (axis.getMeasureMark (2)->positionBlick, 14 * q);

    // removeTempoMark takes a blick position; removeMeasureMark below takes a measure number.
    ASSERT_TRUE (axis.removeTempoMark (2 * q, false));
    // The 4q mark is now reached at 120 bpm only, so it starts at 2.0 s.
    EXPECT_DOUBLE_EQ (axis.getTempoMark (1)->positionSeconds, 2.0);

    ASSERT_TRUE (axis.removeMeasureMark (2, false));
    // Without the 4/4 mark, measures 0 to 3 are 3/4: 4 * 3q = 12q.
    EXPECT_EQ (axis.getMeasureMark (1)->positionBlick, 12 * q);

    // Editing recomputes too.
    ASSERT_TRUE (axis.editTempoMark ({ 0, 60.0 }, false));
    // All of the 4q before the mark now run at 60 bpm, which takes 4.0 s.
    EXPECT_DOUBLE_EQ (axis.getTempoMark (1)->positionSeconds, 4.0);
    ASSERT_TRUE (axis.editMeasureMark ({ 0, 4, 4 }, false));
    // Four 4/4 measures come before measure 4: 16q.
    EXPECT_EQ (axis.getMeasureMark (1)->positionBlick, 16 * q);
}

TEST (TimeAxisTest, UndoingARemovalPutsAnEqualMarkBackAtItsIndex)
{
    AxisRoot root;
    auto& a = root.axis;
    for (const TempoMark& m : { TempoMark { 0, 120.0 }, TempoMark { 2 * q, 60.0 }, TempoMark { 4 * q, 90.0 } })
        a.addTempoMark (false, m);
    for (const MeasureMark& m : { MeasureMark { 0, 4, 4 }, MeasureMark { 2, 3, 4 }, MeasureMark { 5, 6, 8 } })
        a.addMeasureMark (false, m);
    // Copy taken before the edits, to compare against after the undo.
    const TimeAxis before (a);

    // Both removals go into this one transaction, so a single undo restores both marks.
    root.beginNewTransaction();
    ASSERT_TRUE (a.removeTempoMark (2 * q, true));
    ASSERT_TRUE (a.removeMeasureMark (2, true));
    EXPECT_DOUBLE_EQ (a.getTempoMark (1)->positionSeconds, 2.0);
    // Measure mark 1 is now the 6/8 mark at measure 5, after five 4/4 measures: 20q.
    EXPECT_EQ (a.getMeasureMark (1)->positionBlick, 20 * q);

    ASSERT_TRUE (root.manager.undo());
    ASSERT_EQ (a.getNumTempoMarks(), 3);
    ASSERT_EQ (a.getNumMeasureMarks(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto &t = *a.getTempoMark (i), &tb = *before.getTempoMark (i);
        EXPECT_EQ (t.position, tb.position) << i;
        EXPECT_EQ (t.bpm, tb.bpm) << i;
        // Exact equality on the cached seconds: undo must give back the same double, not a nearly
        // equal one.
        EXPECT_EQ (t.positionSeconds, tb.positionSeconds) << i;

        const auto &m = *a.getMeasureMark (i), &mb = *before.getMeasureMark (i);
        EXPECT_EQ (m.position, mb.position) << i;
        EXPECT_EQ (m.numerator, mb.numerator) << i;
        EXPECT_EQ (m.denominator, mb.denominator) << i;
        EXPECT_EQ (m.positionBlick, mb.positionBlick) << i;
    }
}

TEST (TimeAxisTest, MeasuresFarFromTheMarksDoNotOverflow)
{
    // The only mark is at measure 2, so every measure, including those before it, is 4/4.
    const auto axis = makeAxis ({}, { { 2, 4, 4 } });
    constexpr auto lowest = std::numeric_limits<juce::int32>::min();
    constexpr auto highest = std::numeric_limits<juce::int32>::max();

    // Measures before the first mark count back from it; int32 min times whole still fits in
    // int64.
    EXPECT_EQ (axis.getBlickFromMeasure (lowest), ((juce::int64) lowest - 2) * whole + 8 * q);
    EXPECT_EQ (axis.getBlickFromMeasure (highest), ((juce::int64) highest - 2) * whole + 8 * q);

    // A first mark at the lowest measure: everything before it counts from 0 in 4/4.
    const auto farBack = makeAxis ({}, { { lowest, 4, 4 }, { 0, 3, 4 } });
    EXPECT_EQ (farBack.getMeasureMark (0)->positionBlick, (juce::int64) lowest * whole);
    EXPECT_EQ (farBack.getMeasureMark (1)->positionBlick, 0);
}

TEST (TimeAxisTest, ExtremeMarksAndQueriesSaturateInsteadOfOverflowing)
{
    constexpr auto i32min = std::numeric_limits<juce::int32>::min();
    constexpr auto i32max = std::numeric_limits<juce::int32>::max();
    constexpr auto i64min = std::numeric_limits<juce::int64>::min();
    constexpr auto i64max = std::numeric_limits<juce::int64>::max();
    constexpr juce::int32 billion = 1000000000;

    // 1000/1 from measure 10^9: the measure a script can reach lies far past the blick range.
    const std::vector<MeasureMark> huge { { 0, 4, 4 }, { billion, 1000, 1 } };
    auto hugeThenLast = huge;
    hugeThenLast.push_back ({ i32max, 4, 4 }); // starts beyond the blick range
    const std::vector<MeasureMark> firstAtLowest { { i32min, 1000, 1 } };

    enum Query
    {
        blickFromMeasure,
        measureAt
    };
    struct Case
    {
        const char* name;
        std::vector<MeasureMark> marks;
        Query query;
        juce::int64 argument;
        juce::int64 expected;
    };

    // Traced: below i64max the 1000/1 region holds floor((i64max - billion * whole) / (1000 *
    // whole)) whole measures, about 2.27 million, and billion plus that gives 1002267918. From the
    // lowest mark, the distance to i64max exceeds int64, yet the answer is i32min plus about 5.4
    // million measures. Blicks before the first mark answer measure 0.
    const Case cases[] = {
        { "last measure after 1000/1", huge, blickFromMeasure, i32max, i64max },
        { "first measure after the mark", huge, blickFromMeasure, billion + 1, (juce::int64) billion * whole + 1000 * whole },
        { "lowest measure before the marks", huge, blickFromMeasure, i32min, (juce::int64) i32min * whole },
        { "largest blick under 1000/1", huge, measureAt, i64max, 1002267918 },
        { "a mark past the blick range", hugeThenLast, blickFromMeasure, i32max, i64max },
        { "just before that mark", hugeThenLast, blickFromMeasure, i32max - 1, i64max },
        { "largest blick before that mark", hugeThenLast, measureAt, i64max, 1002267918 },
        { "lowest blick before the first mark", hugeThenLast, measureAt, i64min, 0 },
        { "every measure from the lowest", firstAtLowest, blickFromMeasure, i32max, i64max },
        { "largest blick from the lowest mark", firstAtLowest, measureAt, i64max, -2142068247 },
        { "lowest blick before the lowest mark", firstAtLowest, measureAt, i64min, 0 },
    };

    for (const auto& c : cases)
    {
        const auto axis = makeAxis ({}, c.marks);
        // The measureAt result is widened to int64 so both queries share one expected column.
        const auto result = c.query == blickFromMeasure ? axis.getBlickFromMeasure ((juce::int32) c.argument)
                                                        : (juce::int64) axis.getMeasureAt (c.argument);
        EXPECT_EQ (result, c.expected) << c.name;
    }

    // The cached start of a mark beyond the range is the largest blick; the
    // same marks set through undoable edits give the same cache.
    AxisRoot root;
    // The marks are added as recorded edits; the undo below reverts only the edit made in its own
    // transaction.
    for (const auto& m : hugeThenLast)
        ASSERT_GE (root.axis.addMeasureMark (true, m), 0);
    ASSERT_EQ (root.axis.getNumMeasureMarks(), 3);
    // Measure i32max starts beyond the blick range, so its cached start saturates to i64max.
    EXPECT_EQ (root.axis.getMeasureMark (2)->positionBlick, i64max);
    root.beginNewTransaction();
    ASSERT_TRUE (root.axis.editMeasureMark ({ billion, 4, 4 }, true));
    // With 4/4 from measure 10^9 on, measure i32max starts at i32max * whole, which fits.
    EXPECT_EQ (root.axis.getMeasureMark (2)->positionBlick, (juce::int64) i32max * whole);
    ASSERT_TRUE (root.manager.undo());
    ASSERT_EQ (root.axis.getNumMeasureMarks(), 3);
    // Undo brings back the 1000/1 signature and with it the saturated cache.
    EXPECT_EQ (root.axis.getMeasureMark (2)->positionBlick, i64max);

    // Tempo marks at both ends of the blick range: the distance between them
    // does not fit 64 bits, yet the seconds come out finite and ordered.
    const auto ends = makeAxis ({ { i64min, 60.0 }, { i64max, 120.0 } }, {});
    const double lowestSeconds = -6535836193.916366; // 2^63 blicks at 120 bpm before 0
    EXPECT_DOUBLE_EQ (ends.getTempoMark (0)->positionSeconds, lowestSeconds);
    // Mark 1's seconds are mark 0's seconds plus that span divided by q.
    EXPECT_DOUBLE_EQ (ends.getTempoMark (1)->positionSeconds, 19607508581.749096);
    EXPECT_DOUBLE_EQ (ends.getSecondsFromBlick (i64max), 19607508581.749096);
    EXPECT_DOUBLE_EQ (ends.getSecondsFromBlick (i64min), lowestSeconds);
    // Times past either end map to the ends of the blick range.
    EXPECT_EQ (ends.getBlickFromSeconds (1.0e30), i64max);
    EXPECT_EQ (ends.getBlickFromSeconds (-1.0e30), i64min);
}

TEST (TimeAxisTest, RefusedEditsChangeNothingAndRecordNothing)
{
    AxisRoot root;
    // The setup is unrecorded, so canUndo starts false and only an accepted edit could change it.
    root.axis.addTempoMark (false, { 0, 120.0 });
    root.axis.addMeasureMark (false, { 0, 4, 4 });
    AxisEventLog log;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        std::function<bool()> edit; // true when the edit was accepted
    };

    auto& a = root.axis;
    // Each case must be refused: a duplicate position, a mark that is not there, a tempo that is
    // not finite and positive, or a signature with a zero or negative part.
    const Case cases[] = {
        { "tempo at an occupied blick", [&] { return a.addTempoMark (true, { 0, 100.0 }) >= 0; } },
        { "measure mark at an occupied measure", [&] { return a.addMeasureMark (true, { 0, 3, 4 }) >= 0; } },
        { "remove a tempo mark that is not there", [&] { return a.removeTempoMark (5, true); } },
        { "remove a measure mark that is not there", [&] { return a.removeMeasureMark (3, true); } },
        { "edit a tempo mark that is not there", [&] { return a.editTempoMark ({ 5, 100.0 }, true); } },
        { "edit a measure mark that is not there", [&] { return a.editMeasureMark ({ 3, 3, 4 }, true); } },
        { "tempo 0", [&] { return a.addTempoMark (true, { q, 0.0 }) >= 0; } },
        { "tempo -1", [&] { return a.addTempoMark (true, { q, -1.0 }) >= 0; } },
        { "tempo NaN", [&] { return a.addTempoMark (true, { q, nan }) >= 0; } },
        { "tempo infinite", [&] { return a.addTempoMark (true, { q, inf }) >= 0; } },
        { "edit to tempo 0", [&] { return a.editTempoMark ({ 0, 0.0 }, true); } },
        { "edit to tempo NaN", [&] { return a.editTempoMark ({ 0, nan }, true); } },
        { "denominator 0", [&] { return a.addMeasureMark (true, { 1, 4, 0 }) >= 0; } },
        { "numerator 0", [&] { return a.addMeasureMark (true, { 1, 0, 4 }) >= 0; } },
        { "negative denominator", [&] { return a.addMeasureMark (true, { 1, 4, -4 }) >= 0; } },
        { "edit to denominator 0", [&] { return a.editMeasureMark ({ 0, 4, 0 }, true); } },
    };

    // The counts use ASSERT, so a mark that a refused edit still added stops the test instead of
    // failing every later case.
    for (const auto& c : cases)
    {
        EXPECT_FALSE (c.edit()) << c.what;
        EXPECT_TRUE (log.lines.empty()) << c.what;
        EXPECT_FALSE (root.manager.canUndo()) << c.what;
        ASSERT_EQ (a.getNumTempoMarks(), 1) << c.what;
        ASSERT_EQ (a.getNumMeasureMarks(), 1) << c.what;
        EXPECT_EQ (a.getTempoMark (0)->bpm, 120.0) << c.what;
        EXPECT_EQ (a.getMeasureMark (0)->numerator, 4) << c.what;
        EXPECT_EQ (a.getMeasureMark (0)->denominator, 4) << c.what;
    }

    EXPECT_TRUE (TimeAxis::isValidTempo (0.001));
    // -0.0 is refused even though it compares equal to 0.0, while a tempo as small as 0.001 bpm is
    // accepted.
    EXPECT_FALSE (TimeAxis::isValidTempo (-0.0));
    EXPECT_TRUE (TimeAxis::isValidSignature (1, 1));
    EXPECT_FALSE (TimeAxis::isValidSignature (1, 0));
}

TEST (TimeAxisTest, UndoAndRedoSendTheEventsOfOrdinaryEdits)
{
    struct Case
    {
        const char* what;
        std::function<void (TimeAxis&)> edit;
        std::vector<std::string> done, undone, redone;
    };

    // Lines read "kind type position oldIndex newIndex". The expectations give type 0 for an add,
    // 1 for an edit and 2 for a removal. Undo reports the opposite of an add or a removal and
    // reports an edit again as 1, while redo repeats the original line. An add at q lands after
    // the mark at 0, so both of its indexes are 1.
    const Case cases[] = {
        { "add tempo", [] (TimeAxis& a) { a.addTempoMark (true, { q, 90.0 }); }, { "tempo 0 " + std::to_string (q) + " 1 1" }, { "tempo 2 " + std::to_string (q) + " 1 1" }, { "tempo 0 " + std::to_string (q) + " 1 1" } },
        { "remove tempo", [] (TimeAxis& a) { a.removeTempoMark (0, true); }, { "tempo 2 0 0 0" }, { "tempo 0 0 0 0" }, { "tempo 2 0 0 0" } },
        { "edit tempo", [] (TimeAxis& a) { a.editTempoMark ({ 0, 75.0 }, true); }, { "tempo 1 0 0 0" }, { "tempo 1 0 0 0" }, { "tempo 1 0 0 0" } },
        { "add measure", [] (TimeAxis& a) { a.addMeasureMark (true, { 3, 7, 8 }); }, { "measure 0 3 1 1" }, { "measure 2 3 1 1" }, { "measure 0 3 1 1" } },
        { "remove measure", [] (TimeAxis& a) { a.removeMeasureMark (0, true); }, { "measure 2 0 0 0" }, { "measure 0 0 0 0" }, { "measure 2 0 0 0" } },
        { "edit measure", [] (TimeAxis& a) { a.editMeasureMark ({ 0, 3, 4 }, true); }, { "measure 1 0 0 0" }, { "measure 1 0 0 0" }, { "measure 1 0 0 0" } },
    };

    for (const auto& c : cases)
    {
        // A fresh root and log for each case, so events and history do not carry over.
        AxisRoot root;
        auto& a = root.axis;
        a.addTempoMark (false, { 0, 120.0 });
        a.addMeasureMark (false, { 0, 4, 4 });
        // before and after are parentless copies, unaffected by the undo and redo applied to a.
        const TimeAxis before (a);
        AxisEventLog log;

        root.beginNewTransaction();
        c.edit (a);
        const TimeAxis after (a);
        EXPECT_EQ (log.lines, c.done) << c.what;

        log.lines.clear();
        ASSERT_TRUE (root.manager.undo()) << c.what;
        EXPECT_EQ (log.lines, c.undone) << c.what;
        EXPECT_TRUE (root.manager.canRedo()) << c.what;

        // Undo gives back equal marks at the same indices.
        ASSERT_EQ (a.getNumTempoMarks(), before.getNumTempoMarks()) << c.what;
        ASSERT_EQ (a.getNumMeasureMarks(), before.getNumMeasureMarks()) << c.what;
        for (int i = 0; i < a.getNumTempoMarks(); ++i)
        {
            EXPECT_EQ (a.getTempoMark (i)->position, before.getTempoMark (i)->position) << c.what;
            EXPECT_EQ (a.getTempoMark (i)->bpm, before.getTempoMark (i)->bpm) << c.what;
        }
        for (int i = 0; i < a.getNumMeasureMarks(); ++i)
        {
            EXPECT_EQ (a.getMeasureMark (i)->position, before.getMeasureMark (i)->position) << c.what;
            EXPECT_EQ (a.getMeasureMark (i)->numerator, before.getMeasureMark (i)->numerator) << c.what;
            EXPECT_EQ (a.getMeasureMark (i)->denominator, before.getMeasureMark (i)->denominator) << c.what;
        }

        log.lines.clear();
        ASSERT_TRUE (root.manager.redo()) << c.what;
        EXPECT_EQ (log.lines, c.redone) << c.what;
        EXPECT_EQ (a.getNumTempoMarks(), after.getNumTempoMarks()) << c.what;
        EXPECT_EQ (a.getNumMeasureMarks(), after.getNumMeasureMarks()) << c.what;
        // A removal case leaves no marks of that kind after redo, so these first-mark checks are
        // guarded.
        if (a.getNumTempoMarks() > 0)
        {
            EXPECT_EQ (a.getTempoMark (0)->bpm, after.getTempoMark (0)->bpm) << c.what;
        }
        if (a.getNumMeasureMarks() > 0)
        {
            EXPECT_EQ (a.getMeasureMark (0)->numerator, after.getMeasureMark (0)->numerator) << c.what;
        }
    }
}

TEST (TimeAxisTest, MarksAreKeptSortedAndUnique)
{
    // add returns the sorted index: the mark at 0 goes before 4q and returns 0, and 2q goes
    // between them and returns 1. A second mark at 2q returns -1 and leaves the first in place.
    TimeAxis axis;
    EXPECT_EQ (axis.addTempoMark (false, { 4 * q, 60.0 }), 0);
    EXPECT_EQ (axis.addTempoMark (false, { 0, 120.0 }), 0);
    EXPECT_EQ (axis.addTempoMark (false, { 2 * q, 90.0 }), 1);
    EXPECT_EQ (axis.addTempoMark (false, { 2 * q, 91.0 }), -1);
    EXPECT_EQ (axis.getNumTempoMarks(), 3);
    EXPECT_EQ (axis.getTempoMark (2)->position, 4 * q);

    EXPECT_EQ (axis.addMeasureMark (false, { 5, 3, 4 }), 0);
    EXPECT_EQ (axis.addMeasureMark (false, { 1, 2, 4 }), 0);
    EXPECT_EQ (axis.addMeasureMark (false, { 5, 4, 4 }), -1);
    EXPECT_EQ (axis.getMeasureMark (1)->position, 5);
    // getTempoMarkAt returns the mark in effect at the blick, and the first mark for blicks before
    // all marks.
    EXPECT_EQ (axis.getTempoMarkAt (3 * q)->bpm, 90.0);
    EXPECT_EQ (axis.getTempoMarkAt (-5)->position, 0);
}

TEST (TimeAxisTest, ACopyHasMarksOfItsOwn)
{
    AxisRoot root;
    root.axis.addTempoMark (false, { 0, 120.0 });
    root.axis.addMeasureMark (false, { 0, 4, 4 });

    // A copy starts without a parent, so its recorded edits apply at once and never reach
    // root.manager.
    TimeAxis copy (root.axis);
    EXPECT_EQ (copy.getParent(), nullptr);
    copy.editTempoMark ({ 0, 60.0 }, true);
    copy.addMeasureMark (true, { 2, 3, 4 });
    EXPECT_EQ (root.axis.getTempoMark (0)->bpm, 120.0);
    EXPECT_EQ (root.axis.getNumMeasureMarks(), 1);
    EXPECT_FALSE (root.manager.canUndo());

    TimeAxis assigned;
    assigned.addTempoMark (false, { 5, 200.0 });
    // copyFrom replaces the existing marks rather than merging, so the 200 bpm mark is gone.
    assigned.copyFrom (copy);
    ASSERT_EQ (assigned.getNumTempoMarks(), 1);
    EXPECT_EQ (assigned.getTempoMark (0)->bpm, 60.0);
    // The copy's 3/4 mark at measure 2 starts after two 4/4 measures: 8q.
    EXPECT_EQ (assigned.getMeasureMark (1)->positionBlick, 8 * q);
    copy.clearMeasureMarks();
    // assigned holds marks of its own after copyFrom, so clearing the copy leaves it with two.
    EXPECT_EQ (assigned.getNumMeasureMarks(), 2);
}

TEST (TimeAxisTest, WithoutMarksTheDefaultsApply)
{
    AxisRoot root;
    auto& a = root.axis;
    a.addTempoMark (false, { 0, 60.0 });
    a.addMeasureMark (false, { 0, 3, 4 });

    // Both removals share one transaction, so the single undo below restores both.
    root.beginNewTransaction();
    ASSERT_TRUE (a.removeMeasureMark (0, true));
    ASSERT_TRUE (a.removeTempoMark (0, true));

    // The defaults apply: 4/4 measures and 120 bpm, so 2q is one second.
    EXPECT_EQ (a.getBlickFromMeasure (3), 3 * whole);
    EXPECT_EQ (a.getMeasureAt (5 * whole), 0);
    EXPECT_EQ (a.getMeasureMarkAt (3), nullptr);
    EXPECT_EQ (a.getMeasureMarkAtBlick (whole), nullptr);
    EXPECT_EQ (a.getTempoMarkAt (0), nullptr);
    EXPECT_DOUBLE_EQ (a.getSecondsFromBlick (2 * q), 1.0);

    // Undo puts both back.
    root.manager.undo();
    // With the 3/4 mark back, measure 3 starts at 3 * 3q; with 60 bpm back, q lasts one second.
    EXPECT_EQ (a.getBlickFromMeasure (3), 9 * q);
    EXPECT_DOUBLE_EQ (a.getSecondsFromBlick (q), 1.0);
}
