#include "Model/Automation.h"

#include "Model/ActionBase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

//==============================================================================
class Automation::ActionAttributeChange : public NestedObject::ActionBase
{
public:
    ActionAttributeChange (const Automation& target, juce::int32 before, juce::int32 after)
        : ActionBase (target)
        , methodBefore (before)
        , methodAfter (after) {}

    bool undo() override { return apply (methodBefore); }
    bool redo() override { return apply (methodAfter); }

    const juce::int32 methodBefore, methodAfter;

private:
    bool apply (juce::int32 method)
    {
        auto* curve = findTarget<Automation>();

        if (curve == nullptr)
            return false;

        curve->setInterpolationMethod (method, false);
        return true;
    }
};

class Automation::ActionEditingFinalize : public NestedObject::ActionBase
{
public:
    explicit ActionEditingFinalize (const Automation& target)
        : ActionBase (target) {}

    ActionEditingFinalize (const Automation& target, PointMap written, PointMap replaced)
        : ActionBase (target)
        , writtenPoints (std::move (written))
        , replacedPoints (std::move (replaced)) {}

    /** From lists of pairs; where a list holds a blick twice the first pair wins. */
    ActionEditingFinalize (const Automation& target, const std::vector<Point>& written, const std::vector<Point>& replaced)
        : ActionBase (target)
    {
        for (const auto& p : written)
            writtenPoints.insert (p);

        for (const auto& p : replaced)
            replacedPoints.insert (p);
    }

    bool undo() override { return apply (writtenPoints, replacedPoints); }
    bool redo() override { return apply (replacedPoints, writtenPoints); }

    /** Folds a following edit of the same curve into one action whose undo
        restores the curve as it was before both. */
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override
    {
        auto* next = dynamic_cast<ActionEditingFinalize*> (nextAction);

        if (next == nullptr || next->targetPath != targetPath)
            return nullptr;

        auto* curve = findTarget<Automation>();

        if (curve == nullptr)
            return nullptr;

        auto* merged = new ActionEditingFinalize (*curve);

        for (const auto& [blick, value] : next->replacedPoints)
        {
            if (auto it = writtenPoints.find (blick); it != writtenPoints.end())
                writtenPoints.erase (it); // a point this edit wrote was replaced again
            else
                replacedPoints[blick] = value; // a point that existed before both edits
        }

        for (const auto& [blick, value] : next->writtenPoints)
            writtenPoints[blick] = value;

        merged->writtenPoints = std::move (writtenPoints);
        merged->replacedPoints = std::move (replacedPoints);
        writtenPoints.clear();
        replacedPoints.clear();

        // Both edits are in the document already; a later perform is a redo.
        merged->alreadyApplied = false;
        return merged;
    }

    PointMap writtenPoints;
    PointMap replacedPoints;

private:
    bool apply (const PointMap& toRemove, const PointMap& toAdd)
    {
        auto* curve = findTarget<Automation>();

        if (curve == nullptr)
            return false;

        std::vector<Blick::Time> positions;

        for (const auto& p : toRemove)
            positions.push_back (p.first);

        curve->removePoints (positions, false);
        curve->addPoints (std::vector<Point> (toAdd.begin(), toAdd.end()), false);
        return true;
    }
};

//==============================================================================
Automation::Automation (juce::int32 parameterType, NestedObject* parentToAttachTo)
    : type (parameterType)
{
    setParent (parentToAttachTo);
}

Automation::~Automation() = default;

std::unique_ptr<Automation> Automation::clone() const
{
    auto copy = std::make_unique<Automation> (type);
    *copy = *this;
    return copy;
}

Automation& Automation::operator= (const Automation& other)
{
    if (this != &other)
    {
        NestedObject::operator= (other);
        type = other.type;
        interpolationMethod = other.interpolationMethod;
        points = other.points;
    }

    return *this;
}

juce::Range<float> Automation::getValueRange() const
{
    return findParameterDefinition (type).definition.range;
}

float Automation::getDefaultValue() const
{
    return findParameterDefinition (type).definition.defaultValue;
}

