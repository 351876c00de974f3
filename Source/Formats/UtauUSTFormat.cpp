/*
 * Reads and writes UTAU note files (UST): text of bracketed sections with key=value lines. Loading
 * decodes the bytes as UTF-8 or Shift-JIS, splits the lines, parses the sections and walks them in
 * order. Each note section adds a note or a rest at a running position, and tempo marks are
 * gathered and installed once at the end. Export writes one note group as numbered sections with
 * lengths in ticks, turns line ends into CRLF and replaces the file through replaceFileSafely.
 */
#include "Formats/UtauUSTFormat.h"

#include "Formats/FormatValues.h"
#include "Formats/SafeFileReplacement.h"
#include "Formats/TextDecoding.h"
#include "Model/Project.h"

#include <cerrno>
#include <iconv.h>
#include <locale>
#include <sstream>
#include <string>

namespace
{
/** Shift-JIS through the C library; each byte it can't take becomes U+FFFD. */
std::string shiftJisToUtf8 (const char* data, size_t size)
{
    std::string result;
    const auto converter = ::iconv_open ("UTF-8", "CP932");

    if (converter == (iconv_t) -1)
        return std::string (data, size); // decoded as UTF-8, invalid bytes replaced

    auto* in = const_cast<char*> (data);
    size_t inLeft = size;
    char buffer[4096];

    while (inLeft > 0)
    {
        char* out = buffer;
        size_t outLeft = sizeof (buffer);
        // iconv stops at an invalid or cut-off sequence or when the buffer is full; whatever it
        // produced so far is kept.
        const auto converted = ::iconv (converter, &in, &inLeft, &out, &outLeft);
        result.append (buffer, (size_t) (out - buffer));

        // E2BIG only means the 4096-byte buffer is full, so the loop simply runs again. Any other
        // error costs one input byte, which becomes the UTF-8 bytes of U+FFFD, and the reset
        // clears the converter's state.
        if (converted == (size_t) -1 && errno != E2BIG)
        {
            result += "\xef\xbf\xbd";
            ++in;
            --inLeft;
            ::iconv (converter, nullptr, nullptr, nullptr, nullptr);
        }
    }

    ::iconv_close (converter);
    return result;
}

bool hasByteOrderMark (const juce::uint8* bytes, size_t size)
{
    // The same three marks that decodeTextBytes recognizes, so marked files skip the Shift-JIS
    // step.
    return (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
           || (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf);
}

/** A tempo as the standard stream writes a double: 6 significant digits. */
juce::String tempoText (double bpm)
{
    std::ostringstream stream;
    // The classic locale keeps the decimal point a '.' whatever the user's locale. For example,
    // 120.0 becomes "120" and 123.4567 becomes "123.457".
    stream.imbue (std::locale::classic());
    stream << bpm;
    return stream.str();
}

bool isRestLyric (const juce::String& lyric)
{
    // Either case of "R" marks a rest, which takes time but gives no note.
    return lyric == "R" || lyric == "r";
}
} // namespace

//==============================================================================
const juce::String* UtauUSTFormat::Section::find (const char* key) const
{
    const auto found = values.find (key);
    return found != values.end() ? &found->second : nullptr;
}

std::unique_ptr<Project> UtauUSTFormat::load (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // On failure the block stays empty, and the empty text leads readText to the open-file error.
    readTextFileBytes (file, bytes);
    return readText (decodeFileBytes (bytes.getData(), bytes.getSize()), file.getFullPathName());
}

juce::String UtauUSTFormat::decodeFileBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // Valid UTF-8 and text with a byte-order mark go straight to the common decoder; only other
    // bytes are taken as Shift-JIS.
    if (data == nullptr || size == 0 || hasByteOrderMark (bytes, size) || isValidUtf8 (data, size))
        return decodeTextBytes (data, size);

    // Most UST files of other editors are Shift-JIS.
    const auto text = shiftJisToUtf8 (static_cast<const char*> (data), size);
    // The converted text also passes through the common decoder, so NULs and the raw bytes of the
    // fallback become valid text.
    return decodeTextBytes (text.data(), text.size());
}

