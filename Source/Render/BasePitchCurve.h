#pragma once

#include "Render/PitchModel.h"

#include <memory>
#include <vector>

class NoteGroupReference;

/** The default pitch curve of one group reference: a snapshot of its notes
    around the range the caller needs, the model's curves over it, and the
    user's pitch-deviation and vibrato-envelope automation on top.

    Callers set the note range, call updateNotes, then getCurve for that
    range or a smaller one. Used by one owner on one thread; the notes are
    read under the group's read lock. Must not outlive its reference.
*/
class BasePitchCurve
{
public:
    /** Without a model, a SigmoidGaussianPitchModel of one quarter note's
        context is used. */
    explicit BasePitchCurve (const NoteGroupReference& reference, std::unique_ptr<PitchModel> model = nullptr);

    /** The track range the next updateNotes covers. */
    void setNoteRange (Blick::Time from, Blick::Time to) noexcept
    {
        noteFrom = from;
        noteTo = to;
    }

    /** Takes a new snapshot of the notes and empties the caches. */
    void updateNotes();

    /** n samples of the full curve over the track range [from, to). */
    std::vector<double> getCurve (Blick::Time from, Blick::Time to, int n);

    /** The track position of the snapshot's first record. */
    Blick::Time getOrigin() const noexcept { return origin; }

    PitchModel& getModel() const noexcept { return *model; }

private:
    const NoteGroupReference& reference;
    std::unique_ptr<PitchModel> model;
    Blick::Time origin = 0;
    Blick::Time noteFrom = 0;
    Blick::Time noteTo = 0;
    Blick::Time cachedFrom = 0;
    Blick::Time cachedTo = 0;
    std::vector<double> cachedCurve;
    std::vector<double> cachedVibrato;
    Blick::Time contextLength = Blick::perQuarter;
};
