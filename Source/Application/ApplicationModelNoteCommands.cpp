// The commands that edit the selected notes: the selection edits wired to the
// command table, transposition, seeking to a measure and automatic pitch
// tuning through the voice's pitch model.

#include "Application/ApplicationModel.h"
#include "Application/Base/ApplicationSettings.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"
#include "Formats/FormatValues.h"
#include "Model/Automation.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "VoiceLibrary/DatabaseManager.h"
#include "VoiceLibrary/LoadedF0Model.h"

#include <cmath>

namespace
{
// Width of the zero-valued anchor points that autoPitchTuneRun adds before and after a tuned
// curve, so the deviation returns to zero around each run.
constexpr Blick::Time thirtySecondNote = 88200000;

// Builds the grid from the editor's snap division and time scale; snapToGrid reuses one grid for
// notes, editor groups and arrangement groups so all three snap alike.
BlickGrid gridOf (const CoordinateState& coordinates)
{
    return { coordinates.getSnapDivision(), coordinates.getTimePxPerUnit() };
}

// Used by the transpose and seek-to-measure dialogs to turn typed text into a number.
juce::int64 leadingInteger (const juce::String& text)
{
    return FormatValues::parseLeadingInt (text);
}
} // namespace

//==============================================================================
void ApplicationModel::beginEditorTransaction()
{
    // Opens the undo transaction that the next edits join: on the editor's current group reference
    // when there is one, otherwise on the project; with neither, no transaction is opened.
    auto* editor = getEditorModel();

    if (auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr)
        reference->beginNewTransaction();
    else if (project != nullptr)
        project->beginNewTransaction();
}

// Runs no edit without an editor. The editor's value limits are shrunk by one on each side, e.g.
// limits 0..127 give 1..126.
void ApplicationModel::transposeSelection (int semitones)
{
    auto* editor = getEditorModel();
    if (editor == nullptr)
        return;

    const auto limits = editor->getCoordinates().getValueLimits();
    const double low = limits.getStart() + 1.0;
    // Keeps the range from inverting on very narrow limits: limits 0..1 give low 1 and high max(0,
    // 1) = 1.
    const double high = std::max (limits.getEnd() - 1.0, low);

    // One transaction is opened before all three transpositions, so notes, editor groups and
    // arrangement groups undo together.
    beginEditorTransaction();
    editor->getSelection().transposeSelectedNotes (semitones, low, high);
    editor->getSelection().transposeSelectedGroups (semitones, low, high);

    if (auto* arrangement = getArrangementViewModel())
        arrangement->getSelection().transposeSelectedGroups (semitones, low, high);
}

// Returns without a project or when the time axis has no measure marks.
void ApplicationModel::seekToMeasure (juce::int64 measureNumber)
{
    if (project == nullptr)
        return;

    auto& axis = project->getTimeAxis();
    if (axis.getNumMeasureMarks() == 0)
        return;

    // The measure arithmetic saturates, so any number is safe here.
    const auto index = FormatValues::narrowToInt32 (juce::jlimit<juce::int64> (std::numeric_limits<juce::int32>::min(),
                                                                               std::numeric_limits<juce::int32>::max(), measureNumber)
                                                    - 1);
    // Measure 3 becomes index 2; its start is clamped to the project's duration so the playhead
    // never lands past the end, then converted to seconds.
    const auto blick = std::min (axis.getBlickFromMeasure (index), project->getDuration());
    playback.seek (axis.getSecondsFromBlick (blick), true);
}

//==============================================================================
bool ApplicationModel::hasOwnOnset (const juce::StringArray& phonemes)
{
    // An empty phoneme list counts as no onset of its own; ["cl", "a"] also gives false, while
    // ["k", "a"] gives true.
    return ! phonemes.isEmpty() && phonemes[0] != "cl";
}

// A rest used as context at a run's edge: fixed 1.0 second long, at the pitch of the edge note it
// stands beside.
F0NoteRecord ApplicationModel::makeF0RestRecord (juce::int32 pitch)
{
    F0NoteRecord record;
    record.duration = 1.0;
    record.pitch = pitch;
    record.kind = F0NoteRecord::rest;
    return record;
}

