/*
 * Tests the project model: voice values inherited from a track's main reference, references kept
 * in onset order, mixer edits, the bookkeeping of tracks and library groups, and undo and redo of
 * all of these. Most tests take a Fixture, which lends the project a juce::UndoManager. They open
 * a transaction with beginNewTransaction, make a change with recording on, then undo or redo it.
 * Log records each model event as a short string, and take() lets a test compare what was sent and
 * in what order. AudioScratch writes silent WAV files for the audio and render destination tests.
 */
#include "Model/Project.h"
#include "Model/TopLevelMessageListener.h"
#include "ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
// Unit of time; every onset, offset and duration in these tests is a multiple of it.
constexpr juce::int64 q = 705600000;
using Lines = std::vector<std::string>;

/** A project lent a test-owned undo manager. */
struct Fixture
{
    // manager is declared before project and so outlives it; the destructor still unhooks it
    // first, so project's teardown sees no undo manager.
    Fixture() { project.undoManager = &manager; }
    ~Fixture() { project.undoManager = nullptr; }

    juce::UndoManager manager;
    Project project;
};

// Reads displayOrder in track index order, not in display order.
std::vector<juce::int32> displayOrders (const Project& p)
{
    std::vector<juce::int32> orders;
    for (int i = 0; i < p.getNumTracks(); ++i)
        orders.push_back (p.getTrack (i)->displayOrder);
    return orders;
}

std::unique_ptr<Track> namedTrack (const juce::String& name)
{
    auto t = std::make_unique<Track>();
    t->name = name;
    return t;
}

std::unique_ptr<Note> note (juce::int64 onset, juce::int64 duration)
{
    auto n = std::make_unique<Note>();
    n->onset = onset;
    n->duration = duration;
    return n;
}

/** Logs the events of tracks, references and mixers by name. */
struct Log : TopLevelMessageListener
{
    Log()
        : TopLevelMessageListener (2) {}

    // Maps each known event type to one line and ignores all others. The path is unused, so a line
    // says what happened but not where. " final" marks the event that closes an edit.
    void handleEvent (ObjectPath, juce::Message* e) override
    {
        if (dynamic_cast<Track::EventAttributeChange*> (e))
            lines.push_back ("track attribute");
        else if (auto* a = dynamic_cast<Track::EventAddRemoveGroupReference*> (e))
            lines.push_back (std::string (a->removed ? "reference removed " : "reference added ") + std::to_string (a->trackIndex));
        else if (auto* i = dynamic_cast<Track::EventGroupReferenceIndexChange*> (e))
            lines.push_back ("reference index " + std::to_string (i->oldTrackIndex) + "->" + std::to_string (i->newTrackIndex));
        else if (auto* r = dynamic_cast<NoteGroupReference::EventReposition*> (e))
            lines.push_back (std::string ("reposition") + (r->final ? " final" : ""));
        else if (auto* v = dynamic_cast<NoteGroupReference::EventVoiceChange*> (e))
            lines.push_back (std::string ("voice") + (v->final ? " final" : ""));
        else if (dynamic_cast<NoteGroupReference::EventAudioChange*> (e))
            lines.push_back ("audio");
        else if (dynamic_cast<NoteGroupReference::EventDatabaseChange*> (e))
            lines.push_back ("database");
        else if (dynamic_cast<NoteGroupReference::EventDictionaryChange*> (e))
            lines.push_back ("dictionary");
        else if (auto* g = dynamic_cast<TrackMixer::EventGainPanChange*> (e))
            lines.push_back (std::string ("gain/pan") + (g->final ? " final" : ""));
        else if (dynamic_cast<TrackMixer::EventMuteSoloChange*> (e))
            lines.push_back ("mute/solo");
        else if (dynamic_cast<TrackMixer::EventDisplayStatusChange*> (e))
            lines.push_back ("display");
        else if (auto* t = dynamic_cast<Project::EventAddRemoveTrack*> (e))
            lines.push_back (std::string (t->isRemoval ? "track removed " : "track added ") + std::to_string (t->index));
        else if (auto* n = dynamic_cast<Project::EventAddRemoveNoteGroup*> (e))
            lines.push_back (std::string (n->isRemoval ? "group removed " : "group added ") + std::to_string (n->index));
        else if (dynamic_cast<Project::EventDisplayOrderUpdate*> (e))
            lines.push_back ("display order");
        else if (auto* m = dynamic_cast<Project::EventNoteGroupIndexChange*> (e))
            lines.push_back ("group index " + std::to_string (m->oldIndex) + "->" + std::to_string (m->newIndex));
        else if (dynamic_cast<Project::RenderConfiguration::EventChanged*> (e))
            lines.push_back ("render configuration");
    }

    Lines take()
    {
        // Moves the collected lines out, then clears the member so it is empty whatever the move
        // left in it.
        auto r = std::move (lines);
        lines.clear();
        return r;
    }

    Lines lines;
};

/** A scratch folder that can hold short silent WAV files. */
struct AudioScratch : ScratchFolder
{
    // Writes the given number of zeroed frames, 16-bit mono, at rate, so the file lasts samples /
    // rate seconds; for example, 22050 frames at 44100 is 0.5 s. The writer owns the stream and is
    // destroyed on return, before any test reads the file.
    juce::File writeWav (const juce::String& name, int samples, double rate) const
    {
        auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, samples);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        return file;
    }
};
} // namespace

