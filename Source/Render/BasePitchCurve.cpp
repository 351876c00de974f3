/*
 * Builds the pitch curve of one group reference. updateNotes turns the group's segments around the
 * requested range, widened by the model's context length, into model note records. getCurve
 * samples the model's base and vibrato curves and caches them by range and sample count. It then
 * adds the pitch-deviation and vibrato-envelope automation of the group, plus that of the track's
 * main group for any other reference. Callers give track positions; the reference's onset converts
 * them to group time and origin to model time, and the sums saturate.
 */
#include "Render/BasePitchCurve.h"

#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Model/ParameterDefinition.h"
#include "Model/Project.h"
#include "Model/TimeAxis.h"
#include "Model/Track.h"
#include "Render/SigmoidGaussianPitchModel.h"

#include <cmath>
#include <limits>

namespace
{
// The sum is formed in a 128-bit integer and clamped to the range of Blick::Time, so the maximum
// plus one gives the maximum instead of wrapping.
__extension__ typedef __int128 Wide;

Blick::Time saturatingAdd (Blick::Time a, Blick::Time b) noexcept
{
    const Wide v = (Wide) a + b;
    if (v > (Wide) std::numeric_limits<Blick::Time>::max())
        return std::numeric_limits<Blick::Time>::max();
    if (v < (Wide) std::numeric_limits<Blick::Time>::min())
        return std::numeric_limits<Blick::Time>::min();
    return (Blick::Time) v;
}

double signOf (double v) noexcept
{
    // Also returns 0 for NaN, since both comparisons are false.
    return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}

// The track's main reference, for a reference that is not it; else null.
const NoteGroupReference* mainReferenceOf (const NoteGroupReference& r)
{
    // Null for the main reference itself, and for the reference at index 0, so the main group's
    // automation is never added twice.
    if (r.isMain)
        return nullptr;
    auto* track = r.getTrack();
    auto* main = track != nullptr ? track->getGroupReference (0) : nullptr;
    return main != &r ? main : nullptr;
}

double tempoAt (const NoteGroupReference& r, Blick::Time trackTime)
{
    auto* project = r.getProject();
    // Falls back to 120 bpm when there is no project, no tempo mark, or a tempo that is not finite
    // and positive.
    if (project == nullptr)
        return 120.0;
    auto* mark = project->getTimeAxis().getTempoMarkAt (trackTime);
    if (mark == nullptr || ! std::isfinite (mark->bpm) || mark->bpm <= 0.0)
        return 120.0;
    return mark->bpm;
}
} // namespace

BasePitchCurve::BasePitchCurve (const NoteGroupReference& referenceToUse, std::unique_ptr<PitchModel> modelToUse)
    : reference (referenceToUse)
    , model (std::move (modelToUse))
{
    if (model == nullptr)
        model = std::make_unique<SigmoidGaussianPitchModel> (Blick::perQuarter);
    // Only this model type reports a context length; any other model keeps one quarter note.
    if (auto* sg = dynamic_cast<SigmoidGaussianPitchModel*> (model.get()))
        contextLength = sg->getContextLength();
}

void BasePitchCurve::updateNotes()
{
    cachedCurve.clear();
    cachedVibrato.clear();
    cachedFrom = cachedTo = 0;

    const Blick::Time onset = reference.getOnset();
    // In group time: with noteFrom 1920, a context of 480 and onset 960, from is 480.
    const Blick::Time from = saturatingAdd (saturatingAdd (noteFrom, -contextLength), -onset);
    const Blick::Time to = saturatingAdd (saturatingAdd (noteTo, contextLength), -onset);

    auto* group = reference.getTarget();
    std::vector<PitchModel::NoteRecord> records;
    // An empty group gives the model no records and leaves origin as it was.
    if (group == nullptr || group->getNumNotes() == 0)
    {
        model->setNotes (records);
        return;
    }

    const ReadWriteSpinLock::ScopedReadLock reading (group->getNoteList().getLock());

    // One extra segment on each side gives the model the neighbouring notes.
    auto it = group->findSegmentAt (from);
    if (it != group->getFirstSegment())
        it.previous();
    auto last = group->findSegmentByOnset (to);
    if (last != group->getEndSegment())
        last.next();

    const auto defaults = reference.getDefaultNoteAttributes();
    Blick::Time runningEnd = std::numeric_limits<Blick::Time>::min();
    bool first = true;

    for (; it.valid; it.next())
    {
        // Clips each segment to begin where earlier ones ended: after [0, 480), a segment [240,
        // 720) becomes [480, 720) of length 240, and one wholly inside an earlier segment gets
        // length 0 and is skipped.
        const Blick::Time a = std::max (it.range.start, runningEnd);
        const Blick::Time b = std::max (it.range.end, a);
        runningEnd = std::max (runningEnd, it.range.end);
        const Blick::Time length = b - a;

        if (length > 0)
        {
            const Blick::Time trackStart = saturatingAdd (a, onset);
            if (first)
            {
                // origin is the track position of the first record that has a length.
                origin = trackStart;
                first = false;
            }
            const double bpm = tempoAt (reference, trackStart);

            // Overlapping notes are handed to the model as rests.
            const bool overlapping = ! it.isRest && group->getNoteList().isNoteOverlapping (it.index);
            if (it.isRest || overlapping)
            {
                records.push_back (PitchModel::NoteRecord::rest (length, bpm));
            }
            else
            {
                // Filling unset attributes on a clone leaves the stored note unchanged.
                auto copy = it.getNote()->clone();
                copy->attributes.fillUnsetFrom (defaults);
                auto record = PitchModel::NoteRecord::fromNote (*copy, bpm);
                // The record takes the clipped length, and its pitch is moved by the reference's
                // offset.
                record.duration = length;
                record.pitch += reference.getPitchOffset();
                records.push_back (record);
            }
        }

        if (it == last)
            break;
    }

    model->setNotes (records);
}

