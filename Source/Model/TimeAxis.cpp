/*
 * Keeps two sorted lists of marks, tempo marks by blick position and measure marks by measure
 * number, and converts between blicks, seconds and measures through them. Each add, remove or edit
 * validates the mark, keeps its list sorted with no shared positions, rebuilds the cached
 * positionSeconds or positionBlick of every mark, sends an update event, and, when undoable,
 * records an action whose undo and redo call the same methods with undoable false. The conversions
 * read those caches, so they hold only after a recompute. Before the first mark, and with no
 * marks, 120 bpm and 4/4 from blick 0 apply.
 */
#include "Model/TimeAxis.h"

#include "Model/ActionBase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The tempo used before the first tempo mark, both in the seconds cache and in the conversions.
constexpr double defaultBpm = 120.0;
// Held as a double so the conversion formulas stay in floating point.
constexpr double blicksPerQuarter = (double) Blick::perQuarter;

// Truncates toward zero; values outside the blick range saturate and NaN
// gives 0, where a plain conversion would be undefined.
Blick::Time truncateToBlick (double v) noexcept
{
    constexpr auto limit = 9223372036854775807.0; // 2^63, rounded up in double

    // Tested first because NaN fails every comparison below and would reach the cast.
    if (std::isnan (v))
        return 0;

    // The comparison is >= because the limit itself is one past the largest blick and cannot be
    // converted.
    if (v >= limit)
        return std::numeric_limits<Blick::Time>::max();

    if (v <= -limit)
        return std::numeric_limits<Blick::Time>::min();

    return (Blick::Time) v;
}

// Blick arithmetic that could leave 64 bits is done in 128 bits: a measure
// number (32 bits) times a measure length (up to 63 bits), summed over the
// marks, cannot overflow it, and below 2^63 the results are those of 64-bit
// arithmetic.
__extension__ typedef __int128 Wide;

// Clamps a 128-bit result into the blick range instead of letting the cast wrap.
Blick::Time saturateToBlick (Wide v) noexcept
{
    if (v > (Wide) std::numeric_limits<Blick::Time>::max())
        return std::numeric_limits<Blick::Time>::max();

    if (v < (Wide) std::numeric_limits<Blick::Time>::min())
        return std::numeric_limits<Blick::Time>::min();

    return (Blick::Time) v;
}

// The distance between two blicks as a double, exact in sign and magnitude
// where the 64-bit difference would overflow.
double blickDistance (Blick::Time to, Blick::Time from) noexcept
{
    // For example, from -1 to the largest blick is 2^63, which the 64-bit difference cannot hold.
    return (double) ((Wide) to - from);
}
} // namespace

//==============================================================================
class TimeAxis::ActionAddRemoveTempoMark : public AddRemoveActionBase
{
public:
    // The mark is copied from the list at construction, so the action must be built while that
    // mark sits at markIndex.
    ActionAddRemoveTempoMark (const TimeAxis& target, juce::int32 markIndex, bool removal)
        : AddRemoveActionBase (target, markIndex, removal)
        , mark (*target.tempoMarks[markIndex])
    {
    }

    bool addItem() override
    {
        auto* axis = findTarget<TimeAxis>();
        // Passes undoable false so replaying does not record a further action; a refusal, such as
        // a taken position, reports failure.
        return axis != nullptr && axis->addTempoMark (false, mark) >= 0;
    }

    bool removeItem() override
    {
        auto* axis = findTarget<TimeAxis>();
        // Removes by the copied position, not by the stored index, which may have shifted.
        return axis != nullptr && axis->removeTempoMark (mark.position, false);
    }

    const TempoMark mark;
};

class TimeAxis::ActionAddRemoveMeasureMark : public AddRemoveActionBase
{
public:
    ActionAddRemoveMeasureMark (const TimeAxis& target, juce::int32 markIndex, bool removal)
        : AddRemoveActionBase (target, markIndex, removal)
        , mark (*target.measureMarks[markIndex])
    {
    }

