#pragma once

#include "Model/NoteGroup.h"

#include <ostream>
#include <vector>

/** What the import tests compare of a note: where, how long, how high, what it sings. */
struct NoteRow
{
    juce::int64 onset, duration;
    int pitch;
    juce::String lyrics;

    bool operator== (const NoteRow& o) const
    {
        return onset == o.onset && duration == o.duration && pitch == o.pitch && lyrics == o.lyrics;
    }
};

inline std::ostream& operator<< (std::ostream& os, const NoteRow& n)
{
    return os << "{" << n.onset << ", " << n.duration << ", " << n.pitch << ", " << n.lyrics << "}";
}

/** The group's notes in list order. */
inline std::vector<NoteRow> notesOf (const NoteGroup& group)
{
    std::vector<NoteRow> rows;

    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto* n = group.getNote (i);
        rows.push_back ({ n->onset, n->duration, n->pitch, n->lyrics });
    }

    return rows;
}
