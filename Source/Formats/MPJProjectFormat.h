#pragma once

#include "Formats/ProjectFormat.h"

class Automation;
class Note;
class NoteGroup;
class NoteGroupReference;
class TimeAxis;
class Track;
class TrackMixer;
class VoiceInfo;
struct DatabaseInfo;
struct NoteAttributes;

/** The native project file: one JSON document, written as one line of pure
    ASCII followed by a zero byte. Older versions are converted while
    reading; values out of range are repaired rather than refused, so that
    every file the program ever wrote still opens. */
class MPJProjectFormat : public ProjectFormat
{
public:
    MPJProjectFormat();

    std::unique_ptr<Project> load (const juce::File& file) override;

    /** Writes through a temporary file beside the target, which replaces the
        target only after a complete, flushed write. */
    bool save (const Project& project, const juce::File& file) override;

    /** A parsed document to a new project whose file is `sourceFile`. */
    std::unique_ptr<Project> readProject (const juce::var& value);

    /** A document text to a new project whose file is `sourceFile`: read
        straight from a fast parser, or, for any text that parser would take
        differently, through the framework's parser as readProject does. The
        project, or the failure and its message, is the same either way. */
    std::unique_ptr<Project> readText (juce::String text);

    /** Whether the last read was answered by the fast parser. */
    bool lastReadWasFast = false;

    bool readVoiceInfo (VoiceInfo& voice, const juce::var& value);
    juce::var writeVoiceInfo (const VoiceInfo& voice) const;

    /** The whole document as a JSON value. */
    juce::var buildProject (const Project& project) const;

    /** The document text: one line, or indented with `prettyPrint`; no zero byte. */
    juce::String toText (const Project& project) const;

    juce::int32 writeVersion = 113;

protected:
    /** Opens the stream the document is written to. Tests override it to
        make writing fail. */
    virtual std::unique_ptr<juce::OutputStream> createOutputStream (const juce::File& file);

private:
    // With a file to read again on fallback, the text is let go once parsed.
    std::unique_ptr<Project> readText (juce::String text, const juce::File* rereadFrom);

    template <typename Value>
    std::unique_ptr<Project> readDocument (const Value& value);

    template <typename Value>
    bool reportTypeError (const char* typeName, const Value& value);
    template <typename Value>
    bool reportPropertyTypeError (const char* typeName, const juce::String& member, const Value& value);
    template <typename Value>
    bool reportNotArray (const juce::String& member, const Value& value);

    template <typename Value, typename ReadElement>
    bool readArray (const Value& object, const juce::Identifier& member, ReadElement&& readElement);

    template <typename Value>
    bool readTimeAxis (TimeAxis& timeAxis, const Value& value);
    template <typename Value>
    std::unique_ptr<NoteGroup> readLibraryGroup (Project& project, const Value& value);
    template <typename Value>
    bool readNoteGroup (NoteGroup& group, const Value& value);
    template <typename Value>
    bool readAutomation (NoteGroup& group, int type, const Value& value);
    template <typename Value>
    std::unique_ptr<Note> readNote (NoteGroup& group, const Value& value);
    template <typename Value>
    bool readNoteAttributes (NoteAttributes& attributes, const Value& value);
    template <typename Value>
    std::unique_ptr<Track> readTrack (Project& project, const Value& value);
    template <typename Value>
    std::unique_ptr<NoteGroupReference> resolveGroupReference (Project& project, Track& track, const Value& value);
    template <typename Value>
    bool readGroupReference (NoteGroupReference& reference, const Value& value);
    template <typename Value>
    bool readTrackMixer (TrackMixer& mixer, const Value& value);
    template <typename Value>
    bool readDatabaseInfo (DatabaseInfo& info, const Value& value);
    template <typename Value>
    bool readEmbeddedAudio (NoteGroupReference& reference, const Value& value);
    template <typename Value>
    bool readVoice (VoiceInfo& voice, const Value& value);
    template <typename Value>
    bool readRenderConfiguration (Project& project, const Value& value);
    template <typename Value>
    bool readInstrumentalTrack (Project& project, const Value& value);

    juce::var buildTimeAxis (const TimeAxis& timeAxis) const;
    juce::var buildNoteGroup (const NoteGroup& group) const;
    juce::var buildAutomation (const Automation& automation) const;
    juce::var buildNote (const Note& note) const;
    juce::var buildNoteAttributes (const NoteAttributes& attributes) const;
    juce::var buildTrack (const Track& track) const;
    juce::var buildTrackMixer (const TrackMixer& mixer) const;
    juce::var buildGroupReference (const NoteGroupReference& reference) const;
    juce::var buildRenderConfiguration (const Project& project) const;
};