TEST (VoiceInfoTest, EqualityAndInheritance)
{
    VoiceInfo a, b;
    // equals compares the values: one parameter set on one side breaks equality in both
    // directions.
    EXPECT_TRUE (a.equals (b));
    b.paramGender = 0.0f;
    EXPECT_FALSE (a.equals (b));
    EXPECT_FALSE (b.equals (a));
    a.paramGender = 0.0f;
    EXPECT_TRUE (a.equals (b));

    VoiceInfo c;
    c.copyValuesFrom (b);
    EXPECT_TRUE (c.equals (b));
    EXPECT_TRUE (c.clone().equals (b));

    // Expected effective value for each index when nothing is set, compared with getValue(i) in
    // index order.
    const float defaults[] = { 0.07f, 0.07f, 0.15f, 0.15f, 0.25f, 0.2f, 0.2f, 1.0f, 5.5f, 0.0f, 0.0f, 0.0f, 0.0f };
    Track track;
    // addGroupReference with -1 appends and returns the new reference's index, which
    // getGroupReference takes.
    auto* reference = track.getGroupReference (track.addGroupReference (std::make_unique<NoteGroupReference>(), -1, false));

    // Nothing set anywhere: exactly the program defaults.
    const auto effective = reference->getEffectiveVoice();
    for (int i = 0; i < VoiceInfo::numValues; ++i)
        EXPECT_EQ (effective.getValue (i), defaults[i]) << i;

    // The main reference's values, including a 0, win over the defaults.
    track.mainReference.voice.dF0Vbr = 0.0f;
    track.mainReference.voice.paramTension = 0.3f;
    reference->voice.paramTension = -0.2f;
    // The main reference's dF0Vbr of 0 is used, so 0 counts as set. The reference's own tension
    // overrides the main one's 0.3.
    EXPECT_EQ (reference->getEffectiveVoice().dF0Vbr, 0.0f);
    EXPECT_EQ (reference->getEffectiveVoice().paramTension, -0.2f);
    // fF0Vbr is set nowhere, so even the main reference falls back to the default.
    EXPECT_EQ (track.mainReference.getEffectiveVoice().fF0Vbr, 5.5f);

    // dF0Vbr here reflects the main reference's 0 set above, and dur starts empty.
    const auto attributes = reference->getDefaultNoteAttributes();
    EXPECT_EQ (attributes.dF0Jitter, 1.0f);
    EXPECT_EQ (attributes.pF0Vbr, 0.0f);
    EXPECT_EQ (attributes.tF0Offset, 0.0f);
    EXPECT_EQ (attributes.tNoteOffset, 0.0f);
    EXPECT_EQ (attributes.tF0Left, 0.07f);
    EXPECT_EQ (attributes.dF0Vbr, 0.0f);
    EXPECT_TRUE (attributes.dur.empty());
}

TEST (TrackTest, NewTrackDefaults)
{
    // A bare Track has no name or colour and display order -1. getNumReferences excludes the main
    // reference, so getGroupReference(1) stays null until a reference is added.
    Track track;
    EXPECT_TRUE (track.name.isEmpty());
    EXPECT_EQ (track.displayColor, 0u);
    EXPECT_EQ (track.displayOrder, -1);
    EXPECT_FALSE (track.renderEnabled);
    EXPECT_EQ (track.mixer.gain, 0.0);
    EXPECT_EQ (track.mixer.pan, 0.0);
    EXPECT_FALSE (track.mixer.mute);
    EXPECT_FALSE (track.mixer.solo);
    EXPECT_TRUE (track.mixer.display);
    EXPECT_EQ (track.mainGroup.getName(), "main");
    EXPECT_TRUE (track.mainReference.isMain);
    EXPECT_EQ (track.mainReference.getTarget(), &track.mainGroup);
    EXPECT_EQ (track.mainReference.targetUuid, track.mainGroup.getUUID());
    EXPECT_EQ (track.getNumReferences(), 0);
    EXPECT_EQ (track.getGroupReference (1), nullptr);
    EXPECT_EQ (track.getGroupReference (-1), nullptr);
}