    bool addItem() override
    {
        auto* axis = findTarget<TimeAxis>();
        return axis != nullptr && axis->addMeasureMark (false, mark) >= 0;
    }

    bool removeItem() override
    {
        auto* axis = findTarget<TimeAxis>();
        return axis != nullptr && axis->removeMeasureMark (mark.position, false);
    }

    const MeasureMark mark;
};

class TimeAxis::ActionEditTempoMark : public NestedObject::ActionBase
{
public:
    ActionEditTempoMark (const TimeAxis& target, const TempoMark& before, const TempoMark& after)
        : ActionBase (target)
        , markBefore (before)
        , markAfter (after)
    {
    }

    bool undo() override { return apply (markBefore); }
    // Edits never move a mark, so both copies share the position that apply looks up.
    bool redo() override { return apply (markAfter); }

    const TempoMark markBefore, markAfter;

private:
    bool apply (const TempoMark& m)
    {
        auto* axis = findTarget<TimeAxis>();
        return axis != nullptr && axis->editTempoMark (m, false);
    }
};

class TimeAxis::ActionEditMeasureMark : public NestedObject::ActionBase
{
public:
    // Holds the whole signature before and after, since an edit replaces numerator and denominator
    // together.
    ActionEditMeasureMark (const TimeAxis& target, const MeasureMark& before, const MeasureMark& after)
        : ActionBase (target)
        , markBefore (before)
        , markAfter (after)
    {
    }

    bool undo() override { return apply (markBefore); }
    bool redo() override { return apply (markAfter); }

    const MeasureMark markBefore, markAfter;

private:
    bool apply (const MeasureMark& m)
    {
        auto* axis = findTarget<TimeAxis>();
        return axis != nullptr && axis->editMeasureMark (m, false);
    }
};

//==============================================================================
TimeAxis::TimeAxis (const TimeAxis& other)
    : NestedObject (other)
{
    *this = other;
}

// Copies every mark into new objects rather than sharing them with the other axis.
TimeAxis& TimeAxis::operator= (const TimeAxis& other)
{
    if (this == &other)
        return *this;

    NestedObject::operator= (other);
    tempoMarks.clear();
    measureMarks.clear();

    for (auto* m : other.tempoMarks)
        tempoMarks.add (new TempoMark (*m));

    for (auto* m : other.measureMarks)
        measureMarks.add (new MeasureMark (*m));

    // The caches are rebuilt from the copied marks so they agree with this axis's lists.
    recomputeTempoCache();
    recomputeMeasureCache();
    return *this;
}

TimeAxis::~TimeAxis() = default;

bool TimeAxis::isValidTempo (double bpm) noexcept
{
    // Rejects NaN, infinities, zero and negative tempos.
    return std::isfinite (bpm) && bpm > 0.0;
}

bool TimeAxis::isValidSignature (juce::int32 numerator, juce::int32 denominator) noexcept
{
    // Any positive pair passes; the denominator need not be a power of two.
    return numerator >= 1 && denominator >= 1;
}

Blick::Time TimeAxis::getMeasureLength (juce::int32 numerator, juce::int32 denominator) noexcept
{
    // Invalid signatures never enter the axis; the guard keeps a hand-filled
    // list from dividing by zero.
    if (denominator == 0)
        return 0;

    // The numerator is widened to a blick before multiplying, and the division truncates; 3/4
    // gives 3 * perWholeNote / 4.
    return (Blick::Time) numerator * Blick::perWholeNote / denominator;
}

void TimeAxis::recomputeTempoCache() noexcept
{
    // Starts at blick 0 with the default tempo, so the first mark's time covers the stretch before
    // it at 120 bpm.
    Blick::Time p = 0;
    double b = defaultBpm;
    double s = 0.0;

    for (auto* m : tempoMarks)
    {
        // Each mark's time is the previous one plus the distance at the previous tempo; a first
        // mark at 2 * perQuarter gets 2 * 60 / 120 = 1.0 s.
        s = s + blickDistance (m->position, p) * 60.0 / b / blicksPerQuarter;
        m->positionSeconds = s;
        p = m->position;
        b = m->bpm;
    }
}

