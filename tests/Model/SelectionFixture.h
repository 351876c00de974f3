#pragma once

// A project with two tracks and a library group referenced from both, the
// two selection states and the clipboard under a stand-in owner, and a
// listener that logs their events and answers curve commits the way the
// note editor's model does.

#include "Model/ArrangementSelectionState.h"
#include "Model/Clipboard.h"
#include "Model/Project.h"
#include "Model/TopLevelMessageListener.h"
#include "Model/Track.h"
#include "Model/TrackInnerSelectionState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace selectionfixture
{
/** Holds the states and the clipboard under the child kinds their real
    owners give them: arrangement 2, note editor 3, clipboard 4. */
class Owner : public TopLevelObject
{
public:
    Owner()
    {
        arrangement.setParent (this);
        editor.setParent (this);
        clipboard.setParent (this);
    }

    juce::int32 getIndexOfChild (const NestedObject* c) const override { return getChildKind (c) >= 0 ? 0 : -1; }

    juce::int32 getChildKind (const NestedObject* c) const override
    {
        if (c == &arrangement)
            return 2;
        if (c == &editor)
            return 3;
        if (c == &clipboard)
            return 4;
        return -1;
    }

    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        if (index != 0)
            return nullptr;

        switch (kind)
        {
            case 2:
                return (NestedObject*) &arrangement;
            case 3:
                return (NestedObject*) &editor;
            case 4:
                return (NestedObject*) &clipboard;
            default:
                return nullptr;
        }
    }

    ArrangementSelectionState arrangement;
    TrackInnerSelectionState editor;
    Clipboard clipboard;
};

inline std::string str (juce::int64 v) { return std::to_string (v); }

/** Logs the selection and clipboard events, and on a committed curve change
    clears the editor's point selection (finishing edits) unless the state is
    applying its own edits, as the note editor's model does. */
struct SelectionLog : TopLevelMessageListener
{
    explicit SelectionLog (TrackInnerSelectionState& s)
        : TopLevelMessageListener (2)
        , editor (s) {}

    void handleEvent (ObjectPath, juce::Message* e) override
    {
        if (auto* n = dynamic_cast<NoteSelectable::EventNoteSelection*> (e))
            lines.push_back (std::string (n->selected ? "note+" : "note-") + (n->byRemoval ? " removed" : "")
                             + (n->byRemoval ? std::string() : " " + str (n->note->getOnset())));
        else if (dynamic_cast<NoteSelectable::EventClearNotes*> (e) != nullptr)
            lines.push_back ("clear notes");
        else if (auto* g = dynamic_cast<NoteGroupReferenceSelectable::EventGroupSelection*> (e))
            lines.push_back (std::string (g->selected ? "group+" : "group-") + (g->byRemoval ? " removed" : "")
                             + (g->byRemoval ? std::string() : " " + str (g->reference->getOnset())));
        else if (dynamic_cast<NoteGroupReferenceSelectable::EventClearGroups*> (e) != nullptr)
            lines.push_back ("clear groups");
        else if (auto* p = dynamic_cast<TrackInnerSelectionState::EventParameterSelection*> (e))
            lines.push_back ("points+ " + str (p->type));
        else if (dynamic_cast<TrackInnerSelectionState::EventClearParameters*> (e) != nullptr)
            lines.push_back ("clear points");
        else if (dynamic_cast<Clipboard::EventContentChanged*> (e) != nullptr)
            lines.push_back ("clipboard");
        else if (auto* d = dynamic_cast<Automation::EventDataModified*> (e); d != nullptr && d->differ)
        {
            ++curveCommits;

            if (answerCurveCommits && (! respectGuard || ! editor.isApplyingOwnEdits()))
                editor.clearParameters (true);
        }
    }

    std::vector<std::string> take()
    {
        auto result = std::move (lines);
        lines.clear();
        return result;
    }

    TrackInnerSelectionState& editor;
    std::vector<std::string> lines;
    int curveCommits = 0;
    bool answerCurveCommits = true;
    bool respectGuard = true;
};

inline std::unique_ptr<Note> makeNote (juce::int64 onset, juce::int64 duration, juce::int32 pitch = 60)
{
    auto n = std::make_unique<Note>();
    n->onset = onset;
    n->duration = duration;
    n->pitch = pitch;
    n->lyrics = "la";
    return n;
}

/** Two tracks; the library group "verse" is placed at 1000 on track 0 and at
    5000 on track 1, and holds notes and points on two curves. */
struct Document
{
    Document()
    {
        project.undoManager = &manager;
        first = project.getTrack (0);
        project.addTrack (Track::createInProject (project), -1, false);
        second = project.getTrack (1);

        project.addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false);
        verse = project.getNoteGroup (0);

        const auto a = first->addGroupReference (NoteGroupReference::createForTarget (verse, false), 0, false);
        firstVerse = first->getGroupReference (a);
        firstVerse->timeOffset = 1000;
        const auto b = second->addGroupReference (NoteGroupReference::createForTarget (verse, false), 0, false);
        secondVerse = second->getGroupReference (b);
        secondVerse->timeOffset = 5000;

        for (auto [onset, duration] : { std::pair<juce::int64, juce::int64> { 0, 100 }, { 200, 100 }, { 300, 50 }, { 500, 100 } })
            verse->addNote (makeNote (onset, duration), -1, false);

        verse->getParameter (ParameterType::pitchDelta)->addPoints ({ { 0, 0.0f }, { 100, 10.0f }, { 400, 20.0f } }, false);
        verse->getParameter (ParameterType::loudness)->addPoints ({ { 50, 1.0f }, { 300, 2.0f } }, false);
        manager.clearUndoHistory();
    }

    Note* note (int i) const { return verse->getNote (i); }
    Automation& curve (juce::int32 type) const { return *verse->getParameter (type); }

    std::vector<juce::int64> positions (juce::int32 type) const
    {
        std::vector<juce::int64> result;
        for (const auto& p : curve (type).getAllPoints())
            result.push_back (p.first);
        return result;
    }

    std::vector<juce::int64> onsets() const
    {
        std::vector<juce::int64> result;
        for (int i = 0; i < verse->getNumNotes(); ++i)
            result.push_back (verse->getNote (i)->onset);
        return result;
    }

    /** Actions recorded since the last call; starts a new transaction. */
    int takeActionCount()
    {
        const auto count = manager.getNumActionsInCurrentTransaction();
        manager.beginNewTransaction();
        return count;
    }

    juce::UndoManager manager;
    Project project;
    Track* first = nullptr;
    Track* second = nullptr;
    NoteGroup* verse = nullptr;
    NoteGroupReference* firstVerse = nullptr;
    NoteGroupReference* secondVerse = nullptr;
};
} // namespace selectionfixture
