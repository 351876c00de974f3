#pragma once

#include "Model/Blick.h"
#include "Model/ChangeType.h"
#include "Model/NestedObject.h"
#include "Model/ReadWriteSpinLock.h"

#include <utility>

struct TempoMark
{
    Blick::Time position = 0;     ///< blick at which the tempo starts
    double bpm = 120.0;           ///< quarter notes per minute
    double positionSeconds = 0.0; ///< kept by the time axis
};

struct MeasureMark
{
    juce::int32 position = 0; ///< measure number at which the signature starts
    juce::int32 numerator = 4;
    juce::int32 denominator = 4;
    Blick::Time positionBlick = 0; ///< kept by the time axis; saturates past the blick range
};

/** Tempo and time-signature marks, and the conversions between blicks,
    seconds and measures they define.

    120 bpm applies before the first tempo mark and 4/4 from measure 0 at blick
    0 before the first measure mark. Both lists stay sorted by position with at
    most one mark per position.
*/
class TimeAxis : public NestedObject
{
public:
    class EventTempoUpdate : public juce::Message
    {
    public:
        EventTempoUpdate (Blick::Time p, juce::int32 t, juce::int32 oldI, juce::int32 newI)
            : position (p)
            , type (t)
            , oldIndex (oldI)
            , newIndex (newI) {}

        const Blick::Time position;
        const juce::int32 type; ///< a ChangeType: added, edited or removed
        const juce::int32 oldIndex, newIndex;
    };

    class EventMeasureMarkUpdate : public juce::Message
    {
    public:
        EventMeasureMarkUpdate (juce::int32 p, juce::int32 t, juce::int32 oldI, juce::int32 newI)
            : position (p)
            , type (t)
            , oldIndex (oldI)
            , newIndex (newI) {}

        const juce::int32 position;
        const juce::int32 type; ///< a ChangeType: added, edited or removed
        const juce::int32 oldIndex, newIndex;
    };

    class ActionAddRemoveTempoMark;
    class ActionAddRemoveMeasureMark;
    class ActionEditTempoMark;
    class ActionEditMeasureMark;

    TimeAxis() = default;
    TimeAxis (const TimeAxis& other);
    TimeAxis& operator= (const TimeAxis& other);
    ~TimeAxis() override;

    /** Replaces every mark with copies of the other's. */
    void copyFrom (const TimeAxis& other) { *this = other; }

    static bool isValidTempo (double bpm) noexcept;
    static bool isValidSignature (juce::int32 numerator, juce::int32 denominator) noexcept;

    /** Blicks in one measure of n/d. */
    static Blick::Time getMeasureLength (juce::int32 numerator, juce::int32 denominator) noexcept;

    //==============================================================================
    /** The index of the new mark, or -1 when a mark sits at that blick or the
        tempo is not a finite value above 0. */
    juce::int32 addTempoMark (bool undoable, const TempoMark& mark);
    bool removeTempoMark (Blick::Time position, bool undoable);

    /** Sets the tempo of the mark at mark.position. */
    bool editTempoMark (const TempoMark& mark, bool undoable);

    /** The index of the new mark, or -1 when the measure has a mark or the
        signature is not at least 1/1. */
    juce::int32 addMeasureMark (bool undoable, const MeasureMark& mark);
    bool removeMeasureMark (juce::int32 measure, bool undoable);

    /** Sets the signature of the mark at mark.position. */
    bool editMeasureMark (const MeasureMark& mark, bool undoable);

    /** Delete every mark of one kind; neither recorded nor announced. */
    void clearTempoMarks();
    void clearMeasureMarks();

    //==============================================================================
    int getNumTempoMarks() const noexcept { return tempoMarks.size(); }
    int getNumMeasureMarks() const noexcept { return measureMarks.size(); }
    const TempoMark* getTempoMark (int index) const noexcept { return tempoMarks[index]; }
    const MeasureMark* getMeasureMark (int index) const noexcept { return measureMarks[index]; }

    /** The last mark at or before the blick, the first when it precedes all,
        null when there are none. */
    const TempoMark* getTempoMarkAt (Blick::Time blick) const noexcept;

    /** The last mark at or before the measure, the first when it precedes
        all, null when there are none. */
    const MeasureMark* getMeasureMarkAt (juce::int32 measure) const noexcept;

    /** The measure containing the blick; 0 before the first mark. */
    juce::int32 getMeasureAt (Blick::Time blick) const noexcept;
    const MeasureMark* getMeasureMarkAtBlick (Blick::Time blick) const noexcept;

    /** The first blick of the measure; a start past the blick range gives
        the nearest end of it. */
    Blick::Time getBlickFromMeasure (juce::int32 measure) const noexcept;

    double getSecondsFromBlick (Blick::Time blick) const noexcept;

    /** Floors to the blick at or before the time. */
    Blick::Time getBlickFromSeconds (double seconds) const noexcept;

    /** Both ends converted; the end is never before the start. */
    std::pair<double, double> getSecondsRangeFromBlicks (Blick::Time startBlick, Blick::Time endBlick) const noexcept;
    BlickRange getBlickRangeFromSeconds (double startSeconds, double endSeconds) const noexcept;

    /** For holders of a private copy that converts on other threads; the
        time axis itself never takes it. */
    ReadWriteSpinLock& getLock() const noexcept { return lock; }

    //==============================================================================
    /** Sorted by position, one mark per position. File readers fill these
        directly and then recompute both caches. */
    juce::OwnedArray<TempoMark> tempoMarks;
    juce::OwnedArray<MeasureMark> measureMarks;

    void recomputeTempoCache() noexcept;
    void recomputeMeasureCache() noexcept;

private:
    int findTempoMarkIndex (Blick::Time position) const noexcept;
    int findMeasureMarkIndex (juce::int32 measure) const noexcept;

    mutable ReadWriteSpinLock lock;
};
