/*
 * Tests the Automation curve: defaults, interpolation, clamping into the parameter range, and
 * point edits with their change events and undo. It also covers simplification and dragging of
 * selected points. GroupRoot supplies a group that owns one curve per parameter type, plus the
 * undo manager used for transactions. EventLog records notifications as strings, where the first
 * pair in "data differ" is the changed span and the second is the wider shape range; take returns
 * the lines so far and clears them.
 */
#include "GroupFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace groupfixture;
using Points = std::vector<Automation::Point>;

TEST (AutomationTest, CurveWithoutPointsAnswersItsDefault)
{
    // Expected default per parameter type, indexed by the type number.
    const float defaults[] = { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };

    for (int type = 0; type < ParameterType::count; ++type)
    {
        Automation curve (type);
        // Before, at and after position zero, every method answers the default when the curve has
        // no points.
        for (auto t : { (juce::int64) -q, (juce::int64) 0, 5 * q })
            for (int method = 0; method < 3; ++method)
                EXPECT_EQ (curve.getValueAt (t, method), defaults[type]) << "type " << type;

        EXPECT_EQ (curve.getInterpolationMethod(), InterpolationMethod::cubic);
    }
}

TEST (AutomationTest, InterpolationValues)
{
    Automation one (ParameterType::loudness);
    one.add (q, -6.0f, false);

    Automation two (ParameterType::loudness);
    two.add (0, 0.0f, false);
    two.add (4 * q, -8.0f, false);

    Automation three (ParameterType::tension);
    three.addPoints ({ { 0, 0.0f }, { q, 1.0f }, { 2 * q, 0.0f } }, false);

    struct Case
    {
        const char* what;
        const Automation& curve;
        juce::int64 t;
        juce::int32 method;
        float expected;
        float tolerance;
    };

    // Two points from 0 down to -8 over 4q give -2 at q and -6 at 3q. Cosine between 0 and 1 at a
    // quarter of the way gives (1 - cos(pi/4)) / 2 = 0.146447. The falling side of the symmetric
    // three-point curve mirrors the rising side, so cubic answers the same value at q/2 and 3q/2.
    const Case cases[] = {
        { "one point, before it", one, -10 * q, InterpolationMethod::cubic, -6.0f, 0.0f },
        { "one point, after it", one, 10 * q, InterpolationMethod::linear, -6.0f, 0.0f },
        { "one point, at it", one, q, InterpolationMethod::cosine, -6.0f, 0.0f },
        { "two points, cubic is linear", two, q, InterpolationMethod::cubic, -2.0f, 1e-6f },
        { "two points, linear", two, 3 * q, InterpolationMethod::linear, -6.0f, 1e-6f },
        { "two points, before the first", two, -q, InterpolationMethod::cubic, 0.0f, 0.0f },
        { "cosine", three, q / 4, InterpolationMethod::cosine, 0.146447f, 1e-5f },
        { "cubic", three, q / 2, InterpolationMethod::cubic, 0.514706f, 1e-5f },
        { "cubic, falling side", three, 3 * q / 2, InterpolationMethod::cubic, 0.514706f, 1e-5f },
        { "linear on the same points", three, q / 2, InterpolationMethod::linear, 0.5f, 1e-6f },
        { "at the last point", three, 2 * q, InterpolationMethod::cubic, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.curve.getValueAt (c.t, c.method), c.expected, c.tolerance) << c.what;

    // get uses the curve's own method.
    EXPECT_NEAR (three.get (q / 2), 0.514706f, 1e-5f);
}

TEST (AutomationTest, ValuesAreClampedIntoTheRange)
{
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        juce::int32 type;
        float in, stored;
    };

    // Loudness clamps into -48..12 and pitchDelta into -1200..1200. Infinities clamp to the ends
    // of the tension range, and NaN is stored as 1.0 for vibratoEnv. Type 17 clamps to 1200,
    // matching the pitchDelta entry that findParameterDefinition returns for unknown types.
    const Case cases[] = {
        { ParameterType::loudness, -60.0f, -48.0f },
        { ParameterType::loudness, 20.0f, 12.0f },
        { ParameterType::pitchDelta, -5000.0f, -1200.0f },
        { ParameterType::vibratoEnv, std::nanf (""), 1.0f },
        { ParameterType::tension, inf, 1.0f },
        { ParameterType::tension, -inf, -1.0f },
        { ParameterType::voicing, 0.5f, 0.5f },
        { 17, 5000.0f, 1200.0f }, // an unknown type uses the first row
    };

    for (const auto& c : cases)
    {
        Automation curve (c.type);
        curve.add (0, c.in, false);
        EXPECT_EQ (curve.getCommittedPoints().at (0), c.stored) << c.type << " " << c.in;
    }
}