TEST (TrackTest, ReferencesInOnsetOrderAndTheirEdits)
{
    Fixture f;
    auto& project = f.project;
    auto* track = project.getTrack (0);
    auto group = std::make_unique<NoteGroup> ("verse");
    group->addNote (note (0, 2 * q), -1, false);
    auto* verse = project.getNoteGroup (project.addNoteGroup (std::move (group), -1, false));

    auto at = [verse] (juce::int64 offset) {
        auto r = NoteGroupReference::createForTarget (verse, false);
        r->timeOffset = offset;
        return r;
    };

    // The returned indices show sorting by onset rather than by the requested index. 8q at 0 lands
    // at 1, after main. 2q appended also lands at 1. 4q at 0 lands at 2. That leaves 2q, 4q, 8q.
    EXPECT_EQ (track->addGroupReference (at (8 * q), 0, false), 1);
    EXPECT_EQ (track->addGroupReference (at (2 * q), -1, false), 1);
    EXPECT_EQ (track->addGroupReference (at (4 * q), 0, false), 2);
    EXPECT_EQ (track->addGroupReference (at (100 * q), 99, false), 4); // past the end: appended
    EXPECT_EQ (track->getGroupReference (3)->timeOffset, 8 * q);
    EXPECT_EQ (track->getGroupReference (2)->getIndexInTrack(), 2);
    EXPECT_EQ (track->mainReference.getIndexInTrack(), 0);
    // The last reference starts at 100q and verse lasts 2q, so both the track and the project end
    // at 102q.
    EXPECT_EQ (track->getDuration(), 102 * q);
    EXPECT_EQ (project.getDuration(), 102 * q);
    // References, the mixer and the main reference's voice are all reachable by path.
    EXPECT_EQ (TopLevelObject::findObject (track->getGroupReference (2)->getPath()), track->getGroupReference (2));
    EXPECT_EQ (TopLevelObject::findObject (track->mixer.getPath()), &track->mixer);
    EXPECT_EQ (TopLevelObject::findObject (track->mainReference.voice.getPath()), &track->mainReference.voice);

    Log log;

    // Finishing without a change sends nothing of the reference's own.
    track->beginGroupReferenceEdit (2);
    // Finishing returns the index the reference ends at; unchanged, it stays at 2, and no undo
    // step is recorded.
    EXPECT_EQ (track->finishGroupReferenceEdit (2, -1, true), 2);
    EXPECT_TRUE (log.take().empty());
    EXPECT_FALSE (f.manager.canUndo());

    // Moved before its neighbour: an index change, then the final reposition.
    f.project.beginNewTransaction();
    track->beginGroupReferenceEdit (2);
    auto* moved = track->getGroupReference (2);
    moved->timeOffset = 0;
    // getOnset reads the snapshot taken by beginGroupReferenceEdit, still 4q, until the edit is
    // finished.
    EXPECT_EQ (moved->getOnset(), 4 * q); // the snapshot's while in edit
    // With offset 0 it sorts ahead of the 2q reference and finishes at index 1. The index change
    // is sent before the final reposition.
    EXPECT_EQ (track->finishGroupReferenceEdit (2, -1, true), 1);
    EXPECT_EQ (log.take(), (Lines { "reference index 2->1", "reposition final" }));
    EXPECT_EQ (track->getGroupReference (1), moved);

    // Undo puts the reference back at index 2 with offset 4q and sends the reverse index change,
    // again before the reposition.
    f.manager.undo();
    EXPECT_EQ (track->getGroupReference (2), moved);
    EXPECT_EQ (moved->timeOffset, 4 * q);
    EXPECT_EQ (log.take(), (Lines { "reference index 1->2", "reposition final" }));

    // A voice change of the main reference.
    f.project.beginNewTransaction();
    track->beginGroupReferenceEdit (0);
    track->mainReference.voice.paramLoudness = -3.0f;
    // notifyVoiceChange(false) sends the non-final voice event; finishing the edit sends the final
    // one.
    track->mainReference.notifyVoiceChange (false);
    EXPECT_EQ (track->finishGroupReferenceEdit (0, -1, true), 0);
    EXPECT_EQ (log.take(), (Lines { "voice", "voice final" }));
    // Undo restores the unset loudness and leaves the target alone, sending only a final voice
    // event.
    f.manager.undo();
    EXPECT_FALSE (VoiceInfo::isSet (track->mainReference.voice.paramLoudness));
    EXPECT_EQ (track->mainReference.getTarget(), &track->mainGroup);
    EXPECT_EQ (log.take(), Lines { "voice final" });

    // Out of range and without a begin: nothing.
    EXPECT_EQ (track->finishGroupReferenceEdit (9, -1, true), -1);
    // Index 1 without a begin still returns 1, but nothing is sent.
    EXPECT_EQ (track->finishGroupReferenceEdit (1, -1, true), 1);
    // The main reference at index 0 can be neither removed nor released, and 5 is out of range.
    EXPECT_FALSE (track->removeGroupReference (0, true));
    EXPECT_FALSE (track->removeGroupReference (5, true));
    EXPECT_EQ (track->releaseGroupReference (0), nullptr);
    EXPECT_TRUE (log.take().empty());
}

TEST (NoteGroupReferenceTest, CloneAndEffectiveValues)
{
    Track track;
    track.mainReference.database = { "Aria", "en", "arpabet" };
    track.mainReference.dictionary = "names";
    auto* other = track.getGroupReference (track.addGroupReference (std::make_unique<NoteGroupReference>(), -1, false));

    // An unset database and dictionary fall back to the main reference's.
    EXPECT_EQ (other->getEffectiveDatabase(), track.mainReference.database);
    EXPECT_EQ (other->getEffectiveDictionary(), "names");
    other->database = { "Bel", "ja", "romaji" };
    EXPECT_EQ (other->getEffectiveDatabase().name, "Bel");

    Track plain;
    // With nothing set anywhere, the effective database is a default DatabaseInfo.
    EXPECT_EQ (plain.mainReference.getEffectiveDatabase(), DatabaseInfo());

    // A clone of the main reference is not main and has no parent, but it keeps the names and the
    // same target.
    const auto copy = track.mainReference.clone();
    EXPECT_FALSE (copy->isMain);
    EXPECT_EQ (copy->database, track.mainReference.database);
    EXPECT_EQ (copy->dictionary, "names");
    EXPECT_EQ (copy->getTarget(), &track.mainGroup);
    EXPECT_EQ (copy->getParent(), nullptr);

    // Without a target a reference is empty.
    NoteGroupReference loose;
    // A default reference has no target, lasts 0 and reports index 0.
    EXPECT_EQ (loose.getDuration(), 0);
    EXPECT_EQ (loose.getIndexInTrack(), 0);
}