// Duration is measured in seconds through the time axis, with the reference's time offset applied,
// so tempo changes are counted. Without a project the duration keeps its default. Pitch includes
// the reference's pitch offset.
F0NoteRecord ApplicationModel::makeF0NoteRecord (const Note& note, const NoteGroupReference& reference) const
{
    F0NoteRecord record;
    const auto offset = reference.timeOffset;

    if (auto* p = reference.getProject())
    {
        const auto& axis = p->getTimeAxis();
        record.duration = axis.getSecondsFromBlick (note.getEnd() + offset) - axis.getSecondsFromBlick (note.getOnset() + offset);
    }

    record.pitch = note.pitch + reference.pitchOffset;
    record.weight = 1.0;
    record.kind = note.lyrics == "-" ? F0NoteRecord::holdNote : note.lyrics == "+" ? F0NoteRecord::slurNote
                                                                                   : F0NoteRecord::sungNote;

    // Only sung notes ("-" holds and "+" slurs excluded) get phoneme data, matched by the note's
    // index in its group against the lyrics processor's result for this reference. Text "cl a"
    // gives count 2 and flag false.
    if (record.kind == F0NoteRecord::sungNote)
    {
        auto* group = dynamic_cast<NoteGroup*> (note.getParent());
        auto* result = lyricsProcessor.getResultForGroup (reference);
        const int index = group != nullptr ? group->getNoteList().indexOf (&note) : -1;

        if (result != nullptr && index >= 0 && index < result->notes.size())
        {
            auto phonemes = juce::StringArray::fromTokens (result->notes[index]->phonemeText, " \t\r\n", {});
            phonemes.removeEmptyStrings();
            record.hasPhonemes = true;
            record.phonemeCount = phonemes.size();
            record.phonemeFlag = hasOwnOnset (phonemes);
        }
    }

    return record;
}

// Notes outside a NoteGroup are left untouched. Transition values 0..4 go to the five F0
// attributes, the first negated; vibrato depth is reset to 0.
void ApplicationModel::applyF0NoteParameters (const F0NoteRecord& record, Note& note)
{
    auto* group = dynamic_cast<NoteGroup*> (note.getParent());
    const int index = group != nullptr ? group->getNoteList().indexOf (&note) : -1;
    if (index < 0)
        return;

    const auto& t = record.transitionValues;
    // The attribute writes are bracketed by beginNoteEdit and finishNoteEdit on the group;
    // finishNoteEdit receives the note's index looked up again after the writes.
    group->beginNoteEdit (index);
    note.attributes.tF0Offset = (float) -t[0];
    note.attributes.dF0Left = (float) t[1];
    note.attributes.dF0Right = (float) t[2];
    note.attributes.tF0Left = (float) t[3];
    note.attributes.tF0Right = (float) t[4];
    note.attributes.dF0Vbr = 0.0f;
    note.notifyAttributeEdit();
    group->finishNoteEdit (group->getNoteList().indexOf (&note), -1, true);
}