juce::StringArray UtauUSTFormat::splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto lineStart = p;

    while (! p.isEmpty())
    {
        const auto c = *p;

        if (c == '\n' || c == '\r')
        {
            lines.add (juce::String (lineStart, p));
            ++p;

            // CR, LF and CRLF each end exactly one line, so "a\r\n\nb" gives "a", "" and "b". A
            // final line end adds no empty line.
            if (c == '\r' && *p == '\n')
                ++p;

            lineStart = p;
        }
        else
        {
            ++p;
        }
    }

    if (lineStart != p)
        lines.add (juce::String (lineStart, p));

    return lines;
}

std::vector<UtauUSTFormat::Section> UtauUSTFormat::parseSections (const juce::StringArray& lines)
{
    std::vector<Section> sections;

    for (const auto& line : lines)
    {
        // A header needs more than 2 characters, so "[]" is not one. Lines before the first header
        // are ignored.
        if (line.length() > 2 && line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            sections.push_back ({ line.substring (1, line.length() - 1), {} });
            continue;
        }

        if (sections.empty())
            continue;

        // Split at every "=" outside double quotes; the quotes stay.
        juce::StringArray pieces;
        bool quoted = false;
        int pieceStart = 0;

        for (int i = 0; i < line.length(); ++i)
        {
            if (line[i] == '"')
                quoted = ! quoted;
            else if (line[i] == '=' && ! quoted)
            {
                pieces.add (line.substring (pieceStart, i));
                pieceStart = i + 1;
            }
        }

        pieces.add (line.substring (pieceStart));

        // Only a line with exactly one unquoted "=" is kept, so Lyric="a=b" keeps "a=b" with its
        // quotes. "a=b=c" and lines without "=" are dropped, and a repeated key replaces the
        // earlier value.
        if (pieces.size() == 2)
            sections.back().values[pieces[0]] = pieces[1];
    }

    return sections;
}

std::unique_ptr<Project> UtauUSTFormat::readText (const juce::String& text, const juce::String& filePath)
{
    auto project = std::make_unique<Project>();
    auto* track = project->getTrack (0);
    // The default tempo mark is removed, so the marks installed below are only those of the file.
    project->timeAxis.clearTempoMarks();

    if (text.isEmpty())
    {
        setError ("Failed to open file '_'.", { filePath });
        return {};
    }

    const auto sections = parseSections (splitLines (text));

    if (sections.empty())
    {
        setError ("Failed to parse the UST file.");
        return {};
    }

    // Gathered first and installed once: adding marks one by one would
    // recompute the time axis' caches each time.
    TempoMarks tempoMarks;
    Blick::Time position = 0;

    for (const auto& section : sections)
    {
        if (section.name == "#VERSION")
            continue;

        if (section.name == "#SETTING")
        {
            const auto* tempo = section.find ("Tempo");

            // A settings section without Tempo ends the reading, so no notes after it are taken;
            // the project so far is still returned.
            if (tempo == nullptr)
                break;

            tempoMarks.emplace (0, FormatValues::repairTempo (tempo->getDoubleValue()));
            continue;
        }

        // Reading also ends at #TRACKEND, at any section whose name doesn't start with '#', and at
        // the first note section without Length or Lyric. Notes read until then are kept.
        if (section.name == "#TRACKEND" || ! section.name.startsWithChar ('#'))
            break;

        if (! readNoteSection (section, position, *track, tempoMarks))
            break;
    }

    for (const auto& [at, bpm] : tempoMarks)
        project->timeAxis.tempoMarks.add (new TempoMark { at, bpm });

    FormatValues::repairTimeAxis (project->timeAxis);
    return project;
}

bool UtauUSTFormat::readNoteSection (const Section& section, Blick::Time& position, Track& track,
                                     TempoMarks& tempoMarks)
{
    const auto* lengthText = section.find ("Length");
    const auto* lyric = section.find ("Lyric");

    if (lengthText == nullptr || lyric == nullptr)
        return false;

    // A negative length would step back and give a note a negative duration.
    const auto ticks = std::max<juce::int64> (0, FormatValues::parseLeadingInt (*lengthText));
    // Ticks become blicks: Length=480 gives 480 * blicksPerTick, held inside the blick range.
    const auto length = FormatValues::clampBlick (FormatValues::saturatingMultiply (ticks, blicksPerTick));

    // A note needs NoteNum and a lyric other than a rest. Any other section is a rest that still
    // moves the position by its length.
    if (const auto* noteNumber = section.find ("NoteNum"); noteNumber != nullptr && ! isRestLyric (*lyric))
    {
        auto note = std::make_unique<Note> (&track.mainGroup);
        note->onset = position;
        note->duration = length;
        note->lyrics = *lyric;
        note->pitch = FormatValues::narrowToInt32 (FormatValues::parseLeadingInt (*noteNumber));
        track.mainGroup.addNote (std::move (note), -1, false);
    }

    // A Tempo inside a note section starts at that section's position.
    if (const auto* tempo = section.find ("Tempo"))
        tempoMarks.emplace (position, FormatValues::repairTempo (tempo->getDoubleValue()));

    position = FormatValues::clampBlick (FormatValues::saturatingAdd (position, length));
    return true;
}