TEST (TrackMixerTest, EditEventsAndUndo)
{
    Fixture f;
    auto& mixer = f.project.getTrack (0)->mixer;
    Log log;

    // While editing, sendChangeEvents reports each group that differs from the snapshot. So after
    // the gain change, both gain/pan and the earlier mute/solo are sent again, non-final.
    mixer.beginEdit();
    mixer.solo = true;
    mixer.sendChangeEvents();
    EXPECT_EQ (log.take(), Lines { "mute/solo" });
    mixer.gain = -6.0;
    mixer.sendChangeEvents();
    EXPECT_EQ (log.take(), (Lines { "gain/pan", "mute/solo" }));
    mixer.display = false;
    f.project.beginNewTransaction();
    mixer.finishEdit (true);
    // finishEdit sends the final gain/pan plus every other changed group, then drops the snapshot.
    EXPECT_EQ (log.take(), (Lines { "gain/pan final", "mute/solo", "display" }));
    EXPECT_EQ (mixer.editSnapshot, nullptr);

    // Undo restores all three fields and sends the same three events.
    f.manager.undo();
    EXPECT_EQ (mixer.gain, 0.0);
    EXPECT_FALSE (mixer.solo);
    EXPECT_TRUE (mixer.display);
    EXPECT_EQ (log.take(), (Lines { "gain/pan final", "mute/solo", "display" }));
    f.manager.redo();
    EXPECT_EQ (mixer.gain, -6.0);
    // Only empties the log.
    log.take();

    // Released where it started: still a step, whose undo sends nothing.
    f.project.beginNewTransaction();
    mixer.beginEdit();
    // Even with nothing changed, a finish records an undo step, yet it sends no events either now
    // or on undo.
    mixer.finishEdit (true);
    EXPECT_TRUE (log.take().empty());
    ASSERT_TRUE (f.manager.canUndo());
    f.manager.undo();
    EXPECT_TRUE (log.take().empty());
    EXPECT_EQ (mixer.gain, -6.0);

    // Without a begin: nothing at all.
    mixer.sendChangeEvents();
    mixer.finishEdit (true);
    EXPECT_TRUE (log.take().empty());
}

TEST (ProjectTest, DefaultProject)
{
    Project project;
    ASSERT_EQ (project.getNumTracks(), 1);
    const auto* track = project.getTrack (0);
    EXPECT_EQ (track->name, "Unnamed Track");
    EXPECT_EQ (track->displayColor, 0xFF7DB235u);
    EXPECT_EQ (track->displayOrder, -1);
    EXPECT_EQ (track->mainGroup.getName(), "main");
    EXPECT_EQ (project.getNumNoteGroupsInLibrary(), 0);
    EXPECT_EQ (project.getDuration(), 0);
    EXPECT_TRUE (project.getFileName().isEmpty());

    const auto& axis = project.getTimeAxis();
    // A new project starts with one tempo mark and one measure mark, both at the start.
    ASSERT_EQ (axis.getNumTempoMarks(), 1);
    EXPECT_EQ (axis.getTempoMark (0)->position, 0);
    EXPECT_EQ (axis.getTempoMark (0)->bpm, 120.0);
    ASSERT_EQ (axis.getNumMeasureMarks(), 1);
    EXPECT_EQ (axis.getMeasureMark (0)->numerator, 4);
    EXPECT_EQ (axis.getMeasureMark (0)->denominator, 4);

    const auto& rc = project.renderConfiguration;
    EXPECT_EQ (rc.destination, "./");
    EXPECT_EQ (rc.filename, "untitled");
    EXPECT_EQ (rc.numChannels, 1);
    EXPECT_EQ (rc.aspirationFormat, 0);
    EXPECT_EQ (rc.bitDepth, 16);
    EXPECT_EQ (rc.sampleRate, 44100);
    EXPECT_TRUE (rc.exportMixDown);

    struct Case
    {
        const NestedObject* child;
        juce::int32 kind;
    };

    // Kinds of the outermost step under the project: time axis 0, track 2, render configuration 3.
    // Under a track: main group 0, main reference 1, mixer 3.
    for (const auto& c : { Case { &project.timeAxis, 0 }, Case { track, 2 }, Case { &project.renderConfiguration, 3 },
                           Case { &track->mainGroup, 0 }, Case { &track->mainReference, 1 }, Case { &track->mixer, 3 } })
    {
        EXPECT_EQ (TopLevelObject::findObject (c.child->getPath()), c.child);
        EXPECT_EQ (c.child->getPath().kinds.front(), c.kind);
    }
}

TEST (ProjectTest, TrackNamesAreMadeUnique)
{
    Fixture f;
    auto& project = f.project;

    // The default track keeps the bare default name; later unnamed tracks get suffixes 1 and 2.
    EXPECT_EQ (project.addTrack (std::make_unique<Track>(), -1, false), 1);
    EXPECT_EQ (project.addTrack (std::make_unique<Track>(), -1, false), 2);
    EXPECT_EQ (project.getTrack (1)->name, "Unnamed Track 1");
    EXPECT_EQ (project.getTrack (2)->name, "Unnamed Track 2");

    project.addTrack (namedTrack ("Voice"), -1, false);
    auto second = namedTrack ("Voice");
    second->mainGroup.addNote (note (0, q), -1, false);
    // A duplicate name gains the next free suffix, and the track keeps its notes through the
    // recorded add.
    EXPECT_EQ (project.addTrack (std::move (second), -1, true), 4);
    EXPECT_EQ (project.getTrack (4)->name, "Voice 1");
    EXPECT_EQ (project.getTrack (4)->mainGroup.getNumNotes(), 1);
    // makeUniqueTrackName returns the next free suffix, or the name itself when no track uses it.
    EXPECT_EQ (project.makeUniqueTrackName ("Voice"), "Voice 2");
    EXPECT_EQ (project.makeUniqueTrackName ("Choir"), "Choir");

    // Undoing the removal of a track whose name was taken meanwhile keeps it.
    f.project.beginNewTransaction();
    // Removing index 3 shifts "Voice 1" down to index 3, where it is renamed "Voice". Undo
    // reinserts the removed track at 3 as "Voice 1", so the renamed track moves to 4.
    project.removeTrack (3, true);
    project.getTrack (3)->setName ("Voice", false);
    f.manager.undo();
    ASSERT_EQ (project.getNumTracks(), 5);
    EXPECT_EQ (project.getTrack (3)->name, "Voice 1");
    EXPECT_EQ (project.getTrack (4)->name, "Voice");
}

