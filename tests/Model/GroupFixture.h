/*
 * Turns the events a note group sends into short text lines for tests to compare. EventLog
 * receives them through the listener registry and adds one line per known kind; a test collects
 * the lines with take(). makeNote builds the notes such tests add.
 */
#pragma once

// A registered root holding one note group, with an undo manager and a
// listener that logs the group's events in a readable form.

#include "Model/NoteGroup.h"
#include "Model/TopLevelMessageListener.h"
#include "TestTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace groupfixture
{
constexpr juce::int64 q = 705600000;

struct GroupRoot : testtree::SingleChildRoot<NoteGroup>
{
    NoteGroup& group = child;
};

inline std::string str (juce::int64 v) { return std::to_string (v); }
inline std::string str (BlickRange r) { return "(" + str (r.start) + "," + str (r.end) + ")"; }

struct EventLog : TopLevelMessageListener
{
    EventLog()
        : TopLevelMessageListener (2) {}

    void handleEvent (ObjectPath, juce::Message* e) override
    {
        // Casts are tried in order and only the first match adds a line; an event of no listed
        // type adds nothing.
        if (auto* a = dynamic_cast<NoteGroup::EventAddRemoveNote*> (e))
            lines.push_back (std::string (a->removed ? "remove " : "add ") + str (a->index));
        else if (auto* i = dynamic_cast<NoteGroup::EventNoteIndexChange*> (e))
            lines.push_back ("index " + str (i->oldIndex) + "->" + str (i->newIndex));
        else if (auto* o = dynamic_cast<NoteGroup::EventOverlapStatusUpdate*> (e))
            lines.push_back ("overlap " + str (o->firstIndex) + ".." + str (o->lastIndex) + " " + str (o->range));
        else if (auto* f = dynamic_cast<NoteGroup::EventNoteAttributeFinalize*> (e))
            lines.push_back ("finalize " + str (f->index));
        else if (dynamic_cast<NoteGroup::EventAttributeChange*> (e) != nullptr)
            lines.push_back ("name");
        else if (dynamic_cast<Note::EventReposition*> (e) != nullptr)
            lines.push_back ("note reposition");
        else if (dynamic_cast<Note::EventLyricsEdit*> (e) != nullptr)
            lines.push_back ("note lyrics");
        else if (dynamic_cast<Note::EventAttributeEdit*> (e) != nullptr)
            lines.push_back ("note attributes");
        else if (auto* d = dynamic_cast<Automation::EventDataModified*> (e))
            lines.push_back (std::string ("data ") + (d->differ ? "differ " : "same ") + str (d->changedRange) + " " + str (d->shapeRange));
        else if (dynamic_cast<Automation::EventInterpolationMethodChanged*> (e) != nullptr)
            lines.push_back ("method");
    }

    std::vector<std::string> take()
    {
        // A moved-from vector is valid but unspecified, so it is cleared to start empty.
        auto result = std::move (lines);
        lines.clear();
        return result;
    }

    std::vector<std::string> lines;
};

// Builds a note with pitch 60 and lyrics la unless others are given.
inline std::unique_ptr<Note> makeNote (juce::int64 onset, juce::int64 duration, juce::int32 pitch = 60, const char* lyrics = "la")
{
    auto n = std::make_unique<Note>();
    n->onset = onset;
    n->duration = duration;
    n->pitch = pitch;
    n->lyrics = lyrics;
    return n;
}
} // namespace groupfixture