TEST (AutomationTest, PointEditsAnnounceAndRecordOnlyChanges)
{
    GroupRoot root;
    auto& curve = *root.group.getParameter (ParameterType::loudness);
    curve.setInterpolationMethod (InterpolationMethod::linear, false);
    EventLog log;

    // -60 clamps to -48. add returns true because a new point was created, and it announces that
    // single position as both span and shape range.
    EXPECT_TRUE (curve.add (q, -60.0f, true));
    EXPECT_EQ (log.take(), (std::vector<std::string> { "data differ (" + str (q) + "," + str (q) + ") (" + str (q) + "," + str (q) + ")" }));
    EXPECT_EQ (root.manager.getNumActionsInCurrentTransaction(), 1);

    // The same value again: nothing sent, nothing recorded.
    root.beginNewTransaction();
    // -48 equals the stored, already clamped value, so the call changes nothing, sends nothing and
    // records nothing.
    EXPECT_FALSE (curve.add (q, -48.0f, true));
    EXPECT_TRUE (log.take().empty());
    EXPECT_EQ (root.manager.getNumActionsInCurrentTransaction(), 0);

    // A new value at a taken position: false, but changed and announced.
    EXPECT_FALSE (curve.add (q, -3.0f, true));
    EXPECT_EQ (curve.getCommittedPoints().at (q), -3.0f);
    EXPECT_EQ (log.take().size(), 1u);

    // The shape range reaches the neighbours of the changed span.
    EXPECT_EQ (curve.addPoints ({ { 0, 1.0f }, { 2 * q, 2.0f }, { 3 * q, 3.0f } }, false), 3);
    log.take();
    // 2q is overwritten and only 2q+1 is new, so the count is 1. The shape range widens to the
    // neighbours q and 3q.
    EXPECT_EQ (curve.addPoints ({ { 2 * q, 5.0f }, { 2 * q + 1, 5.0f } }, false), 1);
    EXPECT_EQ (log.take(), (std::vector<std::string> { "data differ (" + str (2 * q) + "," + str (2 * q + 1) + ") (" + str (q) + "," + str (3 * q) + ")" }));

    // The addPoints calls were not recorded, so this undo takes back only the -3 change made in
    // the current transaction.
    root.manager.undo();
    EXPECT_EQ (curve.getCommittedPoints().at (q), -48.0f);
}

TEST (AutomationTest, RangesOfRemovalAndOfPointLists)
{
    GroupRoot root;
    auto& curve = *root.group.getParameter (ParameterType::tension);
    curve.addPoints ({ { 0, 0.1f }, { 10, 0.2f }, { 20, 0.3f }, { 30, 0.4f } }, false);

    // getPoints includes both ends, so 10 and 20 are returned; a span holding no point gives an
    // empty list.
    EXPECT_EQ (curve.getPoints (10, 20), (Points { { 10, 0.2f }, { 20, 0.3f } }));
    EXPECT_EQ (curve.getPoints (11, 19), Points {});

    // removeRange is half-open: 10 and 20 go, while 30 stays.
    EXPECT_TRUE (curve.removeRange (10, 30));
    EXPECT_EQ (curve.getAllPoints(), (Points { { 0, 0.1f }, { 30, 0.4f } }));
    EXPECT_FALSE (curve.removeRange (1, 29));
    EXPECT_FALSE (curve.remove (5));
    EXPECT_TRUE (root.manager.canUndo()); // always recorded

    // Both removals belong to the one open transaction, so a single undo restores all four points.
    root.manager.undo();
    EXPECT_EQ (curve.getAllPoints().size(), 4u);

    curve.removeAll (true);
    EXPECT_TRUE (curve.getAllPoints().empty());
    root.manager.undo();
    EXPECT_EQ (curve.getAllPoints().size(), 4u);
}