std::vector<double> BasePitchCurve::getCurve (Blick::Time from, Blick::Time to, int n)
{
    if (n <= 0)
        return {};

    // The cache is keyed on range and count; a new range drops both curves.
    if (cachedFrom != from || cachedTo != to)
    {
        cachedCurve.clear();
        cachedVibrato.clear();
        cachedFrom = from;
        cachedTo = to;
    }

    const Blick::Time modelFrom = saturatingAdd (from, -origin);
    const Blick::Time modelTo = saturatingAdd (to, -origin);
    if (cachedCurve.size() != (size_t) n)
        cachedCurve = model->getCurve (modelFrom, modelTo, n);
    if (cachedVibrato.size() != (size_t) n)
        cachedVibrato = model->getVibratoCurve (modelFrom, modelTo, n);

    // A copy, so the automation below never reaches the cache.
    std::vector<double> y = cachedCurve;
    // An empty or reversed range returns the base curve without automation.
    if (to <= from)
        return y;

    auto* group = reference.getTarget();
    if (group == nullptr)
        return y;

    const auto* main = mainReferenceOf (reference);
    const auto* mainGroup = main != nullptr ? main->getTarget() : nullptr;
    const Blick::Time onset = reference.getOnset();
    const Blick::Time mainOnset = main != nullptr ? main->getOnset() : 0;

    const auto* pitchDelta = group->getParameter (ParameterType::pitchDelta);
    const auto* vibratoEnv = group->getParameter (ParameterType::vibratoEnv);
    const auto* mainPitchDelta = mainGroup != nullptr ? mainGroup->getParameter (ParameterType::pitchDelta) : nullptr;
    const auto* mainVibratoEnv = mainGroup != nullptr ? mainGroup->getParameter (ParameterType::vibratoEnv) : nullptr;

    for (int f = 0; f < n; ++f)
    {
        auto& v = y[(size_t) f];
        // A sample of exactly 0 stays 0, so automation is added only where the model gave a
        // nonzero value.
        if (v == 0.0)
            continue;

        const Blick::Time x = SigmoidGaussianPitchModel::Formula::sampleTime (from, to, n, f);
        const Blick::Time groupTime = saturatingAdd (x, -onset);

        double delta = pitchDelta != nullptr ? (double) pitchDelta->get (groupTime) : 0.0;
        if (mainPitchDelta != nullptr)
            delta += (double) mainPitchDelta->get (saturatingAdd (x, -mainOnset));
        // The deviation is divided by 100 and moves the value away from zero: with v 60 and delta
        // 50, v becomes 60.5; with v -60 it becomes -60.5.
        v += signOf (v) * delta / 100.0;

        if (v == 0.0)
            continue;
        // With no envelope curve the full vibrato is used; the main group's envelope multiplies
        // the group's.
        double envelope = vibratoEnv != nullptr ? (double) vibratoEnv->get (groupTime) : 1.0;
        if (mainVibratoEnv != nullptr)
            envelope *= (double) mainVibratoEnv->get (saturatingAdd (x, -mainOnset));
        v += signOf (v) * cachedVibrato[(size_t) f] * envelope;
    }
    return y;
}
