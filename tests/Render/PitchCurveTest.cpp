/*
 * Tests the base pitch curve and its sigmoid-Gaussian model. NoteRecord turns a Note and a tempo
 * into blick times, with clamping and defaults. The Formula helpers supply the sigmoid, the sample
 * grid, Gaussian bumps, fades and the vibrato term. SigmoidGaussianPitchModel lays its records end
 * to end and samples a transition curve and a separate vibrato curve; positive values are voiced
 * pitch, negative values mark unvoiced stretches near notes, and 0 is silence. BasePitchCurve
 * builds the records from a track's group reference, adds pitchDelta and vibratoEnv automation at
 * absolute time, and caches each curve until updateNotes.
 */
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Model/ParameterDefinition.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/BasePitchCurve.h"
#include "Render/SigmoidGaussianPitchModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using Record = PitchModel::NoteRecord;
using F = SigmoidGaussianPitchModel::Formula;

namespace
{
constexpr Blick::Time q = Blick::perQuarter;
constexpr Blick::Time step = 8820000; // the render input's control step

// Rests are built at 120 bpm, the tempo whose values match a fresh record's defaults in the
// Records test.
Record rest (Blick::Time length)
{
    return Record::rest (length, 120.0);
}

// All other fields keep the defaults of a fresh record, which the Records test checks.
Record note (int pitch, Blick::Time length)
{
    Record r;
    r.duration = length;
    r.pitch = pitch;
    r.isRest = false;
    return r;
}

// A model curve sampled at the render input's step over [from, to).
struct Sampled
{
    // n counts the whole steps in [from, to), truncated. Both curves are sampled on the same grid,
    // so y[i] and vibrato[i] belong to the same time, timeOf (i).
    Sampled (std::vector<Record> records, Blick::Time fromToUse, Blick::Time toToUse)
        : from (fromToUse)
        , to (toToUse)
        , n ((int) ((to - from) / step))
    {
        model.setNotes (records);
        y = model.getCurve (from, to, n);
        vibrato = model.getVibratoCurve (from, to, n);
    }

    Blick::Time timeOf (int i) const { return F::sampleTime (from, to, n, i); }

    // Indices of the samples whose time lies in [a, b).
    std::vector<int> within (Blick::Time a, Blick::Time b) const
    {
        std::vector<int> out;
        // Scans every sample and uses the model's own sampleTime, so the times match the grid
        // getCurve used.
        for (int i = 0; i < n; ++i)
            if (timeOf (i) >= a && timeOf (i) < b)
                out.push_back (i);
        return out;
    }

    double minIn (Blick::Time a, Blick::Time b) const
    {
        // An empty window leaves the sentinel 1e9 (or -1e9 in maxIn), far from any pitch, so an
        // expectation on it fails instead of passing by accident.
        double m = 1.0e9;
        for (int i : within (a, b))
            m = std::min (m, y[(size_t) i]);
        return m;
    }

    double maxIn (Blick::Time a, Blick::Time b) const
    {
        double m = -1.0e9;
        for (int i : within (a, b))
            m = std::max (m, y[(size_t) i]);
        return m;
    }

    // The time where the curve first passes `level` upwards (or downwards)
    // inside [a, b), linearly between samples.
    double crossing (double level, Blick::Time a, Blick::Time b) const
    {
        const auto idx = within (a, b);
        for (size_t k = 1; k < idx.size(); ++k)
        {
            const double y0 = y[(size_t) idx[k - 1]] - level, y1 = y[(size_t) idx[k]] - level;
            // A sample exactly at level counts as below, and the time is interpolated between the
            // two samples. With y0 = -0.2 and y1 = 0.6 relative to level, the crossing lies a
            // quarter of the way from the first sample to the second. The NaN returned when there
            // is no crossing fails any EXPECT_NEAR.
            if ((y0 <= 0.0) != (y1 <= 0.0))
                return (double) timeOf (idx[k - 1]) + (double) (timeOf (idx[k]) - timeOf (idx[k - 1])) * y0 / (y0 - y1);
        }
        return std::numeric_limits<double>::quiet_NaN();
    }

