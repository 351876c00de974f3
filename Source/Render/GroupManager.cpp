/*
 * Drives the rendering of one note group reference. Document events on the reference or its group
 * become invalidated time ranges on the job manager. Each job's input request is answered with a
 * chunk of phoneme segments and parameter rows read from the group. Times move between group
 * blicks, track blicks (group blick plus the reference onset) and chunks through the project
 * manager's time-axis copy, under its read lock. The cached groupEnd sets the block count and
 * length, and updateLength must follow whenever checkLength reports a change so that later
 * invalidations use the current end.
 */
#include "Render/GroupManager.h"

#include "Model/Note.h"
#include "Model/NoteGroupReference.h"
#include "Model/ParameterDefinition.h"
#include "Model/TimeAxis.h"
#include "Model/Track.h"
#include "Render/GroupRenderJob.h"
#include "Render/ProjectManager.h"

#include <cmath>
#include <limits>

namespace LRS
{

namespace
{
// Seconds per chunk, where one chunk is one block; clamping both values to at least 1 avoids a
// division by zero. For example, 512 samples at 44100 Hz gives about 0.0116 s.
double chunkLengthOf (const LiveRenderConfig& config)
{
    return (double) std::max (1, config.blockSize) / (double) std::max (1, config.sampleRate);
}

// Saturating addition: on overflow the result sticks at the limit in b's direction, so adding a
// huge onset gives max instead of wrapping to a negative time.
Blick::Time add (Blick::Time a, Blick::Time b) noexcept
{
    Blick::Time r;
    if (__builtin_add_overflow (a, b, &r))
        return b > 0 ? std::numeric_limits<Blick::Time>::max() : std::numeric_limits<Blick::Time>::min();
    return r;
}

// A note whose lyric is a single dash is not counted as a new note by the input windowing in
// provideInput.
bool isContinuation (const Note* note)
{
    return note != nullptr && note->lyrics == "-";
}

// Gives the track's first group reference so that its automation can be layered onto this one.
// Returns null for a main reference, for a reference without a track, or when slot 0 is this
// reference itself.
const NoteGroupReference* mainReferenceOf (const NoteGroupReference& r)
{
    if (r.isMain)
        return nullptr;
    auto* track = r.getTrack();
    auto* main = track != nullptr ? track->getGroupReference (0) : nullptr;
    return main != &r ? main : nullptr;
}
} // namespace

GroupManager::GroupManager (ProjectManager& projectManagerToUse, Scheduler& schedulerToUse, NoteGroupReference& reference)
    : JobManager (schedulerToUse, chunkLengthOf (projectManagerToUse.getConfig()))
    , projectManager (projectManagerToUse)
    , groupReference (reference)
    , pitchCurve (std::make_unique<BasePitchCurve> (reference))
{
    // The chunk length is fixed from the config at construction. updateLength(false) then sizes
    // the buffer and the length from the current end without invalidating anything.
    const auto& config = projectManager.getConfig();
    // Output kind 0, memory buffers, is the only kind there is.
    outputBuffer = MemoryOutputBuffer::create (std::max (1, config.blockSize), std::max (1, config.sampleRate), std::max (1, config.numChannels));
    jobStartDelay = 0;
    updateLength (false);
}

GroupManager::~GroupManager()
{
    // Releases the output buffer before the pitch curve, the reverse of their creation order.
    outputBuffer.reset();
    pitchCurve.reset();
}

std::unique_ptr<RenderJob> GroupManager::createJob (JobPriority priority, int firstChunk, int endChunk)
{
    return std::make_unique<GroupRenderJob> (*this, priority, firstChunk, endChunk);
}

double GroupManager::secondsOf (Blick::Time trackBlick) const
{
    // Each conversion takes the axis read lock on its own, so callers that convert several times
    // lock once per call.
    const auto& axis = projectManager.getTimeAxis();
    const ReadWriteSpinLock::ScopedReadLock reading (axis.getLock());
    return axis.getSecondsFromBlick (trackBlick);
}

Blick::Time GroupManager::chunkToBlick (int chunk)
{
    const auto& axis = projectManager.getTimeAxis();
    const ReadWriteSpinLock::ScopedReadLock reading (axis.getLock());
    // The chunk start in seconds becomes a track blick, and subtracting the onset gives group
    // time. For example, chunk 10 with 0.01 s chunks is 0.1 s on the track.
    return add (axis.getBlickFromSeconds ((double) chunk * chunkLength), -groupReference.getOnset());
}

int GroupManager::blickToChunk (Blick::Time blick)
{
    // This is the inverse of chunkToBlick. Truncation goes toward zero, so -0.5 chunks lands in
    // chunk 0, and the clamp keeps huge times inside int.
    const auto c = std::trunc (secondsOf (add (blick, groupReference.getOnset())) / chunkLength);
    return (int) std::clamp (c, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

BlickRange GroupManager::phraseExtent (int noteIndex) const
{
    // A phrase is the run of segments with no rest between them. The index is clamped into range,
    // and the range is then grown back and forward from that note until a rest or the group's
    // edge, keeping the latest end seen.
    auto* group = groupReference.getTarget();
    if (group == nullptr || group->getNumNotes() == 0)
        return {};

    noteIndex = juce::jlimit (0, group->getNumNotes() - 1, noteIndex);
    const NoteSegmentIterator at (*group, noteIndex, false);
    BlickRange range = at.range;

    for (auto it = at.clone(); it.previous() && ! it.isRest;)
        range.start = it.range.start;
    for (auto it = at.clone(); it.next() && ! it.isRest;)
        range.end = std::max (range.end, it.range.end);
    return { range.start, range.end };
}

//==============================================================================
void GroupManager::provideInput (const RenderJob::InputDataRequest& request)
{
    // Answers a request for input starting at chunk p with one chunk that covers p up to a later
    // end chunk. The job always gets a chunk through handOverInput, whether complete, final or
    // flagged notReady.
    auto chunk = std::make_unique<GroupRenderJob::InputDataChunk>();
    const int p = request.position;
    auto* group = groupReference.getTarget();

    // With no notes, the chunk is final at once and carries no segments.
    if (group == nullptr || group->getNumNotes() == 0)
    {
        chunk->isFinal = true;
        chunk->end = p + 50;
        request.job->handOverInput (std::move (chunk));
        return;
    }

    const auto& notes = group->getNoteList();
    // Overlapping notes are sent as rests, so they neither extend the lead-in back nor count in
    // the look-ahead.
    const auto overlapping = [&notes] (const NoteSegmentIterator& it) { return ! it.isRest && notes.isNoteOverlapping (it.index); };

    auto from = group->findSegmentAt (chunkToBlick (p));

    // On a job's first request, the start walks back until two notes that are not continuations
    // have been passed. The walk stops early at the group's first segment, at a rest or at an
    // overlapping note, so the engine sees the context before chunk p.
    if (request.isFirst)
    {
        const auto first = group->getFirstSegment();
        int steps = 0;
        while (from != first && steps < 2 && from.valid && ! from.isRest && ! overlapping (from))
        {
            const bool counts = ! isContinuation (from.getNote());
            if (! from.previous())
                break;
            if (counts)
                ++steps;
        }
    }

    auto to = from.clone();
    bool reachedEnd = false;
    // Looks ahead five counted segments, which are rests or notes that are neither continuations
    // nor overlapping. If the group runs out first, the chunk is final and ends at p.
    for (int counted = 0; counted < 5;)
    {
        if (! to.next())
        {
            reachedEnd = true;
            break;
        }
        if (to.isRest || (! isContinuation (to.getNote()) && ! overlapping (to)))
            ++counted;
    }

    if (reachedEnd)
    {
        chunk->isFinal = true;
        chunk->end = p;
    }
    else
    {
        const auto seconds = secondsOf (add (groupReference.getOnset(), to.range.end));
        // The end chunk is the one holding the fifth counted segment's end, clamped to [p,
        // maxChunkCount] and pushed past p so that each request advances. For example, an end at
        // 0.05 s with 0.01 s chunks is chunk 5, and with p = 7 it becomes 8. The segments are then
        // cut at the segment found at that chunk's start.
        int end = (int) std::clamp (std::trunc (seconds / chunkLength), (double) p, (double) maxChunkCount);
        if (end <= p)
            end = p + 1;
        chunk->end = end;
        to = group->findSegmentAt (chunkToBlick (end));
    }

    // A false result means some phonemes are still pending; the chunk is handed over anyway,
    // flagged notReady.
    if (! buildInputChunk (*chunk, from, reachedEnd ? group->getEndSegment() : to))
        chunk->notReady = true;

    request.job->handOverInput (std::move (chunk));
}

bool GroupManager::buildInputChunk (RenderJob::InputDataChunk& baseChunk, const NoteSegmentIterator& from, const NoteSegmentIterator& to)
{
    // The reference cast throws std::bad_cast for any chunk that is not a GroupRenderJob one. Both
    // read locks are held for the whole build, so notes and tempo are read as one consistent
    // state.
    auto& chunk = dynamic_cast<GroupRenderJob::InputDataChunk&> (baseChunk);
    auto* group = groupReference.getTarget();
    if (group == nullptr)
        return true;

    const auto& axis = projectManager.getTimeAxis();
    const ReadWriteSpinLock::ScopedReadLock timeReading (axis.getLock());
    const ReadWriteSpinLock::ScopedReadLock noteReading (group->getNoteList().getLock());

    const Blick::Time onset = groupReference.getOnset();
    const auto seconds = [&axis, onset] (Blick::Time groupBlick) { return axis.getSecondsFromBlick (add (groupBlick, onset)); };

    // previousEnd clips each segment to start no earlier than the last kept end, so the phonemes
    // never overlap. For example, [100, 300] after an end of 200 becomes [200, 300], and a segment
    // clipped to nothing is skipped.
    Blick::Time previousEnd = 0;
    Blick::Time firstStart = std::max<Blick::Time> (from.range.start, 0);
    bool any = false;

    for (auto it = from.clone(); it.valid && it != to; it.next())
    {
        const Blick::Time a = std::max (it.range.start, previousEnd);
        const Blick::Time b = std::max (it.range.end, a);
        if (b <= a)
            continue;
        previousEnd = b;

        const bool asRest = it.isRest || group->getNoteList().isNoteOverlapping (it.index);
        juce::String phoneme;
        const Note* note = nullptr;
        if (! asRest)
        {
            note = it.getNote();
            // With a lyrics entry, a note whose entry is missing or dirty makes the whole build
            // return false at once.
            if (lyricsEntry != nullptr)
            {
                auto* entry = lyricsEntry->notes[it.index];
                if (entry == nullptr || entry->dirty)
                    return false;
                phoneme = entry->phonemeText;
            }
        }

        if (! any)
        {
            firstStart = a;
            any = true;
        }
        const double start = seconds (a);
        chunk.segments.push_back ({ PhonemeSegment (seconds (b) - start, phoneme, note), start });
    }

    // controlStart is the track time of the first kept segment. With no kept segment it is from's
    // start clamped to 0, and the count of control points is then 0.
    chunk.controlStart = add (firstStart, onset);
    const Blick::Time lastEnd = any ? previousEnd : firstStart;
    // The control-point count is the covered length divided by controlStep, truncated. For
    // example, 20,000,000 blicks at 8,820,000 per step gives 2 points.
    const std::int64_t n = std::max<std::int64_t> (0, (lastEnd - firstStart) / controlStep);
    lastInputRange = { chunk.controlStart, add (lastEnd, onset) };

    // The pitch curve must be given the range and refreshed before getCurve samples it.
    pitchCurve->setNoteRange (lastInputRange.start, lastInputRange.end);
    pitchCurve->updateNotes();
    const auto voice = groupReference.getEffectiveVoice();

    const int count = (int) std::min<std::int64_t> (n, std::numeric_limits<int>::max() / 2);
    for (auto& values : chunk.parameters)
        values.resize ((size_t) count);

    // Row 0 holds the absolute pitch, and rows 1 to 6 hold the group's automation sampled at the
    // same steps.
    const auto pitch = pitchCurve->getCurve (chunk.controlStart, add (chunk.controlStart, (Blick::Time) count * controlStep), count);
    for (int j = 0; j < count; ++j)
        chunk.parameters[0][(size_t) j] = (float) std::abs (pitch[(size_t) j]);

    // For a non-main reference, the main group's automation is read at the same track time, mapped
    // by the main onset. It is multiplied in for voicing and added for the other rows. For
    // example, t = 1000 with onset 500 and main onset 200 reads the main group at 1300.
    const auto* main = mainReferenceOf (groupReference);
    const auto* mainGroup = main != nullptr ? main->getTarget() : nullptr;
    const Blick::Time mainOnset = main != nullptr ? main->getOnset() : 0;
    const float offsets[7] = { 0.0f, 0.0f, voice.paramLoudness, voice.paramTension, voice.paramBreathiness, 0.0f, voice.paramGender };

    for (int k = 1; k < 7; ++k)
    {
        const auto* automation = group->getParameter (k);
        const auto* mainAutomation = mainGroup != nullptr ? mainGroup->getParameter (k) : nullptr;
        // Voice offsets apply only to rows 2, 3, 4 and 6, and only when NoteAttributes reports
        // them as set.
        const bool hasOffset = (k == 2 || k == 3 || k == 4 || k == 6) && NoteAttributes::isSet (offsets[k]);

        for (int j = 0; j < count; ++j)
        {
            const Blick::Time t = add (firstStart, (Blick::Time) j * controlStep);
            float v = automation != nullptr ? automation->get (t) : 0.0f;
            if (mainAutomation != nullptr)
            {
                const float m = mainAutomation->get (add (add (t, onset), -mainOnset));
                v = k == ParameterType::voicing ? v * m : v + m;
            }
            if (hasOffset)
                v += offsets[k];
            chunk.parameters[(size_t) k][(size_t) j] = v;
        }
    }
    return true;
}

//==============================================================================
bool GroupManager::checkLength()
{
    // True when the reference's end differs from the cached groupEnd.
    return groupReference.getEnd() != groupEnd;
}

void GroupManager::updateLength (bool shouldInvalidateAll)
{
    groupEnd = groupReference.getEnd();
    // The length is the end in seconds plus the one-second tail. For example, an end at 3.0 s with
    // 0.25 s chunks gives ceil(16.0) = 16 blocks.
    const double length = secondsOf (groupEnd) + tailSeconds;

    double blocks = std::ceil (length / chunkLength);
    // A NaN, infinite or negative block count becomes zero blocks.
    if (! std::isfinite (blocks) || blocks < 0.0)
        blocks = 0.0;
    if (blocks > (double) maxChunkCount)
    {
        juce::Logger::writeToLog ("WARNING: the group " + (groupReference.getTarget() != nullptr ? groupReference.getTarget()->getName() : juce::String())
                                  + " is too long to render; only its first " + juce::String (maxChunkCount) + " blocks are rendered");
        blocks = (double) maxChunkCount;
    }

    outputBuffer->setNumBlocks ((int) blocks);
    // When the block count was capped, the length is cut to the whole blocks kept.
    setLength (std::min (length, blocks * chunkLength));
    if (shouldInvalidateAll)
        invalidate (0.0, length);
}

void GroupManager::invalidateAll()
{
    // Starts from the phrase holding the note found at group time -onset, or from 0 for an empty
    // group. The range is widened by the tail at both ends.
    auto* group = groupReference.getTarget();
    Blick::Time start = 0;
    if (group != nullptr && group->getNumNotes() > 0)
        start = phraseExtent (group->getNoteList().getNoteIndexAt (-groupReference.getOnset())).start;

    const Blick::Time onset = groupReference.getOnset();
    invalidate (secondsOf (add (start, onset)) - tailSeconds, secondsOf (groupEnd) + tailSeconds);
}

void GroupManager::invalidateGroupRange (BlickRange range)
{
    // Empty or inverted ranges are ignored. Otherwise the range is moved to track seconds and
    // widened by the tail at both ends.
    if (range.getLength() <= 0)
        return;
    const Blick::Time onset = groupReference.getOnset();
    invalidate (secondsOf (add (range.start, onset)) - tailSeconds, secondsOf (add (range.end, onset)) + tailSeconds);
}

void GroupManager::handleGroupReferenceEvent (const ObjectPath&, juce::Message* event)
{
    // Non-final repositions and voice changes are ignored. A final reposition re-sizes and
    // re-renders everything, while dictionary and database changes always re-render the whole
    // group.
    if (auto* reposition = dynamic_cast<NoteGroupReference::EventReposition*> (event))
    {
        if (reposition->final)
            updateLength (true);
    }
    else if (auto* voice = dynamic_cast<NoteGroupReference::EventVoiceChange*> (event))
    {
        if (voice->final)
            invalidateAll();
    }
    else if (dynamic_cast<NoteGroupReference::EventDictionaryChange*> (event) != nullptr
             || dynamic_cast<NoteGroupReference::EventDatabaseChange*> (event) != nullptr)
    {
        invalidateAll();
    }
}

void GroupManager::handleNoteGroupEvent (const ObjectPath& path, juce::Message* event)
{
    auto* group = groupReference.getTarget();
    if (group == nullptr)
        return;

    // A non-empty path selects a child. A lyrics edit re-renders that note's phrase, and an
    // automation change re-renders only when its data actually differs.
    if (! path.isEmpty())
    {
        const auto step = path.getOutermostStep();
        if (step.kind == NoteGroup::ChildKind::note)
        {
            if (dynamic_cast<Note::EventLyricsEdit*> (event) != nullptr)
                invalidateGroupRange (phraseExtent (step.index));
        }
        else if (step.kind == NoteGroup::ChildKind::automation)
        {
            auto* modified = dynamic_cast<Automation::EventDataModified*> (event);
            auto* automation = group->getParameter (step.index);
            if (modified != nullptr && modified->differ && automation != nullptr)
                invalidateAutomation (*automation, modified->shapeRange, groupReference.getOnset());
        }
        return;
    }

    // Events on the group itself (empty path) cover note adds and removals, overlap updates and
    // finalized note attributes.
    if (auto* addRemove = dynamic_cast<NoteGroup::EventAddRemoveNote*> (event))
    {
        const Blick::Time oldEnd = groupEnd;
        if (checkLength())
            updateLength (false);
        // The overlap update that normally follows is not sent when the last
        // note goes, so the sound of the group's former length is cleared here.
        if (addRemove->removed && group->getNumNotes() == 0)
            invalidate (0.0, secondsOf (oldEnd) + tailSeconds);
    }
    else if (auto* overlap = dynamic_cast<NoteGroup::EventOverlapStatusUpdate*> (event))
    {
        if (checkLength())
            updateLength (false);
        // The phrases at both ends of the overlap change are joined, then merged with the event's
        // own range when that union is non-empty.
        auto range = phraseExtent (overlap->firstIndex).getUnionWith (phraseExtent (overlap->lastIndex));
        range = range.getLength() > 0 ? range.getUnionWith (overlap->range) : overlap->range;
        invalidateGroupRange (range);
    }
    else if (auto* finalize = dynamic_cast<NoteGroup::EventNoteAttributeFinalize*> (event))
    {
        invalidateGroupRange (phraseExtent (finalize->index));
    }
}

void GroupManager::invalidateAutomation (const Automation& automation, BlickRange edited, Blick::Time offset)
{
    // An edit at or before the first committed point re-renders from 0. An edit at or after the
    // last point re-renders to at least groupEnd, and so does any edit when there are no points.
    const auto& points = automation.getCommittedPoints();
    Blick::Time start = add (edited.start, offset);
    Blick::Time end = add (edited.end, offset);
    if (points.empty() || edited.start <= points.begin()->first)
        start = 0;
    if (points.empty() || edited.end >= points.rbegin()->first)
        end = std::max (end, groupEnd);
    invalidate (secondsOf (start), secondsOf (end));
}

} // namespace LRS