TEST (AutomationTest, InterpolationMethodChange)
{
    GroupRoot root;
    auto& curve = *root.group.getParameter (ParameterType::gender);
    curve.addPoints ({ { 5, 0.1f }, { 50, 0.2f } }, false);
    EventLog log;

    // Setting the method the curve already has, or the unknown value 9, does nothing: no event is
    // sent and no undo step is recorded.
    curve.setInterpolationMethod (InterpolationMethod::cubic, true);
    curve.setInterpolationMethod (9, true);
    EXPECT_TRUE (log.take().empty());
    EXPECT_FALSE (root.manager.canUndo());

    // A real change announces the data span of all points, then the method; undo and redo each
    // send the same pair.
    const std::vector<std::string> pair { "data differ (5,50) (0,50)", "method" };
    curve.setInterpolationMethod (InterpolationMethod::cosine, true);
    EXPECT_EQ (log.take(), pair);
    root.manager.undo();
    EXPECT_EQ (curve.getInterpolationMethod(), InterpolationMethod::cubic);
    EXPECT_EQ (log.take(), pair);
    root.manager.redo();
    EXPECT_EQ (curve.getInterpolationMethod(), InterpolationMethod::cosine);
    EXPECT_EQ (log.take(), pair);

    // Without points only the method event.
    auto& empty = *root.group.getParameter (ParameterType::voicing);
    // Not recorded, and with no points there is no data event, only the method event.
    empty.setInterpolationMethod (InterpolationMethod::linear, false);
    EXPECT_EQ (log.take(), std::vector<std::string> { "method" });
}

TEST (AutomationTest, ParameterTableLookups)
{
    // Loudness sits at index 2. The range and labels checked here are the same ones used for
    // clamping above.
    const auto known = findParameterDefinition (ParameterType::loudness);
    EXPECT_EQ (known.index, 2);
    EXPECT_EQ (known.definition.typeName, "loudness");
    EXPECT_EQ (known.definition.range, juce::Range<float> (-48.0f, 12.0f));
    EXPECT_EQ (known.definition.maxLabel, "dB");

    // Any unknown type falls back to index 7, the pitchDelta row, and an unknown name also falls
    // back to pitchDelta.
    const auto unknown = findParameterDefinition (42);
    EXPECT_EQ (unknown.index, 7);
    EXPECT_EQ (unknown.definition.typeName, "pitchDelta");

    EXPECT_EQ (findParameterDefinitionByName ("voicing").defaultValue, 1.0f);
    EXPECT_EQ (findParameterDefinitionByName ("voicing").minLabel, "Unvoiced");
    EXPECT_EQ (findParameterDefinitionByName ("nothing").typeName, "pitchDelta");
    EXPECT_EQ (findParameterDefinitionByName ("vibratoEnv").range, juce::Range<float> (0.0f, 2.0f));

    // An unknown name maps to 0, which is linear, while an out-of-range number maps to an empty
    // name.
    EXPECT_EQ (interpolationMethodFromString ("xyz"), 0);
    EXPECT_EQ (interpolationMethodFromString ("cubic"), 2);
    EXPECT_EQ (interpolationMethodFromString ("cosine"), 1);
    EXPECT_EQ (interpolationMethodToString (5), "");
    EXPECT_EQ (interpolationMethodToString (0), "linear");
}

TEST (AutomationTest, SimplifyRemovesPointsWithinTolerance)
{
    struct Case
    {
        const char* what;
        Points points;
        double tolerance;
        bool removed;
    };

    // A curve with two points never loses one. A middle point 0.001 off the line between its
    // neighbours goes at tolerance 0.002, while 0.0013 stays. Even with from and to both 0 the
    // point at q is thinned.
    const Case cases[] = {
        { "two points", { { 0, 0.0f }, { q, 5.0f } }, 1.0, false },
        { "small bump goes", { { 0, 0.0f }, { q, 0.001f }, { 2 * q, 0.0f } }, 0.002, true },
        { "larger bump stays", { { 0, 0.0f }, { q, 0.0013f }, { 2 * q, 0.0f } }, 0.002, false },
    };

    for (const auto& c : cases)
    {
        GroupRoot root;
        auto& curve = *root.group.getParameter (ParameterType::loudness);
        curve.addPoints (c.points, false);
        EventLog log;

        EXPECT_EQ (curve.simplify (true, 0, 0, 0.05, c.tolerance), c.removed) << c.what;
        EXPECT_EQ (curve.getAllPoints().size(), c.points.size() - (c.removed ? 1 : 0)) << c.what;
        EXPECT_EQ (log.take().size(), c.removed ? 1u : 0u) << c.what;
        EXPECT_EQ (root.manager.canUndo(), c.removed) << c.what;

        if (c.removed)
        {
            root.manager.undo();
            EXPECT_EQ (curve.getAllPoints(), c.points) << c.what;
        }
    }

    // Only the span [from, to) is thinned.
    Automation curve (ParameterType::loudness);
    curve.addPoints ({ { 0, 0.0f }, { q, 0.001f }, { 2 * q, 0.0f }, { 3 * q, 0.001f }, { 4 * q, 0.0f } }, false);
    // The bump at 3q is not removed for the span [2q, 4q), whereas [0, 3q) removes the bump at q.
    // That leaves four points, with q gone.
    EXPECT_FALSE (curve.simplify (false, 2 * q, 4 * q, 0.05, 0.002));
    EXPECT_TRUE (curve.simplify (false, 0, 3 * q, 0.05, 0.002));
    EXPECT_EQ (curve.getAllPoints().size(), 4u);
    EXPECT_EQ (curve.getCommittedPoints().count (q), 0u);
}