    SigmoidGaussianPitchModel model;
    Blick::Time from, to;
    int n;
    std::vector<double> y, vibrato;
};

// One project track whose main group holds the notes.
struct GroupSetup
{
    GroupSetup()
    {
        // Uses the first track of the freshly created project for every note and reference.
        track = project.getTrack (0);
    }

    Note& add (Blick::Time onset, Blick::Time duration, int pitch, NoteGroup* group = nullptr)
    {
        auto n = std::make_unique<Note>();
        n->onset = onset;
        n->duration = duration;
        n->pitch = pitch;
        // Notes go to the track's main group unless another group is given; the reference returned
        // points at the note the group now owns.
        auto* g = group != nullptr ? group : &track->mainGroup;
        const int index = g->addNote (std::move (n), -1, false);
        return *g->getNote (index);
    }

    std::vector<double> curve (BasePitchCurve& c, Blick::Time from, Blick::Time to)
    {
        // The range is set and the notes refreshed before sampling, so each call sees notes and
        // automation added since the last one, at one sample per step.
        c.setNoteRange (from, to);
        c.updateNotes();
        return c.getCurve (from, to, (int) ((to - from) / step));
    }

    Project project;
    Track* track = nullptr;
};
} // namespace

TEST (PitchCurveTest, Records)
{
    // The defaults of a record made without a note or tempo; the cases below show that they equal
    // the 120 bpm values.
    const Record fresh;
    EXPECT_EQ (fresh.tF0Offset, 0);
    EXPECT_EQ (fresh.tF0Left, 141120000);
    EXPECT_EQ (fresh.tF0Right, 141120000);
    EXPECT_EQ (fresh.dF0Left, 0.5);
    EXPECT_EQ (fresh.dF0Right, 0.5);
    EXPECT_EQ (fresh.tF0VbrStart, 235200000);
    EXPECT_EQ (fresh.tF0VbrLeft, 235200000);
    EXPECT_EQ (fresh.tF0VbrRight, 235200000);
    EXPECT_EQ (fresh.dF0Vbr, 1.0);
    EXPECT_EQ (fresh.pF0Vbr, 0.0);
    EXPECT_EQ (fresh.fF0Vbr, 3.5430839002267572e-9);

    struct Case
    {
        const char* name;
        std::function<void (Note&)> set;
        double bpm;
        std::function<void (const Record&)> check;
    };
    constexpr auto inf = std::numeric_limits<float>::infinity();
    // Times given in seconds scale with tempo: 0.1 s is 141120000 blicks at 120 bpm and half that,
    // 70560000, at 60 bpm. Non-finite or huge times clamp to ±(2^62 - 1), and a non-finite depth
    // falls back to its default.
    const std::vector<Case> cases {
        { "tF0Left 0.1 s at 120 bpm", [] (Note& n) { n.attributes.tF0Left = 0.1f; }, 120.0, [] (const Record& r) { EXPECT_EQ (r.tF0Left, 141120000); } },
        { "tF0Left 0.1 s at 60 bpm", [] (Note& n) { n.attributes.tF0Left = 0.1f; }, 60.0, [] (const Record& r) { EXPECT_EQ (r.tF0Left, 70560000); } },
        { "fF0Vbr 5 Hz at 120 bpm", [] (Note& n) { n.attributes.fF0Vbr = 5.0f; }, 120.0, [] (const Record& r) { EXPECT_EQ (r.fF0Vbr, 3.5430839002267572e-9); } },
        { "unset attributes keep the defaults; pitch and duration come from the note", [] (Note& n) {
             n.pitch = 64;
             n.duration = 3 * q; }, 90.0,
          [] (const Record& r) {
              EXPECT_EQ (r.tF0Right, 141120000);
              EXPECT_EQ (r.pitch, 64);
              EXPECT_FALSE (r.isRest);
              EXPECT_EQ (r.duration, 3 * q);
          } },
        { "an infinite time is clamped into the blick range", [] (Note& n) {
             n.attributes.tF0Left = inf;
             n.attributes.tF0Right = -inf; }, 120.0,
          [] (const Record& r) {
              EXPECT_EQ (r.tF0Left, ((Blick::Time) 1 << 62) - 1);
              EXPECT_EQ (r.tF0Right, -(((Blick::Time) 1 << 62) - 1));
          } },
        { "a time too large for 64 bits is clamped", [] (Note& n) { n.attributes.tF0VbrStart = 1.0e30f; }, 120.0, [] (const Record& r) { EXPECT_EQ (r.tF0VbrStart, ((Blick::Time) 1 << 62) - 1); } },
        { "a depth that is not finite reads as its default", [] (Note& n) {
             n.attributes.dF0Left = inf;
             n.attributes.dF0Vbr = -inf; }, 120.0,
          [] (const Record& r) {
              EXPECT_EQ (r.dF0Left, 0.5);
              EXPECT_EQ (r.dF0Vbr, 1.0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a default Note, changes only what it tests, and converts at the
        // case's tempo.
        Note n;
        c.set (n);
        c.check (Record::fromNote (n, c.bpm));
    }

    // Doubling the tempo to 240 bpm doubles each time default and halves fF0Vbr, and a rest
    // carries pitch -1.
    const auto r240 = Record::rest (2 * q, 240.0);
    EXPECT_EQ (r240.tF0Left, 282240000);
    EXPECT_EQ (r240.tF0Right, 282240000);
    EXPECT_EQ (r240.tF0VbrStart, 470400000);
    EXPECT_EQ (r240.fF0Vbr, 1.7715419501133786e-9);
    EXPECT_TRUE (r240.isRest);
    EXPECT_EQ (r240.pitch, -1);
    EXPECT_EQ (Record::rest (q, 120.0).tF0Left, 141120000);
}

TEST (PitchCurveTest, Formulas)
{
    struct SigCase
    {
        double x, expected;
    };
    // sig is exactly 0 at -10.5 and exactly 1 at 10.5, yet at -10 it still equals the logistic
    // 1/(1 + e^10), so it saturates only somewhere beyond ±10.
    for (const auto& c : { SigCase { -10.5, 0.0 }, SigCase { 10.5, 1.0 }, SigCase { 0.0, 0.5 }, SigCase { -10.0, 1.0 / (1.0 + std::exp (10.0)) } })
        EXPECT_EQ (F::sig (c.x), c.expected) << c.x;

    constexpr Blick::Time big = (Blick::Time) 1 << 60;
    struct GridCase
    {
        Blick::Time from, to;
        int n;
        std::int64_t i;
        Blick::Time time;
        Blick::Time x;
        std::int64_t index;
    };
    // Sample i sits at from + i × (to - from) / n in integer arithmetic: (0, 100, 3) puts sample 1
    // at 33, and sampleIndex maps 50 back to 1 (50 × 3 / 100 = 1.5). For -51 on (-50, 50, 4) the
    // quotient -0.04 truncates to 0, not -1. The 2^60 rows need the product 999 × 2^60, which
    // exceeds 64 bits, hence the 128-bit expected value; i = n lands exactly on `to`.
    const GridCase grid[] {
        { 0, 100, 3, 1, 33, 50, 1 },
        { -50, 50, 4, 3, 25, -51, 0 }, // truncated toward zero
        { 0, 10, 20, 7, 3, 9, 18 },
        { 0, big, 1000, 999, (Blick::Time) (((__int128) 999 * big) / 1000), big / 2, 500 },
        { -big, big, 1000, 1000, big, big - 1, 999 },
    };
    for (const auto& c : grid)
    {
        EXPECT_EQ (F::sampleTime (c.from, c.to, c.n, c.i), c.time) << c.to;
        EXPECT_EQ (F::sampleIndex (c.x, c.from, c.to, c.n), c.index) << c.to;
    }

    // sigma of the default 141120000 is 0.3 of it, 42336000, but sigma (1000) is 2756250 rather
    // than 300, so a small width is raised.
    EXPECT_EQ (F::sigma (141120000), 42336000);
    EXPECT_EQ (F::sigma (1000), 2756250);
    // With width 1000, bump gives the full amplitude at 0.9 and amplitude × e^-0.5 at both +1000.9
    // and -1000.9, so the fractional part of x makes no difference here and the bump is symmetric.
    EXPECT_EQ (F::bump (-0.5, 0.9, 1000), -0.5);
    EXPECT_EQ (F::bump (1.0, 1000.9, 1000), std::exp (-0.5));
    EXPECT_EQ (F::bump (1.0, -1000.9, 1000), std::exp (-0.5));
    EXPECT_EQ (F::fadeOut (0.0), 1.0);
    // EXPECT_EQ compares exactly, so the formula must use the same 3.14159 as the expected value;
    // fadeIn and fadeOut at the same point sum to 1 within 1e-5.
    EXPECT_EQ (F::fadeIn (0.5), 0.5 + 0.5 * std::cos (3.14159 * 1.5));
    EXPECT_NEAR (F::fadeIn (0.3) + F::fadeOut (0.3), 1.0, 1.0e-5);
    EXPECT_EQ (F::vibrato (0.0, 10.0, 3.14159 / 2.0, 100.0, 20.0, 20.0, 1.0), std::sin (3.14159 / 2.0) * 0.5 * 0.5);
}

TEST (PitchCurveTest, CurveShapes)
{
    struct Case
    {
        const char* name;
        std::vector<Record> records;
        std::function<void (const Sampled&)> check;
    };
    const auto offsetNote = [] (int pitch, Blick::Time length, Blick::Time offset) {
        // Shifts the note's transition by `offset`. 70560000 is 0.05 s at 120 bpm, half the 0.1 s
        // value in the record tests, so the crossing case expects 3q + 70560000.
        auto r = note (pitch, length);
        r.tF0Offset = offset;
        return r;
    };
    const std::vector<Case> cases {
        { "a single note of pitch 60 between rests: 60 in the middle, a dip of up to 0.5 at both ends, about -60 within a quarter note after it and 0 beyond",
          { rest (2 * q), note (60, 2 * q), rest (4 * q) },
          [] (const Sampled& s) {
              // The records lie end to end: rest [0, 2q), note [2q, 4q), rest [4q, 8q). 3q is the
              // note's middle, the dips fall in its first and last half quarter, and the -60 band
              // is the quarter after its end.
              EXPECT_NEAR (s.y[(size_t) s.within (3 * q, 3 * q + 1)[0]], 60.0, 1.0e-3);
              EXPECT_NEAR (s.minIn (2 * q, 2 * q + q / 2), 59.5, 0.02);
              EXPECT_GE (s.minIn (2 * q, 4 * q), 59.5 - 1.0e-9);
              EXPECT_NEAR (s.minIn (4 * q - q / 2, 4 * q), 59.5, 0.02);
              EXPECT_NEAR (s.minIn (4 * q, 4 * q + q), -60.0, 0.6);
              EXPECT_LT (s.maxIn (4 * q, 4 * q + q), -59.0);
              // Two steps of margin at each side keep the 5q-to-7q window clear of the negative
              // stretch after the note and of grid truncation.
              EXPECT_EQ (s.minIn (5 * q + 2 * step, 7 * q - 2 * step), 0.0);
              EXPECT_EQ (s.maxIn (5 * q + 2 * step, 7 * q - 2 * step), 0.0);
              EXPECT_LT (s.maxIn (q, 2 * q - step), 0.0) << "the rest before the note is unvoiced pitch";
          } },
        { "two adjacent notes 60 and 62 cross 61 at the boundary",
          { rest (q), note (60, 2 * q), note (62, 2 * q), rest (2 * q) },
          [] (const Sampled& s) { EXPECT_NEAR (s.crossing (61.0, 2 * q, 4 * q), (double) (3 * q), (double) step); } },
        { "with the second note's tF0Offset of +0.05 s the crossing moves 0.05 s later",
          { rest (q), note (60, 2 * q), offsetNote (62, 2 * q, 70560000), rest (2 * q) },
          [] (const Sampled& s) { EXPECT_NEAR (s.crossing (61.0, 2 * q, 4 * q), (double) (3 * q + 70560000), (double) step); } },
        { "a rising transition dips below 60 before the boundary and overshoots 62 after it, each by up to 0.5",
          { rest (q), note (60, 2 * q), note (62, 2 * q), rest (2 * q) },
          [] (const Sampled& s) {
              // The rising transition sits at 3q: the curve dips under 60, by at most 0.5, in the
              // half quarter before it, and overshoots 62, by at most 0.5, in the half quarter
              // after.
              EXPECT_LT (s.minIn (3 * q - q / 2, 3 * q), 60.0 - 0.1);
              EXPECT_GE (s.minIn (3 * q - q / 2, 3 * q), 59.5 - 1.0e-9);
              EXPECT_GT (s.maxIn (3 * q, 3 * q + q / 2), 62.0 + 0.1);
              EXPECT_LE (s.maxIn (3 * q, 3 * q + q / 2), 62.5 + 1.0e-9);
          } },
        { "a falling transition overshoots 62 before the boundary and dips below 60 after it",
          { rest (q), note (62, 2 * q), note (60, 2 * q), rest (2 * q) },
          [] (const Sampled& s) {
              // A falling transition mirrors that shape: the overshoot comes before the boundary
              // and the dip after it.
              EXPECT_GT (s.maxIn (3 * q - q / 2, 3 * q), 62.0 + 0.1);
              EXPECT_LT (s.minIn (3 * q, 3 * q + q / 2), 60.0 - 0.1);
          } },
        { "a rest shorter than two quarter notes between notes keeps negative values throughout",
          { rest (q), note (60, 2 * q), rest (q + q / 2), note (62, 2 * q), rest (2 * q) },
          [] (const Sampled& s) { EXPECT_LT (s.maxIn (3 * q, 4 * q + q / 2), 0.0); } },
        { "a longer rest is 0 in its middle",
          { rest (q), note (60, 2 * q), rest (4 * q), note (62, 2 * q), rest (2 * q) },
          [] (const Sampled& s) {
              // A rest of 4q from 3q to 7q is 0 in the quarter around 5q, while the half quarters
              // after the first note and before the second stay negative. A rest of only 1.5q is
              // negative throughout.
              EXPECT_EQ (s.minIn (5 * q - q / 2, 5 * q + q / 2), 0.0);
              EXPECT_EQ (s.maxIn (5 * q - q / 2, 5 * q + q / 2), 0.0);
              EXPECT_LT (s.maxIn (3 * q, 3 * q + q / 2), 0.0);
              EXPECT_LT (s.maxIn (7 * q - q / 2, 7 * q), 0.0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case is sampled over [0, 10q) at the control step.
        Sampled s (c.records, 0, 10 * q);
        // ASSERT_TRUE ends the whole test at the first non-finite sample, skipping the remaining
        // cases.
        for (double v : s.y)
            ASSERT_TRUE (std::isfinite (v));
        c.check (s);
    }
}

TEST (PitchCurveTest, Vibrato)
{
    // 8 quarter notes are 4 s at 120 bpm; the record's default is 5 Hz.
    Sampled s ({ rest (q), note (60, 8 * q), rest (q) }, 0, 10 * q);
    // A record built the same way supplies the default vibrato times the model uses for the note.
    const Record r = note (60, 8 * q);
    // The note starts at q, after the first rest, so its vibrato starts at q + tF0VbrStart.
    const Blick::Time vibratoStart = q + r.tF0VbrStart;

    // The first index is truncated, so one sample just before the start
    // may already carry a value.
    for (int i : s.within (0, vibratoStart - step))
        EXPECT_EQ (s.vibrato[(size_t) i], 0.0) << i;
    // From 9q, where the note ends, the vibrato is 0.
    for (int i : s.within (9 * q, 10 * q))
        EXPECT_EQ (s.vibrato[(size_t) i], 0.0) << i;

    // Sign changes over the second after the envelope has risen: 10.
    const Blick::Time a = vibratoStart + r.tF0VbrLeft;
    // A 2q window, one second at 120 bpm, after the envelope has risen. At 5 Hz the curve crosses
    // zero 10 times there, with one either way allowed for where the window cuts the wave.
    const auto idx = s.within (a, a + 2 * q);
    int changes = 0;
    for (size_t k = 1; k < idx.size(); ++k)
        changes += (s.vibrato[(size_t) idx[k - 1]] < 0.0) != (s.vibrato[(size_t) idx[k]] < 0.0);
    EXPECT_NEAR (changes, 10, 1);

    double peak = 0.0;
    for (double v : s.vibrato)
        peak = std::max (peak, std::abs (v));
    // The vibrato depth never exceeds 0.5 and comes close to it at full envelope.
    EXPECT_LE (peak, 0.5);
    EXPECT_GT (peak, 0.45);

    // The envelope rises over tF0VbrLeft and falls to 0 at the note's end.
    double early = 0.0, late = 0.0;
    for (int i : s.within (vibratoStart, vibratoStart + r.tF0VbrLeft / 4))
        early = std::max (early, std::abs (s.vibrato[(size_t) i]));
    for (int i : s.within (9 * q - r.tF0VbrRight / 8, 9 * q))
        late = std::max (late, std::abs (s.vibrato[(size_t) i]));
    // In the first quarter of the rise the amplitude stays under 0.15, and in the last eighth of
    // the fall before 9q it stays under 0.075.
    EXPECT_LT (early, 0.5 * 0.3);
    EXPECT_LT (late, 0.5 * 0.15);

    auto lateStart = note (60, 2 * q);
    // A vibrato start of 3q into a note of 2q lies past the note's end, so no vibrato sounds.
    lateStart.tF0VbrStart = 3 * q;
    Sampled none ({ rest (q), lateStart, rest (q) }, 0, 4 * q);
    for (double v : none.vibrato)
        EXPECT_EQ (v, 0.0);
}

TEST (PitchCurveTest, Automation)
{
    struct Case
    {
        const char* name;
        std::function<void (GroupSetup&)> run;
    };
    const std::vector<Case> cases {
        { "pitchDelta of +100 cents raises every voiced sample by one semitone and lowers every negative one by one",
          [] (GroupSetup& g) {
              // Two notes, then a constant pitchDelta of 100 cents set by points at 0 and 10q.
              // Every positive sample must rise by 1, every negative one fall by 1, and zeros stay
              // 0.
              g.add (q, 2 * q, 60);
              g.add (4 * q, 2 * q, 64);
              BasePitchCurve curve (g.track->mainReference);
              const auto before = g.curve (curve, 0, 8 * q);
              auto* delta = g.track->mainGroup.getParameter (ParameterType::pitchDelta);
              delta->add (0, 100.0f, false);
              delta->add (10 * q, 100.0f, false);
              const auto after = g.curve (curve, 0, 8 * q);
              int voiced = 0, unvoiced = 0;
              for (size_t i = 0; i < before.size(); ++i)
              {
                  const double expected = before[i] > 0.0 ? before[i] + 1.0 : (before[i] < 0.0 ? before[i] - 1.0 : 0.0);
                  voiced += before[i] > 0.0;
                  unvoiced += before[i] < 0.0;
                  EXPECT_NEAR (after[i], expected, 1.0e-9) << i;
              }
              EXPECT_GT (voiced, 0);
              EXPECT_GT (unvoiced, 0);
          } },
        { "a non-main reference adds the main group's pitchDelta at the same absolute time",
          [] (GroupSetup& g) {
              // The project takes ownership of the group; the raw pointer is kept to add a note
              // and to target the reference.
              auto* group = new NoteGroup ("other");
              g.project.addNoteGroup (std::unique_ptr<NoteGroup> (group), -1, false);
              g.add (q, 2 * q, 60, group);
              auto ref = NoteGroupReference::createForTarget (group, false);
              // The reference places the group 4q into the track, so its note at q sounds at 5q,
              // inside the sampled [4q, 8q).
              ref->timeOffset = 4 * q;
              auto* reference = g.track->getGroupReference (g.track->addGroupReference (std::move (ref), -1, false));
              ASSERT_NE (reference, nullptr);
              BasePitchCurve curve (*reference);
              const Blick::Time from = 4 * q, to = 8 * q;
              const auto before = g.curve (curve, from, to);
              auto* mainDelta = g.track->mainGroup.getParameter (ParameterType::pitchDelta);
              mainDelta->add (0, 0.0f, false);
              mainDelta->add (10 * q, 1000.0f, false); // 100 cents per quarter note of track time
              const auto after = g.curve (curve, from, to);
              const int n = (int) before.size();
              int checked = 0;
              for (int i = 0; i < n; ++i)
              {
                  if (before[(size_t) i] <= 0.0)
                      continue;
                  const auto x = (double) F::sampleTime (from, to, n, i);
                  // At absolute time x the main delta is x / 10q × 1000 cents, which is x / q
                  // semitones; only voiced samples are compared.
                  EXPECT_NEAR (after[(size_t) i] - before[(size_t) i], x / (double) q, 1.0e-4) << i;
                  ++checked;
              }
              EXPECT_GT (checked, 0);
          } },
        { "vibratoEnv 0 removes the vibrato and 2 doubles it",
          [] (GroupSetup& g) {
              g.add (q, 8 * q, 60);
              BasePitchCurve curve (g.track->mainReference);
              // The model's curves run in the model's own time, so the absolute range is shifted
              // by getOrigin to compare the same samples.
              auto& model = curve.getModel();
              const Blick::Time from = 0, to = 10 * q;
              const int n = (int) ((to - from) / step);
              const auto plain = g.curve (curve, from, to);
              const auto transition = model.getCurve (from - curve.getOrigin(), to - curve.getOrigin(), n);
              const auto vibrato = model.getVibratoCurve (from - curve.getOrigin(), to - curve.getOrigin(), n);
              auto* env = g.track->mainGroup.getParameter (ParameterType::vibratoEnv);
              for (float level : { 0.0f, 2.0f })
              {
                  env->add (0, level, false);
                  env->add (10 * q, level, false);
                  const auto y = g.curve (curve, from, to);
                  for (int i = 0; i < n; ++i)
                  {
                      if (transition[(size_t) i] <= 0.0)
                          continue;
                      // With the envelope at `level`, the curve must be the transition plus level
                      // × vibrato, and the curve sampled before any envelope point equals level 1.
                      EXPECT_NEAR (y[(size_t) i], transition[(size_t) i] + level * vibrato[(size_t) i], 1.0e-9) << i;
                      EXPECT_NEAR (plain[(size_t) i], transition[(size_t) i] + vibrato[(size_t) i], 1.0e-9) << i;
                  }
              }
          } },
        { "two overlapping notes are both rests in the snapshot",
          [] (GroupSetup& g) {
              // The first two notes overlap over [2q, 3q). The snapshot turns both into rest,
              // leaving 64 the only note, and the rests inside [q, 4q) total 3q.
              g.add (q, 2 * q, 60);
              g.add (2 * q, 2 * q, 62);
              g.add (6 * q, 2 * q, 64);
              BasePitchCurve curve (g.track->mainReference);
              const auto y = g.curve (curve, 0, 9 * q);
              const auto& records = dynamic_cast<SigmoidGaussianPitchModel&> (curve.getModel()).getRecords();
              int notes = 0;
              for (auto& r : records)
                  notes += r.isRest ? 0 : 1;
              EXPECT_EQ (notes, 1);
              ASSERT_GE (records.size(), 3u);
              EXPECT_EQ (records.back().pitch, 64);
              // The snapshot covers the overlapping stretch [q, 4q) with rests.
              Blick::Time restLength = 0;
              for (auto& r : records)
                  if (r.isRest && r.start + curve.getOrigin() >= q && r.start + r.duration + curve.getOrigin() <= 4 * q)
                      restLength += r.duration;
              EXPECT_EQ (restLength, 3 * q);
              EXPECT_FALSE (y.empty());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GroupSetup g;
        c.run (g);
    }
}

TEST (PitchCurveTest, EdgeCases)
{
    GroupSetup g;
    g.add (q, 2 * q, 60);
    BasePitchCurve curve (g.track->mainReference);
    curve.setNoteRange (0, 4 * q);
    curve.updateNotes();

    // A count of zero gives no samples, and a reversed range gives the requested count of zeros.
    EXPECT_TRUE (curve.getCurve (0, 4 * q, 0).empty());
    EXPECT_EQ (curve.getCurve (4 * q, 0, 5), std::vector<double> (5, 0.0));

    // Fewer blicks than samples.
    for (double v : curve.getCurve (2 * q, 2 * q + 10, 100))
        EXPECT_TRUE (std::isfinite (v));

    // A range of 2^60 blicks maps positions without wrapping.
    constexpr Blick::Time big = (Blick::Time) 1 << 60;
    SigmoidGaussianPitchModel model;
    // A note fills the first half of a 2^60-blick range and a rest the second, so sample 250 lies
    // in the note at 60 and sample 900 deep in the rest at 0.
    model.setNotes ({ note (60, big / 2), rest (big / 2) });
    const auto wide = model.getCurve (0, big, 1000);
    ASSERT_EQ (wide.size(), 1000u);
    EXPECT_NEAR (wide[250], 60.0, 1.0e-6);
    EXPECT_EQ (wide[900], 0.0);

    // A second call for the same range and count answers the cached curve;
    // after updateNotes it is computed again.
    struct CountingModel : SigmoidGaussianPitchModel
    {
        // Counts every curve computation that reaches the model.
        std::vector<double> getCurve (Blick::Time a, Blick::Time b, int n) override
        {
            ++calls;
            return SigmoidGaussianPitchModel::getCurve (a, b, n);
        }
        int calls = 0;
    };
    auto counting = std::make_unique<CountingModel>();
    auto* counter = counting.get();
    // The curve takes ownership of the model; counter stays valid while `cached` lives.
    BasePitchCurve cached (g.track->mainReference, std::move (counting));
    cached.setNoteRange (0, 4 * q);
    cached.updateNotes();
    const auto first = cached.getCurve (0, 4 * q, 200);
    // With the same range and count, the cached curve is returned and the model is not asked
    // again.
    EXPECT_EQ (cached.getCurve (0, 4 * q, 200), first);
    EXPECT_EQ (counter->calls, 1);
    // A different count is computed afresh, and after updateNotes so is a repeated request.
    cached.getCurve (0, 4 * q, 100);
    EXPECT_EQ (counter->calls, 2);
    cached.updateNotes();
    cached.getCurve (0, 4 * q, 100);
    EXPECT_EQ (counter->calls, 3);
}