float Automation::clampValue (float value) const
{
    // A NaN from a script or a file would otherwise reach the engine and the saved file.
    if (std::isnan (value))
        return getDefaultValue();

    const auto range = getValueRange();

    if (value < range.getStart())
        return range.getStart();

    return std::min (value, range.getEnd());
}

float Automation::getValueAt (Blick::Time t, juce::int32 method) const
{
    const auto& curve = editView.empty() ? points : editView;

    if (curve.empty())
        return getDefaultValue();

    if (t <= curve.begin()->first)
        return curve.begin()->second;

    if (t >= curve.rbegin()->first)
        return curve.rbegin()->second;

    const auto second = curve.lower_bound (t); // first point at or after t
    const auto first = std::prev (second);
    const auto x1 = first->first, x2 = second->first;
    const auto y1 = first->second, y2 = second->second;
    const float dx = (float) (x2 - x1);
    const float s = (float) (t - x1) / dx;

    if (method == InterpolationMethod::cosine)
    {
        const auto eased = (float) ((1.0 - std::cos (3.1415926535 * s)) / 2.0);
        return y1 + eased * (y2 - y1);
    }

    if (method != InterpolationMethod::cubic || curve.size() < 3)
        return y1 + s * (y2 - y1);

    Blick::Time x0 = x1 - 1, x3 = x2 + 1;
    float y0 = y1, y3 = y2;

    if (first != curve.begin())
    {
        x0 = std::prev (first)->first;
        y0 = std::prev (first)->second;
    }

    if (auto after = std::next (second); after != curve.end())
    {
        x3 = after->first;
        y3 = after->second;
    }

    // Tangent blend: short segments follow their neighbours, long ones ease
    // in and out. The secant term divides by the blick length on purpose.
    float q = dx / (float) Blick::perQuarter - 0.25f;
    q = std::max (q, 0.0f);
    const float u = q > 4.0f ? 0.0f : 1.0f / (10.0f * q + 1.0f);
    const float g = (1.0f - u) * (y2 - y1) / dx;
    const float m1 = u * dx * (y2 - y0) / (float) (x2 - x0) + g;
    const float m2 = u * dx * (y3 - y1) / (float) (x3 - x1) + g;

    const double sd = s, s2 = sd * sd, s3 = s2 * sd;
    const double value = (2.0 * s3 - 3.0 * s2 + 1.0) * y1
                         + (s3 - 2.0 * s2 + sd) * m1
                         + (3.0 * s2 - 2.0 * s3) * y2
                         + (s3 - s2) * m2;
    return (float) value;
}

std::vector<Automation::Point> Automation::getPoints (Blick::Time begin, Blick::Time end) const
{
    std::vector<Point> result;

    for (const auto* map : { &points, &editPoints })
        for (auto it = map->lower_bound (begin); it != map->end() && it->first <= end; ++it)
            result.push_back (*it);

    std::stable_sort (result.begin(), result.end(), [] (const Point& a, const Point& b) { return a.first < b.first; });
    return result;
}

std::vector<Automation::Point> Automation::getAllPoints() const
{
    std::vector<Point> result (points.begin(), points.end());
    result.insert (result.end(), editPoints.begin(), editPoints.end());
    std::stable_sort (result.begin(), result.end(), [] (const Point& a, const Point& b) { return a.first < b.first; });
    return result;
}

//==============================================================================
Blick::Time Automation::leftNeighbour (const PointMap& map, Blick::Time position) const
{
    auto it = map.lower_bound (position);

    if (it == map.end())
        return position;

    const int steps = interpolationMethod == InterpolationMethod::cubic ? 2 : 1;

    for (int i = 0; i < steps && it != map.begin(); ++i)
        --it;

    return it->first;
}

Blick::Time Automation::rightNeighbour (const PointMap& map, Blick::Time position) const
{
    auto it = map.upper_bound (position);

    if (it == map.end())
        return position;

    // Two places with cubic when that one exists.
    if (interpolationMethod == InterpolationMethod::cubic)
        if (auto further = std::next (it); further != map.end())
            return further->first;

    return it->first;
}

