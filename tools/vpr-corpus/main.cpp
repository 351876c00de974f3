// Writes the VPR archives of tests/fuzz/Formats/vpr_corpus: each is a small
// zip with a sequence entry of a few lines of JSON, plus the broken ones (not
// a zip, an entry without the expected name, a declared 4 GiB entry and an
// entry that inflates past every limit while its header says it is small).
// Usage: vpr-corpus <folder>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstring>

namespace {
// The default entry name, with a backslash separator. slashName is the same path with a forward
// slash and is used for one case only.
const juce::String backslashName = "Project\\sequence.json";
const juce::String slashName = "Project/sequence.json";

/** A fixed time, so that running the tool again gives the same bytes. */
const juce::Time stamp(2026, 0, 1, 12, 0, 0, 0, false);

// A one-entry zip of content at the given compression level, stamped with the fixed time. The
// stream keeps its own copy of content.
juce::MemoryBlock zipOf(const juce::MemoryBlock& content, const juce::String& entryName,
                        int compression = 9) {
    juce::ZipFile::Builder builder;
    builder.addEntry(new juce::MemoryInputStream(content, true), compression, entryName, stamp);
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

// The JSON overload stores the text's UTF-8 bytes under the backslash name unless another name is
// given.
juce::MemoryBlock zipOf(const juce::String& json, const juce::String& entryName = backslashName) {
    return zipOf(juce::MemoryBlock(json.toRawUTF8(), json.getNumBytesAsUTF8()), entryName);
}

/** Writes `size` into the uncompressed-size field of every local and
    central header of the archive. */
void patchUncompressedSize(juce::MemoryBlock& zip, juce::uint32 size) {
    auto* bytes = static_cast<unsigned char*>(zip.getData());

    // Scans every byte offset. Stopping 46 bytes before the end keeps each 4-byte read, and the
    // write at offset 22 or 24, inside the block.
    for (size_t i = 0; i + 46 <= zip.getSize(); ++i) {
        const auto signature = juce::ByteOrder::littleEndianInt(bytes + i);
        // The size field sits at offset 22 in a local header and at 24 in a central header; any
        // other position is left alone.
        const size_t field = signature == 0x04034b50 ? 22 : signature == 0x02014b50 ? 24 : 0;

        if (field != 0) {
            // Stored little-endian whatever the host's byte order.
            const auto littleEndian = juce::ByteOrder::swapIfBigEndian(size);
            std::memcpy(bytes + i + field, &littleEndian, 4);
        }
    }
}

// A sequence document with version 5.0.0, around the given master track and tracks JSON, each
// spliced in as raw text.
juce::String sequence(const juce::String& masterTrack, const juce::String& tracks) {
    return "{\"version\":{\"major\":5,\"minor\":0,\"revision\":0},\n\"masterTrack\":" +
           masterTrack + ",\n\"tracks\":" + tracks + "}\n";
}

// The master track used by most cases: a disabled global tempo, one tempo event at 0 and one 4/4
// time signature at bar 0.
const juce::String plainMaster = "{\"tempo\":{\"global\":{\"isEnabled\":false,\"value\":12000},"
                                 "\"events\":[{\"pos\":0,\"value\":12000}]},"
                                 "\"timeSig\":{\"events\":[{\"bar\":0,\"numer\":4,\"denom\":4}]}}";

// extra is pasted right after isSoloMode, so it has to begin with a comma.
juce::String track(const juce::String& name, const juce::String& parts,
                   const juce::String& extra = {}) {
    return "{\"name\":\"" + name + "\",\"isMuted\":false,\"isSoloMode\":false" + extra +
           ",\"parts\":" + parts + "}";
}

juce::String part(int pos, const juce::String& notes, const juce::String& controllers = "[]") {
    return "{\"pos\":" + juce::String(pos) + ",\"controllers\":" + controllers +
           ",\"notes\":" + notes + "}";
}

juce::String controller(const juce::String& name, const juce::String& events) {
    return "{\"name\":\"" + name + "\",\"events\":" + events + "}";
}

// One note with the lyric "la", 240 long, at 480 within its part.
const juce::String laNote = "[{\"lyric\":\"la\",\"pos\":480,\"duration\":240,\"number\":60}]";
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vpr-corpus <folder>\n");
        return 2;
    }

    // Relative paths resolve against the working directory, and files with the same names are
    // overwritten.
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();

    auto write = [&folder](const char* name, const juce::MemoryBlock& bytes) {
        folder.getChildFile(name).replaceWithData(bytes.getData(), bytes.getSize());
    };

    // The baseline: one track with one part holding one note. slash-entry.vpr has the same content
    // under the forward-slash name.
    write("note-example.vpr",
          zipOf(sequence(plainMaster, "[" + track("Voice", "[" + part(1920, laNote) + "]") + "]")));
    write("slash-entry.vpr",
          zipOf(sequence(plainMaster, "[" + track("Voice", "[" + part(1920, laNote) + "]") + "]"),
                slashName));