void TimeAxis::recomputeMeasureCache() noexcept
{
    // The stretch before the first measure mark counts as 4/4 from measure 0.
    juce::int32 previousPosition = 0, previousNumerator = 4, previousDenominator = 4;
    Wide t = 0; // exact: a start past the blick range is stored saturated

    for (auto* m : measureMarks)
    {
        // A first mark at measure 2 starts at 2 * perWholeNote; a 3/4 mark there puts a mark at
        // measure 5 three 3/4 measures later.
        t = t + ((Wide) m->position - previousPosition) * getMeasureLength (previousNumerator, previousDenominator);
        m->positionBlick = saturateToBlick (t);
        previousPosition = m->position;
        previousNumerator = m->numerator;
        previousDenominator = m->denominator;
    }
}

// The binary search relies on the list staying sorted; -1 means no mark sits exactly at that
// position.
int TimeAxis::findTempoMarkIndex (Blick::Time position) const noexcept
{
    auto it = std::lower_bound (tempoMarks.begin(), tempoMarks.end(), position,
                                [] (const TempoMark* m, Blick::Time p) { return m->position < p; });

    return (it != tempoMarks.end() && (*it)->position == position) ? (int) (it - tempoMarks.begin()) : -1;
}

int TimeAxis::findMeasureMarkIndex (juce::int32 measure) const noexcept
{
    auto it = std::lower_bound (measureMarks.begin(), measureMarks.end(), measure,
                                [] (const MeasureMark* m, juce::int32 p) { return m->position < p; });

    return (it != measureMarks.end() && (*it)->position == measure) ? (int) (it - measureMarks.begin()) : -1;
}

//==============================================================================
juce::int32 TimeAxis::addTempoMark (bool undoable, const TempoMark& mark)
{
    // Invalid tempos are refused with -1 before the list is touched.
    if (! isValidTempo (mark.bpm))
        return -1;

    // After marks of equal position, then refused if a neighbour shares it.
    auto it = std::upper_bound (tempoMarks.begin(), tempoMarks.end(), mark.position,
                                [] (Blick::Time p, const TempoMark* m) { return p < m->position; });
    const auto index = (int) (it - tempoMarks.begin());

    if ((index > 0 && tempoMarks[index - 1]->position == mark.position)
        || (index < tempoMarks.size() && tempoMarks[index]->position == mark.position))
        return -1;

    tempoMarks.insert (index, new TempoMark (mark));
    recomputeTempoCache();
    // The event carries the new index as both bounds of the change.
    sendEvent (new EventTempoUpdate (mark.position, ChangeType::added, index, index));

    if (undoable)
        performAction (new ActionAddRemoveTempoMark (*this, index, false));

    return index;
}

bool TimeAxis::removeTempoMark (Blick::Time position, bool undoable)
{
    const auto index = findTempoMarkIndex (position);

    if (index < 0)
        return false;

    if (undoable)
        performAction (new ActionAddRemoveTempoMark (*this, index, true));

    tempoMarks.remove (index);
    recomputeTempoCache();
    sendEvent (new EventTempoUpdate (position, ChangeType::removed, index, index));
    return true;
}

bool TimeAxis::editTempoMark (const TempoMark& mark, bool undoable)
{
    if (! isValidTempo (mark.bpm))
        return false;

    // Marks are found by position, so only the bpm changes; moving a mark takes a remove and an
    // add.
    const auto index = findTempoMarkIndex (mark.position);

    if (index < 0)
        return false;

    if (undoable)
        performAction (new ActionEditTempoMark (*this, *tempoMarks[index], mark));

    tempoMarks[index]->bpm = mark.bpm;
    recomputeTempoCache();
    sendEvent (new EventTempoUpdate (mark.position, ChangeType::edited, index, index));
    return true;
}

