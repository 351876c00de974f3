/*
 * Lays out the signed payload as two little-endian 32-bit integers, a length byte and the digest.
 * readPayload reads the same layout back from the decrypted payload that the base class holds.
 */
#include "VoiceLibrary/PackageSignature.h"

namespace
{
juce::int32 readInt32 (juce::InputStream& stream)
{
    char bytes[4] = {};
    // A short read gives 0 rather than partial bytes.
    if (stream.read (bytes, 4) != 4)
        return 0;
    return (juce::int32) juce::ByteOrder::littleEndianInt (bytes);
}
} // namespace

void PackageSignature::writePayload()
{
    jassert (digest.getSize() <= 255);

    auto writer = createPayloadWriter();
    writer->writeInt (version);
    writer->writeInt (kind);
    writer->writeByte ((char) (digest.getSize() & 0xff));
    writer->write (digest.getData(), digest.getSize());
    writer->flush();
}

bool PackageSignature::readPayload()
{
    auto reader = createPayloadReader();
    version = readInt32 (*reader);
    kind = readInt32 (*reader);

    juce::uint8 length = 0;
    // A missing length byte is read as an empty digest.
    if (reader->read (&length, 1) != 1)
        length = 0;

    digest.setSize (length);
    const auto got = length == 0 ? 0 : reader->read (digest.getData(), length);
    // A digest cut short fails: length byte 32 but only 20 bytes left gives false.
    return got == (int) length;
}