TEST (ProjectTest, DisplayOrders)
{
    Fixture f;
    auto& project = f.project;
    project.addTrack (std::make_unique<Track>(), -1, false);
    // Adding a second track numbers both 0 and 1, though the first started at -1.
    EXPECT_EQ (displayOrders (project), (std::vector<juce::int32> { 0, 1 }));
    project.addTrack (std::make_unique<Track>(), -1, false);
    project.addTrack (std::make_unique<Track>(), -1, false);
    ASSERT_EQ (displayOrders (project), (std::vector<juce::int32> { 0, 1, 2, 3 }));

    struct Case
    {
        int track, order;
        std::vector<juce::int32> expected;
    };

    // Setting an order moves the track there and shifts the tracks in between by one. Moving track
    // 3 to 1 turns 0,1,2,3 into 0,2,3,1; moving track 0 to 2 gives 2,0,1,3.
    for (const auto& c : { Case { 3, 1, { 0, 2, 3, 1 } }, Case { 0, 2, { 2, 0, 1, 3 } } })
    {
        Log log;
        f.project.beginNewTransaction();
        project.setTrackDisplayOrder (c.track, c.order);
        EXPECT_EQ (displayOrders (project), c.expected);
        EXPECT_EQ (log.take(), Lines { "display order" });
        f.manager.undo();
        EXPECT_EQ (displayOrders (project), (std::vector<juce::int32> { 0, 1, 2, 3 }));
        EXPECT_EQ (log.take(), Lines { "display order" });
    }

    const auto sorted = project.getTracksInDisplayOrder();
    // Setting a track's current order, or using a track index out of range, leaves the order
    // unchanged.
    project.setTrackDisplayOrder (0, 0);
    project.setTrackDisplayOrder (7, 0);
    EXPECT_EQ (project.getTracksInDisplayOrder(), sorted);

    // Removal closes the gap.
    project.removeTrack (1, false);
    EXPECT_EQ (displayOrders (project), (std::vector<juce::int32> { 0, 1, 2 }));
}

TEST (ProjectTest, NewTrackColours)
{
    Project project;
    // The next three tracks take these colours in turn.
    const juce::uint32 expected[] = { 0xFF4794CB, 0xFFD14F5B, 0xFFD6BC43 };

    for (auto colour : expected)
    {
        const auto index = project.addTrack (std::make_unique<Track>(), -1, false);
        EXPECT_EQ (project.getTrack (index)->displayColor, colour);
    }

    const auto fifth = juce::Colour (project.getTrack (project.addTrack (std::make_unique<Track>(), -1, false))->displayColor);
    const juce::Colour first (0xFF7DB235);
    // The fifth track's colour is the first one's with hue raised by 0.2, the same saturation and
    // brightness, and full alpha.
    EXPECT_NEAR (fifth.getHue(), first.getHue() + 0.2f, 0.01f);
    EXPECT_NEAR (fifth.getSaturation(), first.getSaturation(), 0.01f);
    EXPECT_NEAR (fifth.getBrightness(), first.getBrightness(), 0.01f);
    EXPECT_EQ (fifth.getAlpha(), 255);

    // Its hue is at least 0.1 away from each of the first four tracks' hues.
    for (int i = 0; i < 4; ++i)
        EXPECT_GE (std::abs (juce::Colour (project.getTrack (i)->displayColor).getHue() - fifth.getHue()), 0.1f);

    // A track that comes with a colour keeps it.
    auto coloured = std::make_unique<Track>();
    coloured->displayColor = 0xFF102030;
    EXPECT_EQ (project.getTrack (project.addTrack (std::move (coloured), -1, false))->displayColor, 0xFF102030u);

    // Many tracks still get opaque colours.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (juce::Colour (project.getTrack (project.addTrack (std::make_unique<Track>(), -1, false))->displayColor).getAlpha(), 255);
}