TEST (AutomationTest, PointEditsOfOneTransactionMerge)
{
    GroupRoot root;
    auto& curve = *root.group.getParameter (ParameterType::tension);
    auto& other = *root.group.getParameter (ParameterType::gender);
    const Points before { { 0, 0.1f }, { 100, 0.2f }, { 200, 0.3f } };
    curve.addPoints (before, false);

    // Every edit below touches one curve within one transaction, so they merge into a single undo
    // action that spans adds, an overwrite, removals and unsorted additions.
    root.beginNewTransaction();
    curve.add (50, 0.9f, true);             // new point
    curve.add (100, -0.5f, true);           // overwrite
    curve.removePoints ({ 50, 200 }, true); // the new point goes again, an old one too
    curve.addPoints ({ { 300, 0.7f }, { 0, 0.6f } }, true);
    const auto after = curve.getAllPoints();
    EXPECT_EQ (root.manager.getNumActionsInCurrentTransaction(), 1);

    root.manager.undo();
    EXPECT_EQ (curve.getAllPoints(), before);
    root.manager.redo();
    EXPECT_EQ (curve.getAllPoints(), after);

    // Two curves: two actions.
    root.beginNewTransaction();
    curve.add (400, 0.1f, true);
    other.add (400, 0.1f, true);
    curve.add (500, 0.1f, true);
    // The third edit does not merge with the first, because the other curve's action lies between
    // them.
    EXPECT_EQ (root.manager.getNumActionsInCurrentTransaction(), 3);

    // A new transaction does not merge with the last one.
    root.beginNewTransaction();
    curve.add (600, 0.1f, true);
    EXPECT_EQ (root.manager.getNumActionsInCurrentTransaction(), 1);
    // The first undo takes back the point at 600 and the second takes back the whole 400/400/500
    // transaction, leaving other empty again.
    root.manager.undo();
    root.manager.undo();
    EXPECT_EQ (curve.getAllPoints(), after);
    EXPECT_TRUE (other.getAllPoints().empty());
}

TEST (AutomationTest, DraggingPoints)
{
    GroupRoot root;
    auto& curve = *root.group.getParameter (ParameterType::tension);
    const Points before { { 0, 0.1f }, { 100, 0.2f }, { 300, 0.3f } };
    curve.addPoints (before, false);
    EventLog log;

    root.beginNewTransaction();
    // 55 matches no point and is ignored; only 0 and 100 are dragged.
    curve.beginEdit ({ 0, 100, 55 });
    EXPECT_TRUE (curve.isEditing());

    // Distinct deltas: a value delta taken as blicks would show.
    curve.moveEditedPoints (0.25f, 1000);
    // Each move is applied to the start positions: 0 goes to 1000 with 0.1 + 0.25 = 0.35, 100 goes
    // to 1100 with 0.45, and the unselected 300 stays put.
    EXPECT_EQ (curve.getAllPoints(), (Points { { 300, 0.3f }, { 1000, 0.35f }, { 1100, 0.45f } }));
    EXPECT_NEAR (curve.get (1000), 0.35f, 1e-6f);
    EXPECT_EQ (log.take(), std::vector<std::string> { "data same (0,0) (0,0)" });

    // The point at 100 lands on the unselected one at 300 and loses.
    curve.moveEditedPoints (2.0f, 200);
    EXPECT_EQ (curve.getAllPoints(), (Points { { 200, 1.0f }, { 300, 0.3f } }));
    // Committing sends one "data differ" event covering the original and the final positions.
    curve.finishEdit();
    const Points after { { 200, 1.0f }, { 300, 0.3f } };
    EXPECT_EQ (curve.getAllPoints(), after);
    EXPECT_FALSE (curve.isEditing());
    EXPECT_EQ (log.lines.back(), "data differ (0,200) (0,300)");

    root.manager.undo();
    EXPECT_EQ (curve.getAllPoints(), before);
    root.manager.redo();
    EXPECT_EQ (curve.getAllPoints(), after);

    // Finishing without an edit does nothing.
    log.take();
    // Without an active edit, neither finishEdit nor moveEditedPoints sends anything.
    curve.finishEdit();
    curve.moveEditedPoints (1.0f, 1);
    EXPECT_TRUE (log.take().empty());
}