    // Tempo cases: an enabled global value next to events; a disabled global value with no events
    // and an empty timeSig; and zero and negative tempo values.
    write("tempo-global-and-event.vpr",
          zipOf(sequence("{\"tempo\":{\"global\":{\"isEnabled\":true,\"value\":12000},\"events\":[{"
                         "\"pos\":0,\"value\":14000},"
                         "{\"pos\":1920,\"value\":9000}]},\"timeSig\":{\"events\":[]}}",
                         "[]")));
    write("tempo-disabled.vpr",
          zipOf(sequence(
              "{\"tempo\":{\"global\":{\"isEnabled\":false,\"value\":15000}},\"timeSig\":{}}",
              "[]")));
    write("tempo-zero.vpr", zipOf(sequence("{\"tempo\":{\"events\":[{\"pos\":0,\"value\":0},{"
                                           "\"pos\":480,\"value\":-500}]},\"timeSig\":{}}",
                                           "[]")));
    // A zero denominator between two valid signatures, sharing bar 2 with one of them.
    write(
        "denominator-zero.vpr",
        zipOf(sequence("{\"tempo\":{},\"timeSig\":{\"events\":[{\"bar\":0,\"numer\":3,\"denom\":4},"
                       "{\"bar\":2,\"numer\":3,\"denom\":0},{\"bar\":2,\"numer\":5,\"denom\":8}]}}",
                       "[]")));

    // Volume and panpot are set on the track itself, through track's extra text, and the track has
    // no parts.
    write("volume-panpot.vpr",
          zipOf(sequence(plainMaster,
                         "[" +
                             track("Voice", "[]",
                                   ",\"volume\":{\"events\":[{\"pos\":0,\"value\":-35},{\"pos\":"
                                   "480,\"value\":0}]},"
                                   "\"panpot\":{\"events\":[{\"pos\":0,\"value\":-50}]}") +
                             "]")));

    // Pitch-bend cases: a bend alone, a bend with sensitivity, and both controllers with events
    // out of position order.
    write("pitch-bend.vpr",
          zipOf(sequence(
              plainMaster,
              "[" +
                  track("Voice",
                        "[" +
                            part(0, "[]",
                                 "[" + controller("pitchBend", "[{\"pos\":0,\"value\":4096}]") +
                                     "]") +
                            "]") +
                  "]")));
    write("pitch-bend-sensitivity.vpr",
          zipOf(sequence(
              plainMaster,
              "[" +
                  track("Voice",
                        "[" +
                            part(0, "[]",
                                 "[" + controller("pitchBendSens", "[{\"pos\":0,\"value\":12}]") +
                                     "," +
                                     controller(
                                         "pitchBend",
                                         "[{\"pos\":0,\"value\":0},{\"pos\":480,\"value\":8191}]") +
                                     "]") +
                            "]") +
                  "]")));
    write(
        "pitch-bend-reverse.vpr",
        zipOf(sequence(
            plainMaster,
            "[" +
                track("Voice",
                      "[" +
                          part(0, "[]",
                               "[" +
                                   controller(
                                       "pitchBend",
                                       "[{\"pos\":1000,\"value\":4096},{\"pos\":0,\"value\":0}]") +
                                   "," +
                                   controller(
                                       "pitchBendSens",
                                       "[{\"pos\":2000,\"value\":1},{\"pos\":0,\"value\":2}]") +
                                   "]") +
                          "]") +
                "]")));

    // Structural cases: a track without parts, tracks given as an object, no tracks, no
    // masterTrack, an entry that is not JSON, and a zip whose only entry has another name.
    write("track-without-parts.vpr", zipOf(sequence(plainMaster, "[{\"name\":\"Voice\"}]")));
    write("tracks-not-array.vpr", zipOf(sequence(plainMaster, "{\"name\":\"Voice\"}")));
    write("empty-tracks.vpr", zipOf(sequence(plainMaster, "[]")));
    write("no-master-track.vpr", zipOf(juce::String("{\"tracks\":[]}")));
    write("entry-not-json.vpr", zipOf(juce::String("this is not JSON")));
    write("no-sequence-entry.vpr", zipOf(sequence(plainMaster, "[]"), "Project/other.json"));

    // Two tracks with the same name, each with its note in its own part.
    write("two-voice-tracks.vpr",
          zipOf(sequence(plainMaster, "[" + track("Voice", "[" + part(0, laNote) + "]") + "," +
                                          track("Voice", "[" + part(1920, laNote) + "]") + "]")));

    const juce::String notZip = "Project\\sequence.json is not inside: this is plain text.\n";
    // Plain text that mentions the entry name but has no zip structure at all.
    write("not-a-zip.vpr", juce::MemoryBlock(notZip.toRawUTF8(), notZip.getNumBytesAsUTF8()));

    auto declared = zipOf(sequence(plainMaster, "[]"));
    // Only the size fields change; the entry still inflates to the short document.
    patchUncompressedSize(declared, 0xFFFFFFFFu);
    write("declared-4gib.vpr", declared);

    // 65 MiB of spaces inflate from a few dozen kilobytes; the header says 100 bytes.
    juce::MemoryBlock spaces((size_t)65 << 20);
    spaces.fillWith(' ');
    auto bomb = zipOf(spaces, backslashName);
    // The entry really inflates to 68,157,440 bytes, while every header now claims 100.
    patchUncompressedSize(bomb, 100);
    write("bomb.vpr", bomb);
    return 0;
}