juce::int32 TimeAxis::addMeasureMark (bool undoable, const MeasureMark& mark)
{
    if (! isValidSignature (mark.numerator, mark.denominator))
        return -1;

    // Same placement and duplicate rule as for tempo marks, keyed by measure number.
    auto it = std::upper_bound (measureMarks.begin(), measureMarks.end(), mark.position,
                                [] (juce::int32 p, const MeasureMark* m) { return p < m->position; });
    const auto index = (int) (it - measureMarks.begin());

    if ((index > 0 && measureMarks[index - 1]->position == mark.position)
        || (index < measureMarks.size() && measureMarks[index]->position == mark.position))
        return -1;

    measureMarks.insert (index, new MeasureMark (mark));
    recomputeMeasureCache();
    sendEvent (new EventMeasureMarkUpdate (mark.position, ChangeType::added, index, index));

    if (undoable)
        performAction (new ActionAddRemoveMeasureMark (*this, index, false));

    return index;
}

bool TimeAxis::removeMeasureMark (juce::int32 measure, bool undoable)
{
    const auto index = findMeasureMarkIndex (measure);

    if (index < 0)
        return false;

    if (undoable)
        performAction (new ActionAddRemoveMeasureMark (*this, index, true));

    measureMarks.remove (index);
    recomputeMeasureCache();
    sendEvent (new EventMeasureMarkUpdate (measure, ChangeType::removed, index, index));
    return true;
}

bool TimeAxis::editMeasureMark (const MeasureMark& mark, bool undoable)
{
    if (! isValidSignature (mark.numerator, mark.denominator))
        return false;

    const auto index = findMeasureMarkIndex (mark.position);

    if (index < 0)
        return false;

    if (undoable)
        performAction (new ActionEditMeasureMark (*this, *measureMarks[index], mark));

    measureMarks[index]->numerator = mark.numerator;
    measureMarks[index]->denominator = mark.denominator;
    // Every later mark's start blick moves when a signature changes, so the whole cache is
    // rebuilt.
    recomputeMeasureCache();
    sendEvent (new EventMeasureMarkUpdate (mark.position, ChangeType::edited, index, index));
    return true;
}

void TimeAxis::clearTempoMarks()
{
    // Empties the list without sending an event or recording an action.
    tempoMarks.clear();
}

void TimeAxis::clearMeasureMarks()
{
    measureMarks.clear();
}

//==============================================================================
const TempoMark* TimeAxis::getTempoMarkAt (Blick::Time blick) const noexcept
{
    // An empty list answers null.
    if (tempoMarks.isEmpty())
        return nullptr;

    auto it = std::upper_bound (tempoMarks.begin(), tempoMarks.end(), blick,
                                [] (Blick::Time b, const TempoMark* m) { return b < m->position; });

    // A blick before the first mark still answers the first mark, not null.
    return it == tempoMarks.begin() ? tempoMarks.getFirst() : *(it - 1);
}

const MeasureMark* TimeAxis::getMeasureMarkAt (juce::int32 measure) const noexcept
{
    if (measureMarks.isEmpty())
        return nullptr;

    auto it = std::upper_bound (measureMarks.begin(), measureMarks.end(), measure,
                                [] (juce::int32 m, const MeasureMark* mark) { return m < mark->position; });

    // A measure before the first mark likewise answers the first mark.
    return it == measureMarks.begin() ? measureMarks.getFirst() : *(it - 1);
}

juce::int32 TimeAxis::getMeasureAt (Blick::Time blick) const noexcept
{
    // The last mark starting at or before the blick. A start stored as the
    // largest blick may lie beyond the blick range, so such marks are never
    // chosen: counting on from the mark before gives the same measure when
    // the start is exact.
    auto it = std::upper_bound (measureMarks.begin(), measureMarks.end(), blick,
                                [] (Blick::Time b, const MeasureMark* m) {
                                    return b < m->positionBlick || m->positionBlick == std::numeric_limits<Blick::Time>::max();
                                });

    // With no mark starting at or before the blick, including an empty list, the answer is measure
    // 0.
    if (it == measureMarks.begin())
        return 0;

    const auto* mark = *(it - 1);
    const auto length = getMeasureLength (mark->numerator, mark->denominator);

    // A zero length would divide by zero; the mark's own measure is answered instead.
    if (length <= 0)
        return mark->position;

    // The chosen mark starts at or before the blick, so the division floors. With a 3/4 mark at
    // measure 2 starting at S, S + 2.5 lengths gives 2 + 2 = 4.
    const auto measure = ((Wide) blick - mark->positionBlick) / length + mark->position;
    // Clamped because a distant blick over a short measure can exceed 32 bits.
    return (juce::int32) std::clamp<Wide> (measure, std::numeric_limits<juce::int32>::min(),
                                           std::numeric_limits<juce::int32>::max());
}