// Records are laid out as one context record, then the run's notes, then one more context record:
// a 3-note run gives 5 records, and records 1..3 are written back to notes[first..first+2].
void ApplicationModel::autoPitchTuneRun (F0Model& model, NoteGroupReference& reference, const std::vector<Note*>& notes, size_t first, size_t end)
{
    auto* group = reference.getTarget();
    auto* p = reference.getProject();

    if (group == nullptr || p == nullptr || first >= end || end > notes.size())
        return;

    const auto& axis = p->getTimeAxis();
    std::vector<F0NoteRecord> records;

    // Finds the note step places away in the group's list. The index - step check rejects a note
    // missing from the list: indexOf gives -1, so step +1 would otherwise yield index 0.
    auto neighbour = [group] (const Note* note, int step) -> const Note* {
        // The render workers read this list: look it up under its lock.
        const ReadWriteSpinLock::ScopedReadLock lock (group->getNoteList().getLock());
        const int index = group->getNoteList().indexOf (note) + step;
        return index >= 0 && index < group->getNumNotes() && index - step >= 0 ? group->getNote (index) : nullptr;
    };

    // The note before counts as context only if its end touches the run's first onset exactly;
    // otherwise a rest at the first note's pitch stands in. The same rule holds for the note
    // after.
    if (auto* before = neighbour (notes[first], -1); before != nullptr && before->getEnd() == notes[first]->getOnset())
        records.push_back (makeF0NoteRecord (*before, reference));
    else
        records.push_back (makeF0RestRecord (notes[first]->pitch));

    for (size_t i = first; i < end; ++i)
        records.push_back (makeF0NoteRecord (*notes[i], reference));

    if (auto* after = neighbour (notes[end - 1], 1); after != nullptr && after->getOnset() == notes[end - 1]->getEnd())
        records.push_back (makeF0NoteRecord (*after, reference));
    else
        records.push_back (makeF0RestRecord (notes[end - 1]->pitch));

    // The records are passed to the model here and afterwards read back for their transition
    // values.
    model.predict_note_parameters (records);

    for (size_t i = 1; i + 1 < records.size(); ++i)
        applyF0NoteParameters (records[i], *notes[first + i - 1]);

    // Exemplar 0's curve is sampled every get_scale() seconds and starts with the leading context
    // record. With step 0.005, start 10.0 and leading 1.0 (a rest), sample 0 lies at 9.0 s and
    // sample 200 at 10.0 s.
    const auto curve = model.evaluate_exemplar_curve (records, 0);
    const double step = model.get_scale();
    const double start = axis.getSecondsFromBlick (notes[first]->getOnset() + reference.timeOffset);
    const double leading = records.front().duration;
    const double trailing = records.back().duration;

    std::vector<Automation::Point> points;
    double lastTime = start;
    float lastValue = 0.0f;

    for (size_t j = 0; j < curve.size(); ++j)
    {
        const double t = (double) j * step + start - leading;

        // A sample is kept only if it is later than the last kept one and differs from it by more
        // than 0.05. lastTime starts at the run's onset, so samples up to the onset are dropped. A
        // curve staying within 0.05 of zero yields no points. Times become blicks relative to the
        // group.
        if (t > lastTime && std::abs (curve[j] - lastValue) > 0.05f)
        {
            points.emplace_back (axis.getBlickFromSeconds (t) - reference.timeOffset, curve[j] * 100.0f);
            lastTime = t;
            lastValue = curve[j];
        }

        // Stops once the remaining samples span less than the trailing context, so the part
        // belonging to the following note or rest is not written.
        if ((double) (curve.size() - j) * step < trailing)
            break;
    }

    // Without points the group's parameter is left unchanged.
    if (points.empty())
        return;

    // Zero anchors go one thirtySecondNote before the first point and after the last. The span
    // between them is cleared, refilled, then simplified with the same bounds.
    points.insert (points.begin(), { points.front().first - thirtySecondNote, 0.0f });
    points.emplace_back (points.back().first + thirtySecondNote, 0.0f);
    const auto from = points.front().first, to = points.back().first;

    // Parameter 0 of the group is the one these curve points are written to.
    auto* deviation = group->getParameter (0);
    deviation->removeRange (from, to);
    deviation->addPoints (points, true);
    deviation->simplify (true, from, to, 0.05, 0.002);
}

// Splits the selected notes, taken in the order returned, into runs of back-to-back notes. For A
// 0–10, B 10–20 and C 25–30, B touches A and joins its run. C's gap tunes [A, B], and the final
// call tunes [C].
void ApplicationModel::autoPitchTuneSelection (F0Model& model, TrackInnerSelectionState& selection)
{
    const auto notes = selection.getSelectedNotes();
    auto* reference = selection.currentReference;

    if (notes.empty() || reference == nullptr)
        return;

    const SelectionStateBase::OperatingScope scope (selection);
    // Starting end at the first onset means note 0 opens the first run without tuning anything.
    auto end = notes.front()->getOnset();
    size_t runStart = 0;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto onset = notes[i]->getOnset();

        // runStart jumps to the overlapping note, so earlier notes of that run are dropped; end
        // keeps the earlier note's end, since the update below is skipped.
        if (onset < end)
        {
            // Overlaps the note before: that run is not tuned.
            runStart = i;
            continue;
        }

        if (onset > end)
        {
            autoPitchTuneRun (model, *reference, notes, runStart, i);
            runStart = i;
        }

        end = notes[i]->getEnd();
    }

    // Tunes the last run; an empty range returns inside autoPitchTuneRun.
    autoPitchTuneRun (model, *reference, notes, runStart, notes.size());
}

void ApplicationModel::runAutoPitchTuning()
{
    auto* editor = getEditorModel();
    auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;
    if (reference == nullptr)
        return;

    auto* databases = DatabaseManager::getInstance();
    // The database is found by the name of the reference's effective database.
    auto database = databases != nullptr ? databases->findDatabase (reference->getEffectiveDatabase().name) : nullptr;

    if (database == nullptr)
    {
        alert ("Auto Pitch Tuning", TRANS ("A voice database must be loaded to use Auto Pitch Tuning."));
        return;
    }

    // The loadPitchModel hook is used when set; otherwise the model is loaded from the database.
    auto model = loadPitchModel != nullptr ? loadPitchModel (*database) : LoadedF0Model::from (database->loadF0Model());

    if (model == nullptr)
    {
        alert ("Auto Pitch Tuning", TRANS ("The current voice database does not support Auto Pitch Tuning."));
        return;
    }

    // The transaction opens only after both checks pass, so an alert records no undo step.
    beginEditorTransaction();
    autoPitchTuneSelection (*model, editor->getSelection());
}