void Automation::recordEdit (PointMap written, PointMap replaced)
{
    performAction (new ActionEditingFinalize (*this, std::move (written), std::move (replaced)));
}

Automation::PointMap Automation::documentPoints() const
{
    auto result = points;

    for (const auto& p : editOrigin)
        result.insert (p); // a committed point at the same place wins

    return result;
}

void Automation::recordDocumentChange (const PointMap& before)
{
    const auto after = documentPoints();
    PointMap written, replaced;

    for (const auto& p : before)
        if (auto it = after.find (p.first); it == after.end() || it->second != p.second)
            replaced.insert (p);

    for (const auto& p : after)
        if (auto it = before.find (p.first); it == before.end() || it->second != p.second)
            written.insert (p);

    if (! written.empty() || ! replaced.empty())
        recordEdit (std::move (written), std::move (replaced));
}

bool Automation::add (Blick::Time blick, float value, bool undoable)
{
    return addPoints ({ { blick, value } }, undoable) == 1;
}

int Automation::addPoints (const std::vector<Point>& newPoints, bool undoable)
{
    // The undo record is only built when it is kept: loading a file adds
    // hundreds of thousands of points that nobody undoes.
    PointMap written, replaced, before;
    int created = 0;
    bool changed = false;
    Blick::Time lowest = 0, highest = 0;
    const bool editing = isEditing();

    if (editing && undoable)
        before = documentPoints();

    for (const auto& [position, rawValue] : newPoints)
    {
        const auto value = clampValue (rawValue);

        // Points usually come in order after the last one, which needs no search.
        auto it = ! points.empty() && points.rbegin()->first < position ? points.end()
                                                                        : points.lower_bound (position);

        if (it != points.end() && it->first == position)
        {
            if (it->second == value)
                continue;

            // Only the value from before this call counts as replaced; a
            // position given twice is written once, with its last value.
            if (undoable && written.count (position) == 0)
                replaced.emplace (position, it->second);

            it->second = value;
        }
        else
        {
            points.emplace_hint (it, position, value);
            ++created;
        }

        lowest = changed ? std::min (lowest, position) : position;
        highest = changed ? std::max (highest, position) : position;
        changed = true;

        if (undoable)
            written[position] = value;
    }

    if (! changed)
        return 0;

    if (editing)
        refreshEditView();

    const auto& curve = visiblePoints();
    sendEvent (new EventDataModified (true, { lowest, highest },
                                      { leftNeighbour (curve, lowest), rightNeighbour (curve, highest) }));

    if (undoable)
    {
        if (editing)
            recordDocumentChange (before);
        else
            recordEdit (std::move (written), std::move (replaced));
    }

    return created;
}

bool Automation::remove (Blick::Time blick)
{
    return removePoints ({ blick }, true) == 1;
}

int Automation::removePoints (const std::vector<Blick::Time>& positions, bool undoable)
{
    if (isEditing())
    {
        // During a drag a position names what the curve shows: a committed
        // point, or a dragged point at its current place, which leaves the drag.
        const auto before = documentPoints();
        std::set<Blick::Time> removedPositions;

        for (auto position : positions)
            if (editView.count (position) != 0)
                removedPositions.insert (position);

        if (removedPositions.empty())
            return 0;

        const BlickRange changed { *removedPositions.begin(), *removedPositions.rbegin() };
        const BlickRange shape { leftNeighbour (editView, changed.start), rightNeighbour (editView, changed.end) };

        for (auto position : removedPositions)
            if (points.erase (position) == 0)
                editOrigin.erase (position - editBlickDelta);

        refreshEditView();
        sendEvent (new EventDataModified (true, changed, shape));

        if (undoable)
            recordDocumentChange (before);

        return (int) removedPositions.size();
    }

    PointMap removed;

    for (auto position : positions)
        if (auto it = points.find (position); it != points.end())
            removed.insert (*it);

    if (removed.empty())
        return 0;

    const auto count = (int) removed.size();
    eraseCommitted (std::move (removed), undoable);
    return count;
}