const MeasureMark* TimeAxis::getMeasureMarkAtBlick (Blick::Time blick) const noexcept
{
    // Maps the blick to a measure first, then to the mark governing that measure.
    return getMeasureMarkAt (getMeasureAt (blick));
}

Blick::Time TimeAxis::getBlickFromMeasure (juce::int32 measure) const noexcept
{
    // Measures before the first mark are counted back with the first mark's signature, since
    // getMeasureMarkAt answers that mark for them.
    const auto* mark = getMeasureMarkAt (measure);

    // Without marks the 4/4-from-blick-0 rule applies throughout.
    if (mark == nullptr)
        return (Blick::Time) measure * Blick::perWholeNote;

    // Measures past the mark use its length: a 3/4 mark at measure 2 puts measure 4 two 3/4
    // lengths after its start.
    return saturateToBlick (((Wide) measure - mark->position) * getMeasureLength (mark->numerator, mark->denominator)
                            + mark->positionBlick);
}

double TimeAxis::getSecondsFromBlick (Blick::Time blick) const noexcept
{
    // Before the first mark, and with none, time runs from blick 0 at 120 bpm: perQuarter blicks
    // give 0.5 s.
    if (tempoMarks.isEmpty() || blick < tempoMarks.getFirst()->position)
        return (double) blick * 60.0 / defaultBpm / blicksPerQuarter;

    const auto* mark = getTempoMarkAt (blick);
    // Adds the distance from the governing mark at its tempo to that mark's cached time.
    return blickDistance (blick, mark->position) * 60.0 / mark->bpm / blicksPerQuarter + mark->positionSeconds;
}

Blick::Time TimeAxis::getBlickFromSeconds (double seconds) const noexcept
{
    // NaN maps to blick 0.
    if (std::isnan (seconds))
        return 0;

    // Inverse of the default-tempo case in getSecondsFromBlick, truncated toward zero.
    if (tempoMarks.isEmpty() || seconds < tempoMarks.getFirst()->positionSeconds)
        return truncateToBlick (seconds * blicksPerQuarter * defaultBpm / 60.0);

    auto it = std::upper_bound (tempoMarks.begin(), tempoMarks.end(), seconds,
                                [] (double s, const TempoMark* m) { return s < m->positionSeconds; });
    // The time is at or after the first mark's cached time here, so the search never returns the
    // first element and it - 1 is valid.
    const auto* mark = *(it - 1);

    // Formed with the negative constant and subtracted: truncation toward
    // zero then floors for every time at or after the mark.
    const auto negativeOffset = truncateToBlick ((seconds - mark->positionSeconds) * -blicksPerQuarter * mark->bpm / 60.0);
    // The result is clamped in case the offset carries it past the blick range.
    return saturateToBlick ((Wide) mark->position - negativeOffset);
}

std::pair<double, double> TimeAxis::getSecondsRangeFromBlicks (Blick::Time startBlick, Blick::Time endBlick) const noexcept
{
    const auto start = getSecondsFromBlick (startBlick);
    const auto end = getSecondsFromBlick (endBlick);
    // The end is raised to the start, so a reversed range such as 5 s to 3 s becomes 5 s to 5 s.
    return { start, std::max (start, end) };
}

BlickRange TimeAxis::getBlickRangeFromSeconds (double startSeconds, double endSeconds) const noexcept
{
    // Each end is converted on its own; unlike the seconds range, the order is not enforced.
    return { getBlickFromSeconds (startSeconds), getBlickFromSeconds (endSeconds) };
}
