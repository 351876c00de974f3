/*
 * Checks how a group manager turns a track's notes and automation into render chunks, and which
 * chunks it marks dirty after model events. `GroupSetup` from the group test support builds a
 * project with a track, adds notes in Blick (q being one quarter, 0.5 s), starts a manager and
 * requests chunks by index. Chunk k begins at k × 0.5 s. A first request steps back over earlier
 * syllables, and a later one starts at the boundary itself. Chunks carry phoneme segments, control
 * arrays at a fixed Blick step, a chunk end index and readiness flags. Invalidation is read back
 * as half-open runs of dirty chunk indices.
 */
#include "GroupTestSupport.h"
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Model/ParameterDefinition.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/BasePitchCurve.h"
#include "Render/GroupRenderJob.h"
#include "Render/ProjectManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace grouptest;

TEST (GroupManagerTest, Input)
{
    struct Case
    {
        const char* name;
        std::function<void (GroupSetup&)> run;
    };
    const std::vector<Case> cases {
        { "a first request in the middle of a phrase starts two syllables earlier; a \"-\" note between them is not counted",
          [] (GroupSetup& s) {
              // Notes start every 0.5 s from 0.5 s: a, b, -, c, d, e.
              for (auto [i, lyrics] : { std::pair { 1, "a" }, { 2, "b" }, { 3, "-" }, { 4, "c" }, { 5, "d" }, { 6, "e" } })
                  s.add (i * q, q, 60, lyrics);
              s.start();
              const auto first = s.request (4, true); // note "c" starts at 2 s
              ASSERT_NE (first, nullptr);
              ASSERT_FALSE (first->segments.empty());
              // "c" leaves to "-" (one), "-" to "b" (not counted), "b" to "a" (two).
              EXPECT_DOUBLE_EQ (first->segments[0].start, 0.5);
              EXPECT_EQ (first->segments[0].segment.note->lyrics, "a");
              // A request that is not a first one starts at the boundary itself, at 2 s.
              const auto later = s.request (4, false);
              EXPECT_DOUBLE_EQ (later->segments[0].start, 2.0);
          } },
        { "a note overlapping another is a silence segment; the backward steps stop at it",
          [] (GroupSetup& s) {
              // "b" runs from 1 s to 1.75 s, so "c" at 1.5 s overlaps it.
              s.add (q, q, 60, "a");
              s.add (2 * q, 3 * q / 2, 60, "b");
              s.add (3 * q, q, 60, "c"); // overlaps "b"
              for (int i = 4; i < 12; ++i)
                  s.add (i * q, q, 60, "x");
              s.start();
              // From chunk 4 (2 s), the first step back meets the overlap, which has become a
              // silence segment from 1.5 s. Stepping stops there instead of reaching two syllables
              // back.
              const auto chunk = s.request (4, true);
              ASSERT_FALSE (chunk->segments.empty());
              EXPECT_EQ (chunk->segments[0].segment.note, nullptr);
              EXPECT_TRUE (chunk->segments[0].segment.phoneme.isEmpty());
              EXPECT_DOUBLE_EQ (chunk->segments[0].start, 1.5);
          } },
        { "the forward count does not count overlapping notes",
          [] (GroupSetup& s) {
              s.add (q, q, 60, "a");
              s.add (2 * q, 3 * q / 2, 60, "b");
              s.add (3 * q, q, 60, "c");
              for (int i = 4; i < 12; ++i)
                  s.add (i * q, q, 60, "x");
              s.start();
              // The chunk runs from "a" past the two overlap segments to the fifth counted note,
              // the "x" at 4 s. That note ends at 4.5 s, which is boundary 9.
              const auto chunk = s.request (1, false); // from "a"
              // "a", the two overlapping notes, then five counted ones.
              ASSERT_EQ (chunk->segments.size(), 8u);
              EXPECT_EQ (chunk->segments[1].segment.note, nullptr);
              EXPECT_EQ (chunk->segments[2].segment.note, nullptr);
              EXPECT_DOUBLE_EQ (endOf (chunk->segments.back()), 4.5);
              EXPECT_EQ (chunk->end, 9);
          } },
        { "an empty group gives a final chunk ending 50 chunks on, without segments",
          [] (GroupSetup& s) {
              // With no notes, chunk 3 is final, ends 50 chunks later at 53 (3 + 50), and carries
              // no segments or control values.
              s.start();
              const auto chunk = s.request (3, true);
              EXPECT_TRUE (chunk->isFinal);
              EXPECT_EQ (chunk->end, 53);
              EXPECT_TRUE (chunk->segments.empty());
              EXPECT_TRUE (chunk->parameters[0].empty());
          } },
        { "a note whose lyrics are still pending makes the chunk not ready; after the result it succeeds",
          [] (GroupSetup& s) {
              s.add (q, q, 60, "a");
              s.add (2 * q, q, 60, "b");
              s.start();
              // A dirty note stands for lyrics not yet turned into phonemes. Once it is clean, its
              // `phonemeText` becomes the phoneme of its segment.
              s.entry.notes[1]->dirty = true;
              EXPECT_TRUE (s.request (2, true)->notReady);
              s.entry.notes[1]->dirty = false;
              s.entry.notes[1]->phonemeText = "b e";
              const auto chunk = s.request (2, true);
              EXPECT_FALSE (chunk->notReady);
              ASSERT_EQ (chunk->segments.size(), 3u); // the rest before "a", "a", "b"
              EXPECT_EQ (chunk->segments[2].segment.phoneme, "b e");
          } },
        { "a chunk ends on a chunk boundary and the next request starts there",
          [] (GroupSetup& s) {
              // Thirty 0.35 s notes on cycling pitches start at q/3, with a 0.1 s gap after every
              // fourth note, so phrases and notes cross chunk boundaries.
              Blick::Time t = q / 3;
              for (int i = 0; i < 30; ++i)
              {
                  s.add (t, 7 * q / 10, 60 + i % 5, "la");
                  t += 7 * q / 10 + (i % 4 == 3 ? q / 5 : 0);
              }
              s.start();
              int p = 0;
              double lastEnd = -1.0;
              for (int k = 0; k < 6; ++k)
              {
                  const auto chunk = s.request (p, k == 0);
                  ASSERT_FALSE (chunk->segments.empty());
                  if (k > 0)
                  {
                      // Each next chunk must start where the last one's final segment ended. That
                      // segment must straddle the boundary at p × 0.5 s.
                      EXPECT_NEAR (chunk->segments[0].start, lastEnd, 1.0e-9) << k;
                      EXPECT_LE (chunk->segments[0].start, p * 0.5 + 1.0e-9) << k;
                      EXPECT_GT (endOf (chunk->segments[0]), p * 0.5) << k;
                  }
                  if (chunk->isFinal)
                      break;
                  EXPECT_GT (chunk->end, p);
                  lastEnd = endOf (chunk->segments.back());
                  // The chunk's last segment must end at or before the chunk's end boundary.
                  EXPECT_LE (lastEnd, chunk->end * 0.5 + 1.0e-9);
                  p = chunk->end;
              }
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GroupSetup s;
        c.run (s);
    }
}

TEST (GroupManagerTest, ControlArrays)
{
    GroupSetup s;
    s.add (q, 2 * q, 60, "a");
    s.add (3 * q, 2 * q, 64, "b");
    auto* delta = s.track->mainGroup.getParameter (ParameterType::loudness);
    delta->add (0, -6.0f, false);
    delta->add (10 * q, -6.0f, false);
    auto& m = s.start();

    // Two notes span 0.5 s to 2.5 s, which is q to 5q. The control arrays start at the first
    // note's onset, with one value per 8820000 Blick up to the last note's end.
    const auto chunk = s.request (2, false);
    ASSERT_FALSE (chunk->segments.empty());
    EXPECT_EQ (chunk->controlStep, 8820000);
    EXPECT_EQ (chunk->controlStart, q);
    const auto n = (size_t) ((5 * q - q) / 8820000);
    for (auto& values : chunk->parameters)
        ASSERT_EQ (values.size(), n);

    BasePitchCurve curve (s.track->mainReference);
    curve.setNoteRange (q, 5 * q);
    curve.updateNotes();
    // Array 0 holds the absolute values of the base pitch curve over the same range and count.
    // Array 2 holds the flat −6 loudness, and array 5 stays at 1 because no voicing automation was
    // set.
    const auto expected = curve.getCurve (q, q + (Blick::Time) n * 8820000, (int) n);
    for (size_t j = 0; j < n; ++j)
    {
        EXPECT_FLOAT_EQ (chunk->parameters[0][j], (float) std::abs (expected[j])) << j;
        EXPECT_FLOAT_EQ (chunk->parameters[2][j], -6.0f) << j;
        EXPECT_FLOAT_EQ (chunk->parameters[5][j], 1.0f) << j;
    }
    // The manager records the range of notes it read, here q to 5q.
    EXPECT_EQ (m.getLastInputRange(), (BlickRange { q, 5 * q }));
}

TEST (GroupManagerTest, ANonMainReferenceMultipliesVoicingAndAddsLoudnessAndTheVoiceOffset)
{
    GroupSetup s;
    auto* group = new NoteGroup ("other");
    s.project.addNoteGroup (std::unique_ptr<NoteGroup> (group), -1, false);
    s.add (q, 2 * q, 60, "a", group);
    // The reference shifts the other group by 4q and adds 2 to loudness through its voice.
    auto ref = NoteGroupReference::createForTarget (group, false);
    ref->timeOffset = 4 * q;
    ref->voice.paramLoudness = 2.0f;
    auto* reference = s.track->getGroupReference (s.track->addGroupReference (std::move (ref), -1, false));

    const auto set = [] (NoteGroup& g, int type, float value) {
        g.getParameter (type)->add (0, value, false);
        g.getParameter (type)->add (20 * q, value, false);
    };
    set (*group, ParameterType::voicing, 0.5f);
    set (*group, ParameterType::loudness, -3.0f);
    set (s.track->mainGroup, ParameterType::voicing, 0.5f);
    set (s.track->mainGroup, ParameterType::loudness, -4.0f);

    s.start (reference);
    const auto chunk = s.request (10, true);
    ASSERT_FALSE (chunk->parameters[5].empty());
    for (size_t j = 0; j < chunk->parameters[5].size(); ++j)
    {
        // Voicing multiplies across the group and the track's main group: 0.5 × 0.5 = 0.25.
        // Loudness adds up: −3 + −4 + 2 = −5.
        EXPECT_FLOAT_EQ (chunk->parameters[5][j], 0.25f) << j;
        EXPECT_FLOAT_EQ (chunk->parameters[2][j], -3.0f - 4.0f + 2.0f) << j;
    }
}

TEST (GroupManagerTest, Invalidation)
{
    struct Case
    {
        const char* name;
        std::function<void (GroupSetup&, TestGroupManager&)> act;
        std::vector<std::pair<int, int>> dirty;
    };
    // Two phrases: [0.5 s, 1.5 s) and [3 s, 3.5 s); the group ends at 3.5 s,
    // so there are ceiling (4.5 / 0.5) = 9 chunks.
    const std::vector<Case> cases {
        { "editing the last automation point re-renders up to the group's end",
          [] (GroupSetup& s, TestGroupManager& m) {
              auto* a = s.track->mainGroup.getParameter (ParameterType::loudness);
              a->add (q, -3.0f, false);
              a->add (2 * q, -3.0f, false);
              a->add (4 * q, -3.0f, false);
              m.markAllRendered();
              Automation::EventDataModified event (true, { 4 * q, 4 * q }, { 2 * q, 4 * q });
              ObjectPath path;
              path.indices = { ParameterType::loudness };
              path.kinds = { NoteGroup::ChildKind::automation };
              m.handleNoteGroupEvent (path, &event);
          },
          { { 2, 7 } } },
        { "editing before the first automation point re-renders from time 0",
          [] (GroupSetup& s, TestGroupManager& m) {
              auto* a = s.track->mainGroup.getParameter (ParameterType::loudness);
              a->add (2 * q, -3.0f, false);
              a->add (5 * q, -3.0f, false);
              m.markAllRendered();
              // The run covers chunks [0, 3), from time 0 to 1.5 s, which is the end of the
              // event's second range.
              Automation::EventDataModified event (true, { 2 * q, 2 * q }, { 2 * q, 3 * q });
              ObjectPath path;
              path.indices = { ParameterType::loudness };
              path.kinds = { NoteGroup::ChildKind::automation };
              m.handleNoteGroupEvent (path, &event);
          },
          { { 0, 3 } } },
        { "an automation edit still being dragged re-renders nothing",
          [] (GroupSetup& s, TestGroupManager& m) {
              s.track->mainGroup.getParameter (ParameterType::loudness)->add (2 * q, -3.0f, false);
              m.markAllRendered();
              // Passing false as the first argument leaves every chunk rendered.
              Automation::EventDataModified event (false, {}, {});
              ObjectPath path;
              path.indices = { ParameterType::loudness };
              path.kinds = { NoteGroup::ChildKind::automation };
              m.handleNoteGroupEvent (path, &event);
          },
          {} },
        { "a lyrics edit re-renders the note's phrase widened by 1 s",
          [] (GroupSetup&, TestGroupManager& m) {
              // Note 1 ("b") belongs to the phrase from 0.5 s to 1.5 s. Widened by 1 s and clipped
              // at 0, that becomes 0 to 2.5 s, chunks [0, 5).
              m.markAllRendered();
              Note::EventLyricsEdit event;
              ObjectPath path;
              path.indices = { 1 };
              path.kinds = { NoteGroup::ChildKind::note };
              m.handleNoteGroupEvent (path, &event);
          },
          { { 0, 5 } } },
        { "EventNoteIndexChange and Note::EventReposition invalidate nothing",
          [] (GroupSetup&, TestGroupManager& m) {
              m.markAllRendered();
              NoteGroup::EventNoteIndexChange indexChange (0, 1);
              m.handleNoteGroupEvent ({}, &indexChange);
              Note::EventReposition reposition;
              ObjectPath path;
              path.indices = { 0 };
              path.kinds = { NoteGroup::ChildKind::note };
              m.handleNoteGroupEvent (path, &reposition);
          },
          {} },
        { "an attribute edit re-renders the note's phrase widened by 1 s",
          [] (GroupSetup&, TestGroupManager& m) {
              m.markAllRendered();
              // Note 2 ("c") runs 3 s to 3.5 s. Widened by 1 s that is 2 s to 4.5 s, chunks [4,
              // 9).
              NoteGroup::EventNoteAttributeFinalize event (2);
              m.handleNoteGroupEvent ({}, &event);
          },
          { { 4, 9 } } },
        { "removing the only note re-renders what is left of the group's former length",
          [] (GroupSetup& s, TestGroupManager& m) {
              auto& g = s.track->mainGroup;
              // The first removal is handled before `markAllRendered`, so the group's length is
              // then down to 1 s, which is 2 blocks. Removing the last note re-renders those 2
              // chunks.
              while (g.getNumNotes() > 1)
                  g.removeNote (g.getNumNotes() - 1, false);
              NoteGroup::EventAddRemoveNote removed (1, true, nullptr);
              m.handleNoteGroupEvent ({}, &removed);
              m.markAllRendered();
              g.removeNote (0, false);
              NoteGroup::EventAddRemoveNote last (0, true, nullptr);
              m.handleNoteGroupEvent ({}, &last);
              EXPECT_EQ (m.getOutputBuffer()->getNumBlocks(), 2);
          },
          { { 0, 2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GroupSetup s;
        // The three notes give phrases at 0.5 s to 1.5 s and 3 s to 3.5 s. Every case starts with
        // all 9 chunks dirty.
        s.add (q, q, 60, "a");
        s.add (2 * q, q, 62, "b");
        s.add (6 * q, q, 64, "c");
        auto& m = s.start();
        ASSERT_EQ (m.getDirtyChunks().size(), 9);
        c.act (s, m);
        // `dirtyRuns` lists half-open [first, end) runs of dirty chunk indices.
        EXPECT_EQ (m.dirtyRuns(), c.dirty);
    }
}

TEST (GroupManagerTest, MovingTheReferenceSetsTheBlockCount)
{
    GroupSetup s;
    auto* group = new NoteGroup ("other");
    s.project.addNoteGroup (std::unique_ptr<NoteGroup> (group), -1, false);
    s.add (0, 2 * q, 60, "a", group);
    auto* reference = s.track->getGroupReference (s.track->addGroupReference (NoteGroupReference::createForTarget (group, false), -1, false));
    auto& m = s.start (reference);
    // The group ends at 1 s, and 1 s is added after the end, giving 4 blocks of 0.5 s.
    EXPECT_EQ (m.getOutputBuffer()->getNumBlocks(), 4); // (1 s + 1 s) / 0.5

    reference->timeOffset = 7 * q; // ends at 4.5 s
    NoteGroupReference::EventReposition dragging (false);
    // A repositioning still under way keeps the old block count. Only the finished event resizes
    // to 11 blocks and marks all 11 chunks dirty.
    m.handleGroupReferenceEvent ({}, &dragging);
    EXPECT_EQ (m.getOutputBuffer()->getNumBlocks(), 4);
    NoteGroupReference::EventReposition done (true);
    m.handleGroupReferenceEvent ({}, &done);
    EXPECT_EQ (m.getOutputBuffer()->getNumBlocks(), 11); // ceiling ((4.5 + 1) / 0.5)
    EXPECT_EQ (m.getDirtyChunks().size(), 11);
}