TEST (ProjectTest, IndicesPastTheEnd)
{
    Fixture f;
    auto& project = f.project;
    Log log;

    f.project.beginNewTransaction();
    // An index past the end appends: 7 becomes 1, and the event carries the actual index 1.
    EXPECT_EQ (project.addTrack (namedTrack ("late"), 7, true), 1);
    EXPECT_EQ ((log.take()[0]), "track added 1");
    f.manager.undo();
    EXPECT_EQ (project.getNumTracks(), 1);
    f.manager.redo();
    EXPECT_EQ (project.getTrack (1)->name, "late");

    for (const char* name : { "a", "b", "c" })
        project.addNoteGroup (std::make_unique<NoteGroup> (name), -1, false);
    // 42 is past the end of three groups, so d goes to 3; it is then removed again without
    // recording.
    EXPECT_EQ (project.addNoteGroup (std::make_unique<NoteGroup> ("d"), 42, false), 3);
    project.removeNoteGroup (3, false);
    log.take();

    f.project.beginNewTransaction();
    // Moving to 9 clamps to the last index, 2, and both the event and its undo use 2.
    project.moveNoteGroup (0, 9, true);
    EXPECT_EQ (log.take(), Lines { "group index 0->2" });
    EXPECT_EQ (project.getNoteGroup (2)->getName(), "a");
    f.manager.undo();
    EXPECT_EQ (project.getNoteGroup (0)->getName(), "a");
    EXPECT_EQ (log.take(), Lines { "group index 2->0" });

    // A move from an index out of range, and removals at 9 and -1, do nothing and send no events.
    project.moveNoteGroup (5, 0, true);
    EXPECT_FALSE (project.removeTrack (9, true));
    EXPECT_FALSE (project.removeNoteGroup (-1, true));
    EXPECT_TRUE (log.take().empty());
}

TEST (ProjectUndoTest, RemovingALibraryGroupTakesItsReferencesAlong)
{
    Fixture f;
    auto& project = f.project;
    project.addTrack (std::make_unique<Track>(), -1, false);
    auto* group = project.getNoteGroup (project.addNoteGroup (std::make_unique<NoteGroup> ("chorus"), -1, false));
    group->addNote (note (0, q), -1, false);
    const auto uuid = group->getUUID();

    // One reference to the group on each track, at q and 2q, each with its own dictionary.
    for (int t = 0; t < 2; ++t)
    {
        auto r = NoteGroupReference::createForTarget (group, false);
        r->timeOffset = (t + 1) * q;
        r->database = { "Aria", "en", "arpabet" };
        r->dictionary = "lyrics-" + juce::String (t);
        project.getTrack (t)->addGroupReference (std::move (r), -1, false);
    }

    Log log;
    f.project.beginNewTransaction();
    ASSERT_TRUE (project.removeNoteGroup (0, true));
    // Each track's reference sits at index 1, so both events say 1. The references go before the
    // group, and undo reverses that order.
    EXPECT_EQ (log.take(), (Lines { "reference removed 1", "reference removed 1", "group removed 0" }));
    EXPECT_EQ (project.getTrack (0)->getNumReferences(), 0);

    f.manager.undo();
    EXPECT_EQ (log.take(), (Lines { "group added 0", "reference added 1", "reference added 1" }));
    // The group is looked up by UUID, since undo may bring it back as a different object.
    auto* restored = project.getNoteGroupByUUID (uuid);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getNumNotes(), 1);

    for (int t = 0; t < 2; ++t)
    {
        auto* r = project.getTrack (t)->getGroupReference (1);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->getTarget(), restored);
        EXPECT_EQ (r->database.name, "Aria");
        EXPECT_EQ (r->dictionary, "lyrics-" + juce::String (t));
        // The end is the offset plus the group's length: (t + 1)q + q = (t + 2)q.
        EXPECT_EQ (r->getEnd(), (t + 2) * q);
    }

    f.manager.redo();
    EXPECT_EQ (project.getNumNoteGroupsInLibrary(), 0);
}

TEST (ProjectUndoTest, RemovedTrackComesBackWholeAndReattached)
{
    Fixture f;
    auto& project = f.project;
    auto* group = project.getNoteGroup (project.addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false));
    group->addNote (note (0, q), -1, false);
    auto* track = project.getTrack (0);
    track->setName ("Lead", false);
    track->mainReference.database = { "Aria", "en", "arpabet" };
    track->mainReference.dictionary = "main-dict";
    track->mainGroup.addNote (note (q, q), -1, false);
    track->mixer.gain = -4.0;
    auto r = NoteGroupReference::createForTarget (group, false);
    r->dictionary = "ref-dict";
    track->addGroupReference (std::move (r), -1, false);

    f.project.beginNewTransaction();
    // Undo must bring back the name, mixer gain, main group notes, main reference names and the
    // library reference.
    project.removeTrack (0, true);
    EXPECT_EQ (project.getNumTracks(), 0);
    f.manager.undo();

    ASSERT_EQ (project.getNumTracks(), 1);
    auto* back = project.getTrack (0);
    EXPECT_EQ (back->name, "Lead");
    EXPECT_EQ (back->mixer.gain, -4.0);
    EXPECT_EQ (back->mainGroup.getNumNotes(), 1);
    EXPECT_EQ (back->mainReference.database.name, "Aria");
    EXPECT_EQ (back->mainReference.dictionary, "main-dict");
    // The main reference targets the restored track's own mainGroup.
    EXPECT_EQ (back->mainReference.getTarget(), &back->mainGroup);
    ASSERT_EQ (back->getNumReferences(), 1);
    EXPECT_EQ (back->getGroupReference (1)->dictionary, "ref-dict");
    EXPECT_EQ (back->getGroupReference (1)->getTarget(), group);

    // A removed reference comes back with its names too.
    f.project.beginNewTransaction();
    // Removing and undoing a single reference must keep its dictionary and library target.
    back->removeGroupReference (1, true);
    f.manager.undo();
    EXPECT_EQ (back->getGroupReference (1)->dictionary, "ref-dict");
    EXPECT_EQ (back->getGroupReference (1)->getTarget(), group);
}