void Automation::eraseCommitted (PointMap removed, bool undoable)
{
    // During a drag only committed points go; the view follows.
    const bool editing = isEditing();
    const auto before = editing && undoable ? documentPoints() : PointMap();
    const auto lowest = removed.begin()->first;
    const auto highest = removed.rbegin()->first;
    const BlickRange shape { leftNeighbour (visiblePoints(), lowest), rightNeighbour (visiblePoints(), highest) };

    for (const auto& p : removed)
        points.erase (p.first);

    if (editing)
        refreshEditView();

    sendEvent (new EventDataModified (true, { lowest, highest }, shape));

    if (undoable)
    {
        if (editing)
            recordDocumentChange (before);
        else
            recordEdit ({}, std::move (removed));
    }
}

bool Automation::removeRange (Blick::Time from, Blick::Time to)
{
    std::vector<Blick::Time> positions;
    const auto& curve = visiblePoints();

    for (auto it = curve.lower_bound (from); it != curve.end() && it->first < to; ++it)
        positions.push_back (it->first);

    return removePoints (positions, true) > 0;
}

void Automation::removeAll (bool undoable)
{
    if (isEditing())
    {
        // The dragged points go too, and with them the drag.
        const auto before = documentPoints();
        const BlickRange span { editView.begin()->first, editView.rbegin()->first };
        points.clear();
        editOrigin.clear();
        refreshEditView();
        sendEvent (new EventDataModified (true, span, span));

        if (undoable)
            recordDocumentChange (before);

        return;
    }

    if (points.empty())
        return;

    const BlickRange span { points.begin()->first, points.rbegin()->first };

    if (undoable)
        recordEdit ({}, points);

    points.clear();
    sendEvent (new EventDataModified (true, span, span));
}

void Automation::setInterpolationMethod (juce::int32 method, bool undoable)
{
    if (method == interpolationMethod || interpolationMethodToString (method).isEmpty())
        return;

    const auto before = interpolationMethod;
    interpolationMethod = method;

    if (const auto& curve = visiblePoints(); ! curve.empty())
        sendEvent (new EventDataModified (true, { curve.begin()->first, curve.rbegin()->first },
                                          { 0, curve.rbegin()->first }));

    sendEvent (new EventInterpolationMethodChanged());

    if (undoable)
        performAction (new ActionAttributeChange (*this, before, method));
}

bool Automation::simplify (bool undoable, Blick::Time from, Blick::Time to, double smoothing, double tolerance)
{
    std::vector<Point> span;

    if (from == to)
        span.assign (points.begin(), points.end());
    else
        for (auto it = points.lower_bound (from); it != points.end() && it->first < to; ++it)
            span.push_back (*it);

    const auto n = span.size();

    if (n < 3)
        return false;

    // Each point's weight is its distance from the default, smoothed forwards
    // and then backwards; the last point keeps its forward weight.
    const double defaultValue = getDefaultValue();
    const double x = smoothing;
    std::vector<double> w (n);
    w[0] = std::abs (span[0].second - defaultValue);

    for (size_t i = 1; i < n; ++i)
        w[i] = x * std::abs (span[i].second - defaultValue) + (1.0 - x) * w[i - 1];

    for (size_t i = n - 1; i-- > 0;)
        w[i] = x * std::abs (w[i] - defaultValue) + (1.0 - x) * w[i + 1];

    const auto range = getValueRange();
    const double floorWeight = ((double) range.getEnd() - (double) range.getStart()) / 100.0;
    const double threshold = tolerance * (double) Blick::perQuarter;

    PointMap removed;
    size_t kept = 0; // B: the last point kept

    for (size_t a = 1; a + 1 < n; ++a)
    {
        const auto d = a + 1;
        const double xB = (double) span[kept].first, yB = span[kept].second;
        const double xA = (double) span[a].first, yA = span[a].second;
        const double xD = (double) span[d].first, yD = span[d].second;
        const double area = 0.5 * std::abs ((xD - xB) * yA - (xA - xB) * yD - (xD - xA) * yB);

        if (area < std::max (w[a], floorWeight) * threshold)
            removed.insert (span[a]);
        else
            kept = a;
    }

    if (removed.empty())
        return false;

    eraseCommitted (std::move (removed), undoable);
    return true;
}