TEST (AutomationTest, DragsStopAtTheEndsOfTheBlickRange)
{
    constexpr auto lowest = std::numeric_limits<juce::int64>::min();
    constexpr auto highest = std::numeric_limits<juce::int64>::max();

    struct Case
    {
        Points dragged;
        juce::int64 delta;
        Points expected;
    };

    // Positions clamp at the int64 ends. A selection moves only as far as its most limited point
    // allows: highest - 20 can move just 20, so -5 also moves only 20, to 15. A selection already
    // at an end in the direction of travel does not move.
    const Case cases[] = {
        { { { highest - 10, 0.1f } }, highest, { { highest, 0.1f } } },
        { { { lowest + 10, 0.1f } }, lowest, { { lowest, 0.1f } } },
        // The point nearest the end decides how far the whole selection goes.
        { { { -5, 0.1f }, { highest - 20, 0.2f } }, 100, { { 15, 0.1f }, { highest, 0.2f } } },
        { { { lowest, 0.1f }, { 7, 0.2f } }, -1, { { lowest, 0.1f }, { 7, 0.2f } } },
        { { { lowest, 0.1f }, { highest, 0.2f } }, 3, { { lowest, 0.1f }, { highest, 0.2f } } },
    };

    for (const auto& c : cases)
    {
        GroupRoot root;
        auto& curve = *root.group.getParameter (ParameterType::tension);
        curve.addPoints (c.dragged, false);

        std::vector<juce::int64> selected;

        for (const auto& point : c.dragged)
            selected.push_back (point.first);

        root.beginNewTransaction();
        curve.beginEdit (selected);
        curve.moveEditedPoints (0.0f, c.delta);
        EXPECT_EQ (curve.getAllPoints(), c.expected);
        curve.finishEdit();
        EXPECT_EQ (curve.getAllPoints(), c.expected);

        root.manager.undo();
        EXPECT_EQ (curve.getAllPoints(), c.dragged);
    }
}