TEST (ProjectUndoTest, UndoAfterTheTargetWasDeletedAndRestoredFindsItByUuid)
{
    // A drag, then the group's removal, then both undone: the group comes
    // back as a new object and the drag's undo must not write the old pointer.
    Fixture f;
    auto& project = f.project;
    auto* group = project.getNoteGroup (project.addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false));
    const auto uuid = group->getUUID();
    auto* track = project.getTrack (0);
    track->addGroupReference (NoteGroupReference::createForTarget (group, false), -1, false);

    f.project.beginNewTransaction();
    track->beginGroupReferenceEdit (1);
    track->getGroupReference (1)->timeOffset = 3 * q;
    // Drags the reference to 3q as one undo step.
    track->finishGroupReferenceEdit (1, -1, true);

    f.project.beginNewTransaction();
    project.removeNoteGroup (0, true);

    f.manager.undo();
    f.manager.undo();

    auto* reference = track->getGroupReference (1);
    ASSERT_NE (reference, nullptr);
    // The drag's undo sets the offset back to 0. The target is whatever now carries the UUID, and
    // that group has no notes, so the duration is 0.
    EXPECT_EQ (reference->timeOffset, 0);
    EXPECT_EQ (reference->getTarget(), project.getNoteGroupByUUID (uuid));
    EXPECT_NE (reference->getTarget(), nullptr);
    EXPECT_EQ (reference->getDuration(), 0);

    f.manager.redo();
    // Redo resolves the target the same way.
    EXPECT_EQ (reference->getTarget(), project.getNoteGroupByUUID (uuid));
}

TEST (ProjectUndoTest, ReferenceRestoredWithoutItsGroupStaysUntargeted)
{
    Fixture f;
    auto& project = f.project;
    auto* group = project.getNoteGroup (project.addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false));
    auto* track = project.getTrack (0);
    track->addGroupReference (NoteGroupReference::createForTarget (group, false), -1, false);
    const auto uuid = group->getUUID();

    f.project.beginNewTransaction();
    track->removeGroupReference (1, true);
    project.removeNoteGroup (0, false); // not recorded: the group is gone for good

    f.manager.undo();
    ASSERT_EQ (track->getNumReferences(), 1);
    // Undo restores the reference with its UUID, but no group carries it, so the target is null
    // and the track lasts 0.
    EXPECT_EQ (track->getGroupReference (1)->getTarget(), nullptr);
    EXPECT_EQ (track->getGroupReference (1)->targetUuid, uuid);
    EXPECT_EQ (track->getDuration(), 0);
}

TEST (ProjectUndoTest, AttributeChanges)
{
    Fixture f;
    auto* track = f.project.getTrack (0);
    Log log;

    f.project.beginNewTransaction();
    // The recorded colour change and its undo send three attribute events in all.
    track->setDisplayColor (0xFF112233, true);
    f.manager.undo();
    EXPECT_EQ (track->displayColor, 0xFF7DB235u);
    EXPECT_EQ (log.take(), (Lines { "track attribute", "track attribute", "track attribute" }));

    // Recorded even when nothing changes.
    f.project.beginNewTransaction();
    track->setName (track->name, true);
    EXPECT_TRUE (f.manager.canUndo());

    track->setRenderEnabled (true);
    track->setRenderEnabled (true);
    // setName and the two identical setRenderEnabled calls log two events between them.
    EXPECT_EQ (log.take().size(), 2u);

    auto& ref = track->mainReference;
    f.project.beginNewTransaction();
    ref.setDatabase ({ "Bel", "ja", "romaji" }, true);
    ref.setDictionary ("words", true);
    f.manager.undo();
    EXPECT_EQ (ref.database, DatabaseInfo());
    EXPECT_TRUE (ref.dictionary.isEmpty());
    // Undo runs in reverse, so the events nest: database, dictionary, then dictionary, database.
    EXPECT_EQ (log.take(), (Lines { "database", "dictionary", "dictionary", "database" }));
}

TEST (NoteGroupReferenceTest, InstrumentalAudio)
{
    AudioScratch scratch;
    const auto wav = scratch.writeWav ("backing.wav", 44100, 44100.0);
    Fixture f;
    auto& project = f.project;
    // With a project file, audio paths are stored relative to its folder.
    project.setFileName (scratch.folder.getChildFile ("song.mpj").getFullPathName());

    auto* track = project.getTrack (0);
    auto& ref = track->mainReference;
    ref.isInstrumental = true;
    ref.timeOffset = q;
    Log log;

    f.project.beginNewTransaction();
    // The one-second file adds q to the offset of q. Setting audio sends audio and then a final
    // reposition.
    EXPECT_TRUE (ref.setAudio (wav, true));
    EXPECT_EQ (ref.audioPath, "backing.wav");
    EXPECT_DOUBLE_EQ (ref.audioDuration, 1.0);
    EXPECT_EQ (ref.getDuration(), 2 * q);
    EXPECT_EQ (ref.getAudioFile(), wav);
    EXPECT_EQ (log.take(), (Lines { "audio", "reposition final" }));

    // In a subfolder: the stored path has "/" separators.
    scratch.folder.getChildFile ("audio").createDirectory();
    const auto nested = scratch.writeWav ("audio/vocal.wav", 22050, 44100.0);
    f.project.beginNewTransaction();
    ref.setAudio (nested, true);
    EXPECT_EQ (ref.audioPath, "audio/vocal.wav");
    EXPECT_DOUBLE_EQ (ref.audioDuration, 0.5);

    // Undo restores path and duration without the file.
    nested.deleteFile();
    log.take();
    // Undo sends only the audio event.
    f.manager.undo();
    EXPECT_EQ (ref.audioPath, "backing.wav");
    EXPECT_DOUBLE_EQ (ref.audioDuration, 1.0);
    EXPECT_EQ (log.take(), Lines { "audio" });
    f.manager.redo();
    EXPECT_EQ (ref.audioPath, "audio/vocal.wav");

    // A file no reader opens: path stored, duration kept, false.
    const auto junk = scratch.folder.getChildFile ("junk.wav");
    junk.replaceWithText ("not audio");
    EXPECT_FALSE (ref.setAudio (junk, false));
    EXPECT_EQ (ref.audioPath, "junk.wav");
    EXPECT_DOUBLE_EQ (ref.audioDuration, 0.5);

    // Outside a project with a file: absolute paths only.
    project.setFileName ({});
    EXPECT_EQ (ref.getAudioFile(), juce::File());
    // With no project file, the full path is stored.
    ref.setAudio (wav, false);
    EXPECT_EQ (ref.audioPath, wav.getFullPathName());
    EXPECT_EQ (ref.getAudioFile(), wav);
}