//==============================================================================
void Automation::beginEdit (const std::vector<Blick::Time>& selectedPositions)
{
    // The points of a running edit live only in the edit maps: end that edit
    // first, or a fresh begin would drop them from the curve.
    if (isEditing())
        finishEdit();

    editView = points;
    editPoints.clear();
    editValueDelta = 0.0f;
    editBlickDelta = 0;

    for (auto position : selectedPositions)
    {
        if (auto it = points.find (position); it != points.end())
        {
            editPoints.insert (*it);
            points.erase (it);
        }
    }

    editOrigin = editPoints;

    // Nothing selected: no edit, and no view that would hide later changes.
    if (editOrigin.empty())
        editView.clear();
}

void Automation::moveEditedPoints (float valueDelta, Blick::Time blickDelta)
{
    // Keyed on the origin: a drag whose points all lost a collision must
    // still be able to move them back.
    if (editOrigin.empty())
        return;

    // No dragged point is carried past either end of the blick range, so
    // every shifted position, and the way back to its origin, is exact.
    constexpr auto lowestBlick = std::numeric_limits<Blick::Time>::min();
    constexpr auto highestBlick = std::numeric_limits<Blick::Time>::max();
    const auto first = editOrigin.begin()->first, last = editOrigin.rbegin()->first;

    editValueDelta = valueDelta;
    editBlickDelta = std::clamp (blickDelta, first > 0 ? lowestBlick : lowestBlick - first,
                                 last < 0 ? highestBlick : highestBlick - last);
    refreshEditView();
    sendEvent (new EventDataModified (false, {}, {}));
}

void Automation::refreshEditView()
{
    editView.clear();
    editPoints.clear();

    // Nothing dragged any more: no view that would hide later changes.
    if (editOrigin.empty())
        return;

    editView = points;

    for (const auto& [position, value] : editOrigin)
    {
        const auto target = position + editBlickDelta;

        // The point already there wins; the moved one stays out of the curve
        // (and in the origin, so the recorded edit lists it as replaced).
        if (editView.count (target) != 0)
            continue;

        const auto moved = clampValue (value + editValueDelta);
        editView.emplace (target, moved);
        editPoints.emplace (target, moved);
    }
}

void Automation::finishEdit()
{
    if (editOrigin.empty())
    {
        editPoints.clear();
        editView.clear();
        return;
    }

    Blick::Time lowest = editOrigin.begin()->first, highest = editOrigin.rbegin()->first;

    if (! editPoints.empty())
    {
        lowest = std::min (lowest, editPoints.begin()->first);
        highest = std::max (highest, editPoints.rbegin()->first);
    }

    // Widened to the committed neighbours; without one on the left the range
    // starts at 0, or at the span start when that is negative.
    Blick::Time shapeStart = std::min<Blick::Time> (0, lowest), shapeEnd = highest;
    auto left = points.lower_bound (lowest);

    if (left != points.begin())
    {
        const int steps = interpolationMethod == InterpolationMethod::cubic ? 2 : 1;

        for (int i = 0; i < steps && left != points.begin(); ++i)
            --left;

        shapeStart = std::min (left->first, lowest);
    }

    if (auto right = points.upper_bound (highest); right != points.end())
    {
        shapeEnd = right->first;

        if (interpolationMethod == InterpolationMethod::cubic)
            if (auto further = std::next (right); further != points.end())
                shapeEnd = further->first;
    }

    // A start place taken by a point added during the drag was recorded as
    // overwritten by that addition already.
    PointMap replaced;

    for (const auto& p : editOrigin)
        if (points.count (p.first) == 0)
            replaced.insert (p);

    for (const auto& p : editPoints)
        if (auto it = points.find (p.first); it != points.end())
            replaced.insert (*it);

    recordEdit (editPoints, std::move (replaced));

    points = editView;
    editPoints.clear();
    editOrigin.clear();
    editView.clear();
    sendEvent (new EventDataModified (true, { lowest, highest }, { shapeStart, shapeEnd }));
}