//==============================================================================
void ApplicationModel::performNoteCommand (juce::CommandID id)
{
    using C = ApplicationCommands;
    // Every note command needs the editor; without one the command does nothing.
    auto* editor = getEditorModel();
    if (editor == nullptr)
        return;

    auto& selection = editor->getSelection();

    switch (id)
    {
        case C::insertLyrics:
        {
            juce::StringArray lyrics;
            for (auto* note : selection.getSelectedNotes())
                lyrics.add (note->lyrics);

            // The dialog is prefilled with the selected notes' lyrics joined by spaces. The
            // callback looks the editor up again and ignores empty text.
            dialogs->showInsertLyricsDialog (lyrics.joinIntoString (" "), [this] (const DialogService::LyricsChoice& choice) {
                auto* e = getEditorModel();
                if (choice.text.isEmpty() || e == nullptr)
                    return;
                beginEditorTransaction();
                e->getSelection().insertLyrics (choice.text, choice.patternFill, choice.separateIntoCharacters);
            });
            break;
        }

        case C::resetPhonemes:
            // Each of these edits opens its own transaction first, so it undoes as one step.
            beginEditorTransaction();
            selection.resetPhonemesOfSelectedNotes();
            break;

        case C::resetPitchProperties:
            beginEditorTransaction();
            selection.resetPitchPropertiesOfSelectedNotes();
            break;

        case C::resetTimingProperties:
            beginEditorTransaction();
            selection.resetTimingOfSelectedNotes();
            break;

        case C::simplifyParameters:
            beginEditorTransaction();
            selection.simplifySelectedParameters();
            break;

        case C::autoPitchTuning:
            // runAutoPitchTuning opens its transaction itself, only once a pitch model is loaded.
            runAutoPitchTuning();
            break;

        case C::snapToGrid:
        {
            const auto grid = gridOf (editor->getCoordinates());
            beginEditorTransaction();
            selection.snapSelectedNotesToGrid (grid, selection.currentReference);
            selection.snapSelectedGroupsToGrid (grid);
            if (auto* arrangement = getArrangementViewModel())
                arrangement->getSelection().snapSelectedGroupsToGrid (grid);
            break;
        }

        case C::transpose:
            // Empty input is ignored; the parsed value is narrowed to 32 bits before transposing.
            dialogs->showTextInput ("Transpose", "Pitch Shift (semitones)", {}, [this] (const juce::String& text) {
                if (text.isNotEmpty())
                    transposeSelection (FormatValues::narrowToInt32 (leadingInteger (text)));
            });
            break;

        case C::shiftUpOctave:
            // An octave is 12 semitones, going through the same clamped transposition.
            transposeSelection (12);
            break;

        case C::shiftDownOctave:
            transposeSelection (-12);
            break;

        case C::mergeIntoGroup:
            beginEditorTransaction();
            // Supplies phrase text for the merged group from the converter for the voice's
            // language and phoneme set. There is no text when no converter exists. The offsets
            // filled by buildPhraseText are discarded.
            selection.mergeSelectionIntoGroup ([this] (const DatabaseInfo& voice, const juce::StringArray& lyrics) -> std::optional<juce::String> {
                auto* converter = converterPool.getConverter (voice.language, voice.phonemeSet);
                if (converter == nullptr)
                    return std::nullopt;
                juce::Array<int> offsets;
                return converter->buildPhraseText (lyrics, offsets);
            });
            break;

        case C::disbandGroup:
            beginEditorTransaction();
            selection.disbandSelectedGroups();
            break;

        case C::seekToMeasure:
            // The parsed number is passed on as 64 bits; seekToMeasure does the clamping.
            dialogs->showTextInput ("Seek to Measure", "Destination (measure number)", {}, [this] (const juce::String& text) {
                if (text.isNotEmpty())
                    seekToMeasure (leadingInteger (text));
            });
            break;

        // Other command ids are ignored here.
        default:
            break;
    }
}