TEST (AutomationTest, PointEditsDuringADragShowInTheDraggedCurve)
{
    // 100 and 200 are dragged: first to 1100 and 1200, after the edit to 2100 and 2200.
    const Points before { { 0, 0.1f }, { 100, 0.2f }, { 200, 0.3f }, { 300, 0.4f } };

    struct Case
    {
        const char* name;
        std::function<void (Automation&)> edit;
        Points during;    // after the edit
        Points afterMove; // after the next move, and once finished
    };

    // After the first move, the dragged view holds 1100 at 0.45 and 1200 at 0.55. A point added
    // onto 1100 wins there until the next move carries the dragged point on to 2100. A point added
    // where a dragged point started is independent of the drag.
    const Case cases[] = {
        { "add inside the dragged range", [] (Automation& c) { EXPECT_TRUE (c.add (1150, -0.5f, true)); }, { { 0, 0.1f }, { 300, 0.4f }, { 1100, 0.45f }, { 1150, -0.5f }, { 1200, 0.55f } }, { { 0, 0.1f }, { 300, 0.4f }, { 1150, -0.5f }, { 2100, 0.45f }, { 2200, 0.55f } } },
        { "add outside the dragged range", [] (Automation& c) { EXPECT_TRUE (c.add (50, 0.9f, true)); }, { { 0, 0.1f }, { 50, 0.9f }, { 300, 0.4f }, { 1100, 0.45f }, { 1200, 0.55f } }, { { 0, 0.1f }, { 50, 0.9f }, { 300, 0.4f }, { 2100, 0.45f }, { 2200, 0.55f } } },
        { "add onto a dragged point, which loses until it moves on", [] (Automation& c) { c.add (1100, -0.5f, true); }, { { 0, 0.1f }, { 300, 0.4f }, { 1100, -0.5f }, { 1200, 0.55f } }, { { 0, 0.1f }, { 300, 0.4f }, { 1100, -0.5f }, { 2100, 0.45f }, { 2200, 0.55f } } },
        { "add where a dragged point started", [] (Automation& c) { EXPECT_TRUE (c.add (100, -0.5f, true)); }, { { 0, 0.1f }, { 100, -0.5f }, { 300, 0.4f }, { 1100, 0.45f }, { 1200, 0.55f } }, { { 0, 0.1f }, { 100, -0.5f }, { 300, 0.4f }, { 2100, 0.45f }, { 2200, 0.55f } } },
        { "remove a dragged point at its current place", [] (Automation& c) { EXPECT_TRUE (c.remove (1100)); }, { { 0, 0.1f }, { 300, 0.4f }, { 1200, 0.55f } }, { { 0, 0.1f }, { 300, 0.4f }, { 2200, 0.55f } } },
        { "remove an undragged point", [] (Automation& c) { EXPECT_TRUE (c.remove (300)); }, { { 0, 0.1f }, { 1100, 0.45f }, { 1200, 0.55f } }, { { 0, 0.1f }, { 2100, 0.45f }, { 2200, 0.55f } } },
        { "remove a range holding one dragged point", [] (Automation& c) { EXPECT_TRUE (c.removeRange (1000, 1200)); }, { { 0, 0.1f }, { 300, 0.4f }, { 1200, 0.55f } }, { { 0, 0.1f }, { 300, 0.4f }, { 2200, 0.55f } } },
        { "remove everything, which ends the drag", [] (Automation& c) { c.removeAll (true); }, {}, {} },
    };

    // Checks the listed points, and that get reads the dragged view at each of them; an emptied
    // curve must answer its default.
    const auto expectCurve = [] (const Automation& curve, const Points& expected, const std::string& where) {
        EXPECT_EQ (curve.getAllPoints(), expected) << where;

        // The values answered come from the dragged view.
        for (const auto& [x, y] : expected)
            EXPECT_NEAR (curve.get (x), y, 1e-6f) << where << " at " << x;

        if (expected.empty())
        {
            EXPECT_EQ (curve.get (1100), curve.getDefaultValue()) << where;
        }
    };

    for (const auto& c : cases)
    {
        // Each edit runs once in its own transaction and once inside the drag's, and both
        // groupings must undo and redo to the same curves.
        for (const bool oneTransaction : { false, true })
        {
            const auto where = std::string (c.name) + (oneTransaction ? ", one transaction" : "");
            GroupRoot root;
            auto& curve = *root.group.getParameter (ParameterType::tension);
            curve.setInterpolationMethod (InterpolationMethod::linear, false);
            curve.addPoints (before, false);

            root.beginNewTransaction();
            curve.beginEdit ({ 100, 200 });
            curve.moveEditedPoints (0.25f, 1000);

            if (! oneTransaction)
                root.beginNewTransaction();

            c.edit (curve);
            expectCurve (curve, c.during, where + ", during the drag");

            if (! oneTransaction)
                root.beginNewTransaction();

            curve.moveEditedPoints (0.25f, 2000);
            expectCurve (curve, c.afterMove, where + ", after the next move");
            curve.finishEdit();
            EXPECT_FALSE (curve.isEditing()) << where;
            expectCurve (curve, c.afterMove, where + ", finished");
            // After finishEdit the committed map must match what the dragged view showed.
            EXPECT_EQ (curve.getCommittedPoints(), Automation::PointMap (c.afterMove.begin(), c.afterMove.end())) << where;

            while (root.manager.canUndo())
                ASSERT_TRUE (root.manager.undo()) << where;

            expectCurve (curve, before, where + ", undone");

            while (root.manager.canRedo())
                ASSERT_TRUE (root.manager.redo()) << where;

            expectCurve (curve, c.afterMove, where + ", redone");
        }
    }
}

