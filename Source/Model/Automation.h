#pragma once

#include "Model/Blick.h"
#include "Model/NestedObject.h"
#include "Model/ParameterDefinition.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

/** One automation curve of a note group: control points (blick -> value)
    with an interpolation method. Values are kept inside the parameter's
    range; positions are relative to the group. */
class Automation : public NestedObject
{
public:
    using PointMap = std::map<Blick::Time, float>;
    using Point = std::pair<Blick::Time, float>;

    /** Points changed. `changedRange` spans the changed points; `shapeRange`
        widens it to the neighbours that influence the curve there. With
        `differ` clear both are the same. */
    class EventDataModified : public juce::Message
    {
    public:
        EventDataModified (bool d, BlickRange changed, BlickRange shape)
            : differ (d)
            , changedRange (changed)
            , shapeRange (shape) {}

        const bool differ;
        const BlickRange changedRange;
        const BlickRange shapeRange;
    };

    class EventInterpolationMethodChanged : public juce::Message
    {
    };

    class ActionAttributeChange;
    class ActionEditingFinalize;

    explicit Automation (juce::int32 parameterType, NestedObject* parentToAttachTo = nullptr);

    /** Type, method and committed points; the copy has no parent. */
    std::unique_ptr<Automation> clone() const;

    /** Copies type, method and committed points; the parent stays. */
    Automation& operator= (const Automation& other);

    ~Automation() override;

    juce::int32 getType() const noexcept { return type; }
    juce::int32 getInterpolationMethod() const noexcept { return interpolationMethod; }

    juce::Range<float> getValueRange() const;
    float getDefaultValue() const;

    /** Into the parameter's range; NaN becomes the default value. */
    float clampValue (float value) const;

    /** The curve's value at a position with the given method. */
    float getValueAt (Blick::Time blick, juce::int32 method) const;

    /** The value with the curve's own method. */
    float get (Blick::Time blick) const { return getValueAt (blick, interpolationMethod); }

    /** Points with begin <= position <= end, including points in edit, sorted. */
    std::vector<Point> getPoints (Blick::Time begin, Blick::Time end) const;
    std::vector<Point> getAllPoints() const;

    const PointMap& getCommittedPoints() const noexcept { return points; }
    bool isEditing() const noexcept { return ! editOrigin.empty(); }

    //==============================================================================
    /** True when a point was created at a new position. */
    bool add (Blick::Time blick, float value, bool undoable);

    /** The number of points created at new positions. */
    int addPoints (const std::vector<Point>& newPoints, bool undoable);

    /** Always recorded. */
    bool remove (Blick::Time blick);
    int removePoints (const std::vector<Blick::Time>& positions, bool undoable);

    /** Removes from <= position < to; always recorded. */
    bool removeRange (Blick::Time from, Blick::Time to);
    void removeAll (bool undoable);

    /** 0 linear, 1 cosine, 2 cubic; other numbers are refused. */
    void setInterpolationMethod (juce::int32 method, bool undoable);

    /** Thins the points in [from, to) (all when from == to); true when any
        point was removed. */
    bool simplify (bool undoable, Blick::Time from, Blick::Time to, double smoothing, double tolerance);

    //==============================================================================
    /** Starts a drag of the points at these positions. Points added or
        removed while the drag runs show in the dragged curve at once: the
        positions given to the point edits are those the curve shows, so a
        dragged point is removed at its current place. */
    void beginEdit (const std::vector<Blick::Time>& selectedPositions);

    /** Places the dragged points at their start positions plus the deltas. A
        moved point landing on an occupied position is dropped from the curve
        for now. */
    void moveEditedPoints (float valueDelta, Blick::Time blickDelta);

    /** Commits the drag and records it. */
    void finishEdit();

private:
    juce::int32 interpolationMethod = InterpolationMethod::cubic;
    juce::int32 type;
    PointMap points, editPoints, editOrigin, editView;
    float editValueDelta = 0.0f; // the running drag's offsets
    Blick::Time editBlickDelta = 0;

    /** The curve as it answers: the dragged view during an edit. */
    const PointMap& visiblePoints() const noexcept { return isEditing() ? editView : points; }

    /** The curve as undo records see it during an edit: the committed points
        plus the dragged points at their start, where nothing else is. */
    PointMap documentPoints() const;

    /** Rebuilds the dragged view after the committed points changed. */
    void refreshEditView();

    Blick::Time leftNeighbour (const PointMap& map, Blick::Time position) const;
    Blick::Time rightNeighbour (const PointMap& map, Blick::Time position) const;
    void recordEdit (PointMap written, PointMap replaced);

    /** Records the change of documentPoints() from `before`. */
    void recordDocumentChange (const PointMap& before);

    /** Erases these committed points (at least one), announces and records it. */
    void eraseCommitted (PointMap removed, bool undoable);
};