//==============================================================================
juce::String UtauUSTFormat::exportGroupText (const NoteGroupReference& reference) const
{
    const auto* project = reference.getProject();
    const TimeAxis* timeAxis = project != nullptr ? &project->timeAxis : nullptr;
    // The first tempo mark goes into the settings. Later marks are written only when they differ
    // from the last one written.
    const TempoMark* lastWritten = timeAxis != nullptr ? timeAxis->getTempoMark (0) : nullptr;

    // A stream, not a string: the framework's strings grow by copying.
    juce::MemoryOutputStream text;
    int sectionNumber = 0;
    auto line = [&text] (const juce::String& content) { text << content << "\n"; };
    auto section = [&] (const juce::String& lyric, juce::int32 noteNumber, Blick::Time length) {
        line ("[#" + juce::String (sectionNumber++) + "]");
        line ("Lyric=" + lyric);
        line ("NoteNum=" + juce::String (noteNumber));
        // Integer division drops partial ticks, so every length rounds down to whole ticks.
        line ("Length=" + juce::String (length / blicksPerTick));
    };

    line ("[#VERSION]");
    line ("UST Version1.2");
    line ("[#SETTING]");
    line ("Tempo=" + tempoText (lastWritten != nullptr ? lastWritten->bpm : 120.0));
    line ("Tracks=1");
    line ("VoiceDir=");

    const auto offset = reference.timeOffset;

    if (const auto* group = reference.getTarget())
    {
        for (auto segment = group->getFirstSegment(); segment.valid; segment.next())
        {
            const auto [start, end] = std::pair (segment.range.start, segment.range.end);
            // The mark is looked up at the segment's absolute start, with the group's offset
            // included.
            const auto* mark = timeAxis != nullptr ? timeAxis->getTempoMarkAt (FormatValues::saturatingAdd (offset, start)) : nullptr;

            // Before the group's first note, a positive offset becomes a rest of that length.
            if (! segment.isRest && segment.index == 0 && offset > 0)
                section ("R", 60, offset);

            if (segment.isRest)
            {
                section ("R", 60, end - start);
                continue;
            }

            const auto* note = group->getNote (segment.index);
            section (note->lyrics, note->pitch, end - start);

            // The tempo line goes into the note's section after Length; rest sections never carry
            // one.
            if (mark != nullptr && mark != lastWritten)
            {
                line ("Tempo=" + tempoText (mark->bpm));
                lastWritten = mark;
            }
        }
    }

    // A closing rest of 480 ticks ends every exported file.
    section ("R", 60, 480 * blicksPerTick);
    return text.toUTF8();
}

bool UtauUSTFormat::exportGroup (const NoteGroupReference& reference, const juce::File& file)
{
    const auto text = exportGroupText (reference);
    std::string bytes;
    bytes.reserve (text.getNumBytesAsUTF8() * 2);

    for (const char* c = text.toRawUTF8(); *c != 0; ++c)
    {
        // Each LF becomes CRLF; reserving twice the size covers even a text made only of line
        // ends.
        if (*c == '\n')
            bytes.push_back ('\r');

        bytes.push_back (*c);
    }

    FileReplacement how;
    how.writeContent = [&bytes] (juce::OutputStream& stream) { return stream.write (bytes.data(), bytes.size()); };
    // Both kinds of failure give the same message, whatever the target.
    how.writeFailedMessage = how.cannotOverwriteMessage = [] (const juce::File&) {
        return fillMessageTemplate ("Failed to write file.", {});
    };

    // checkTarget stays on, so links are followed and a read-only target is refused before
    // anything is written.
    return replaceFileSafely (file, how, errorMessage);
}