TEST (AutomationTest, EditBracketsThatSelectNothingOrBeginTwice)
{
    GroupRoot root;
    auto& curve = *root.group.getParameter (ParameterType::tension);
    curve.setInterpolationMethod (InterpolationMethod::linear, false);
    curve.addPoints ({ { 0, 0.0f }, { 100, 0.5f } }, false);

    // A selection without any existing point: later changes still show.
    curve.beginEdit ({ 55 });
    EXPECT_FALSE (curve.isEditing());
    curve.finishEdit();
    curve.add (100, -0.5f, false);
    EXPECT_EQ (curve.get (100), -0.5f);
    // Linear between 0 at position 0 and -0.5 at 100 gives -0.25 at 50.
    EXPECT_NEAR (curve.get (50), -0.25f, 1e-6f);

    // A second begin while points are dragged keeps the dragged points.
    root.beginNewTransaction();
    curve.beginEdit ({ 0 });
    curve.moveEditedPoints (0.25f, 10);
    // The point at 0 stays dragged at 10 with 0.25. The second move carries 100 to 120 with -0.5 +
    // 0.5 = 0.0.
    curve.beginEdit ({ 100 });
    curve.moveEditedPoints (0.5f, 20);
    curve.finishEdit();
    EXPECT_EQ (curve.getAllPoints(), (Points { { 10, 0.25f }, { 120, 0.0f } }));
    EXPECT_EQ (curve.get (10), 0.25f);

    root.manager.undo();
    // The earlier add was not recorded, so undo returns to 0 at position 0 and -0.5 at 100, not to
    // the first values.
    EXPECT_EQ (curve.getAllPoints(), (Points { { 0, 0.0f }, { 100, -0.5f } }));
}

TEST (AutomationTest, CloneCopiesTypeMethodAndPoints)
{
    GroupRoot root;
    auto& curve = *root.group.getParameter (ParameterType::breathiness);
    curve.addPoints ({ { 0, 0.5f }, { 10, -0.5f } }, false);
    curve.setInterpolationMethod (InterpolationMethod::cosine, false);

    // The copy has no parent, but it has the same type, method and points.
    const auto copy = curve.clone();
    EXPECT_EQ (copy->getParent(), nullptr);
    EXPECT_EQ (copy->getType(), ParameterType::breathiness);
    EXPECT_EQ (copy->getInterpolationMethod(), InterpolationMethod::cosine);
    EXPECT_EQ (copy->getAllPoints(), curve.getAllPoints());

    // Paths name curves by type.
    EXPECT_EQ (TopLevelObject::findObject (curve.getPath()), &curve);
    EXPECT_EQ (curve.getPath().kinds.front(), 0);
    EXPECT_EQ (curve.getPath().indices.front(), ParameterType::breathiness);
}

TEST (AutomationTest, PointsInAnyOrderLandLikeSingleInsertsWithAndWithoutUndo)
{
    // Sorted runs, runs before the last point, repeats and unchanged values.
    const Points existing { { 0, 0.1f }, { 10, 0.2f }, { 20, 0.3f } };
    // The additions cover sorted runs after the last point, runs that reach before it, repeated
    // positions and unchanged values. With repeats, the later value wins, so 30 ends at 0.9 and 20
    // at 0.8.
    const std::vector<Points> additions {
        { { 30, 0.4f }, { 40, 0.5f }, { 50, 0.6f } },
        { { 5, 0.4f }, { 15, 0.5f }, { 60, 0.6f }, { 25, 0.7f } },
        { { 30, 0.4f }, { 30, 0.9f }, { 20, 0.3f }, { 20, 0.8f }, { -10, 0.1f } },
        { { 10, 0.2f } },
        {},
    };

    for (const bool undoable : { false, true })
    {
        for (const auto& added : additions)
        {
            GroupRoot root;
            auto& curve = *root.group.getParameter (ParameterType::tension);
            curve.addPoints (existing, false);

            std::map<juce::int64, float> expected (existing.begin(), existing.end());
            int created = 0;

            for (const auto& [position, value] : added)
            {
                // Replays the additions as single inserts into a map. A position counts as created
                // only once, and only if it was not already present.
                created += expected.count (position) == 0 ? 1 : 0;
                expected[position] = value;
            }

            root.beginNewTransaction();
            EXPECT_EQ (curve.addPoints (added, undoable), created);
            EXPECT_EQ (curve.getCommittedPoints(), expected);

            if (undoable)
            {
                // One undo returns the curve to the existing points, whatever order and repeats
                // the addition had.
                root.manager.undo();
                EXPECT_EQ (curve.getAllPoints(), existing);
            }
        }
    }
}