TEST (ProjectTest, RenderConfigurationDestination)
{
    AudioScratch scratch;
    Project project;
    auto& rc = project.renderConfiguration;
    Log log;

    // Relative without a project file: no folder at all.
    EXPECT_EQ (rc.getDestinationFile(), juce::File());

    // Without a project file, setDestination stores the full path.
    rc.setDestination (scratch.folder.getChildFile ("out"));
    EXPECT_EQ (rc.destination, scratch.folder.getChildFile ("out").getFullPathName());
    EXPECT_EQ (rc.getDestinationFile(), scratch.folder.getChildFile ("out"));

    project.setFileName (scratch.folder.getChildFile ("song.mpj").getFullPathName());
    rc.setDestination (scratch.folder.getChildFile ("bounces"));
    // With a project file, a folder inside its directory is stored as a relative path.
    EXPECT_EQ (rc.destination, "bounces");
    EXPECT_EQ (rc.getDestinationFile(), scratch.folder.getChildFile ("bounces"));
    rc.setDestination (scratch.folder);
    EXPECT_EQ (rc.getDestinationFile(), scratch.folder);

    // An absolute destination is used as given.
    rc.destination = "/absolute/elsewhere";
    EXPECT_EQ (rc.getDestinationFile(), juce::File ("/absolute/elsewhere"));
    rc.notifyChanged();
    // Four events: one per setDestination call and one from notifyChanged; the direct assignment
    // sent none.
    EXPECT_EQ (log.take().size(), 4u);
}

TEST (TrackTest, CopiesAndMovesOfReferences)
{
    Fixture f;
    auto& project = f.project;
    auto* group = project.getNoteGroup (project.addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false));
    auto* track = project.getTrack (0);
    track->setName ("Lead", false);
    track->mainGroup.addNote (note (0, q), -1, false);
    track->mainReference.pitchOffset = 3;
    auto r = NoteGroupReference::createForTarget (group, false);
    r->timeOffset = 4 * q;
    track->addGroupReference (std::move (r), -1, false);

    // A clone is detached, with its own main group and the same library targets.
    const auto copy = track->clone();
    EXPECT_EQ (copy->getParent(), nullptr);
    EXPECT_EQ (copy->name, "Lead");
    EXPECT_EQ (copy->mainGroup.getNumNotes(), 1);
    EXPECT_EQ (copy->mainReference.getTarget(), &copy->mainGroup);
    EXPECT_TRUE (copy->mainReference.isMain);
    EXPECT_EQ (copy->mainReference.pitchOffset, 3);
    ASSERT_EQ (copy->getNumReferences(), 1);
    // The clone's library reference still targets the project's group, but its parent is the
    // clone.
    EXPECT_EQ (copy->getGroupReference (1)->getTarget(), group);
    EXPECT_EQ (copy->getGroupReference (1)->getParent(), copy.get());

    // A reference built for a track knows whether it is the main one.
    EXPECT_TRUE (NoteGroupReference::createForTrack (&track->mainGroup, track)->isMain);
    EXPECT_FALSE (NoteGroupReference::createForTrack (group, track)->isMain);
    // createInProject sets the track's project.
    EXPECT_EQ (Track::createInProject (project)->getProject(), &project);

    // Released references leave the track (recorded) and can move elsewhere.
    f.project.beginNewTransaction();
    // Releasing hands the reference back with no parent. Moving it to another track in the same
    // transaction and undoing returns it to index 1 here, with its offset and target.
    auto released = track->releaseGroupReference (1);
    ASSERT_NE (released, nullptr);
    EXPECT_EQ (released->getParent(), nullptr);
    EXPECT_EQ (track->getNumReferences(), 0);
    const auto other = project.addTrack (std::make_unique<Track>(), -1, false);
    project.getTrack (other)->addGroupReference (std::move (released), -1, true);
    f.manager.undo();
    EXPECT_EQ (project.getTrack (other)->getNumReferences(), 0);
    ASSERT_EQ (track->getNumReferences(), 1);
    EXPECT_EQ (track->getGroupReference (1)->timeOffset, 4 * q);
    EXPECT_EQ (track->getGroupReference (1)->getTarget(), group);
}
