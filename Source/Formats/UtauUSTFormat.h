#pragma once

#include "Formats/ProjectFormat.h"
#include "Model/Blick.h"

#include <map>
#include <vector>

class NoteGroupReference;
class Track;

/** UST files: sections of key=value lines, 480 ticks per quarter note.
    Reading makes a new project; writing exports one note group reference. */
class UtauUSTFormat : public ImportOnlyProjectFormat
{
public:
    /** One bracketed section: its name and its values by key. */
    struct Section
    {
        juce::String name;
        std::map<juce::String, juce::String> values;

        const juce::String* find (const char* key) const;
    };

    /** Tempo marks gathered while reading: position to bpm, the first at a
        position kept. */
    using TempoMarks = std::map<Blick::Time, double>;

    /** Blicks per UST tick. */
    static constexpr Blick::Time blicksPerTick = 1470000;

    std::unique_ptr<Project> load (const juce::File& file) override;

    /** The step after reading the file; `filePath` names it in messages. */
    std::unique_ptr<Project> readText (const juce::String& text, const juce::String& filePath);

    /** The file's bytes as text: with a byte-order mark, or when valid UTF-8,
        as Unicode; anything else as Shift-JIS (CP932). Invalid sequences
        become U+FFFD either way. */
    static juce::String decodeFileBytes (const void* data, size_t size);

    /** Lines end at LF, CR LF or a lone CR. */
    static juce::StringArray splitLines (const juce::String& text);

    /** The sections in order; lines before the first header are ignored. */
    static std::vector<Section> parseSections (const juce::StringArray& lines);

    /** Reads one note section at `position` into the track's main group and
        advances the position; false when the reader must stop. */
    bool readNoteSection (const Section& section, Blick::Time& position, Track& track, TempoMarks& tempoMarks);

    /** Writes the reference's group as a UST file through a temporary file;
        false with "Failed to write file." when it can't. */
    bool exportGroup (const NoteGroupReference& reference, const juce::File& file);

    /** The exported text, every line ending in "\n". */
    juce::String exportGroupText (const NoteGroupReference& reference) const;
};
