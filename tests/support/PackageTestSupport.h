/*
 * Helpers that let package tests build their inputs in memory. Generated signing keys are cached
 * per process and indexed by TestKey, and public keys are derived from them. Other helpers convert
 * between strings and memory blocks, build padded blocks, write zip archives byte by byte and list
 * a folder's tree sorted. makeTestPackage puts these together: it builds an archive, wraps it in a
 * payload, signs the payload and assembles the final bytes.
 */
#pragma once

#include "PackageWriter.h"
#include "ScratchFolder.h"
#include "VoiceLibrary/PackageSigningKey.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Keys are made once per test process, never committed.
enum class TestKey
{
    trusted,
    other,
    short1024,
    exponent3
};

inline PackageWriter::Key& testKey (TestKey which)
{
    // The array is static, so each key is generated on the first call for its enum value and the
    // same object is returned after that; the enum's value indexes the four slots.
    static PackageWriter::Key keys[4];
    auto& key = keys[(int) which];
    if (key == nullptr)
    {
        switch (which)
        {
            case TestKey::trusted:
            // Both values request the same size, but each fills its own slot, so they get separate
            // keys.
            case TestKey::other:
                key = PackageWriter::generateKey (2048);
                break;
            case TestKey::short1024:
                key = PackageWriter::generateKey (1024);
                break;
            case TestKey::exponent3:
                key = PackageWriter::generateKey (2048, 3);
                break;
        }
    }
    return key;
}

inline PackageSigningKey publicKey (TestKey which)
{
    // The public key goes out to PEM text and is read back, so tests get it the same way a reader
    // of exported keys would.
    return PackageSigningKey::fromPem (PackageWriter::publicKeyToPem (testKey (which).get()));
}

inline juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

inline std::string stringOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

/** The prefix, FF filler, 00 and the payload in `size` bytes: the filler
    fills the block when `filler` is negative, else zero bytes follow the
    payload (they are ignored as bytes after the digest). */
inline juce::MemoryBlock paddedBlock (const juce::MemoryBlock& payload, size_t size, int filler = -1,
                                      std::initializer_list<juce::uint8> prefix = { 0x00, 0x01 })
{
    std::string block (prefix.begin(), prefix.end());
    // Worked example: with size 16, the default two-byte prefix and a five-byte payload, fill is
    // 16 - 2 - 1 - 5 = 8, giving 2 + 8 + 1 + 5 = 16 bytes.
    const auto fill = filler >= 0 ? (size_t) filler : size - block.size() - 1 - payload.getSize();
    block.append (fill, '\xff');
    block.push_back ('\0');
    block += stringOf (payload);
    // Pads with zero bytes when the block is short and cuts it to size when it is long.
    block.resize (size, '\0');
    return bytesOf (block);
}

/** A zip archive written byte by byte: stored entries, optional Unix file attributes. */
struct RawZipEntry
{
    std::string name;
    std::string data;
    juce::uint32 unixMode = 0100644;
    // Written as the uncompressed size in both headers, while the compressed size is always the
    // real data length. This lets a test declare a size that differs from the bytes present.
    juce::int64 declaredSize = -1; // the data's size unless set
};

inline void putLE (std::string& out, juce::uint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
}

inline juce::MemoryBlock rawZip (const std::vector<RawZipEntry>& entries)
{
    std::string out, directory;
    for (const auto& entry : entries)
    {
        // Taken before the local header is written, so the directory entry points at that header's
        // first byte.
        const auto offset = out.size();
        const juce::uint32 crc = 0; // the reader does not check it
        putLE (out, 0x04034b50, 4);
        putLE (out, 20, 2);
        putLE (out, 0, 2);
        putLE (out, 0, 2); // stored
        putLE (out, 0, 4);
        putLE (out, crc, 4);
        const auto declared = entry.declaredSize >= 0 ? (juce::uint64) entry.declaredSize : entry.data.size();
        putLE (out, entry.data.size(), 4);
        putLE (out, declared, 4);
        putLE (out, entry.name.size(), 2);
        putLE (out, 0, 2);
        out += entry.name;
        out += entry.data;

        putLE (directory, 0x02014b50, 4);
        putLE (directory, 0x0314, 2); // made by Unix
        putLE (directory, 20, 2);
        putLE (directory, 0, 2);
        putLE (directory, 0, 2);
        putLE (directory, 0, 4);
        putLE (directory, crc, 4);
        putLE (directory, entry.data.size(), 4);
        putLE (directory, declared, 4);
        putLE (directory, entry.name.size(), 2);
        putLE (directory, 0, 2);
        putLE (directory, 0, 2);
        putLE (directory, 0, 2);
        putLE (directory, 0, 2);
        // The Unix mode sits in the high 16 bits of the external attributes, so the default
        // 0100644 describes a regular file.
        putLE (directory, (juce::uint64) entry.unixMode << 16, 4);
        putLE (directory, offset, 4);
        directory += entry.name;
    }

    const auto directoryOffset = out.size();
    out += directory;
    // The end record gives the entry count twice, then the directory's size and its offset, which
    // was taken before the directory was appended.
    putLE (out, 0x06054b50, 4);
    putLE (out, 0, 2);
    putLE (out, 0, 2);
    putLE (out, entries.size(), 2);
    putLE (out, entries.size(), 2);
    putLE (out, directory.size(), 4);
    putLE (out, directoryOffset, 4);
    putLE (out, 0, 2);
    return bytesOf (out);
}

/** Every path below a folder, relative to it, sorted. */
inline std::vector<std::string> listTree (const juce::File& folder)
{
    std::vector<std::string> paths;
    // The iterator is recursive and yields both files and directories.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        paths.push_back (entry.getFile().getRelativePathFrom (folder).toStdString());
    std::sort (paths.begin(), paths.end());
    return paths;
}

/** A package of the writer's archive, signed with the key. */
struct TestPackage
{
    juce::MemoryBlock archive;
    juce::MemoryBlock payload;
    juce::MemoryBlock bytes;
};

inline TestPackage makeTestPackage (TestKey key = TestKey::trusted, juce::int32 version = 0x10002, juce::int32 kind = 5,
                                    const std::string& voiceData = "container bytes")
{
    PackageInfo info;
    info.name = "Aiko";
    info.version = 3;
    info.requiredVersion = 2;

    TestPackage package;
    package.archive = PackageWriter::buildArchive ({ { "voice.nofs", {}, bytesOf (voiceData) } }, info, juce::String ("#lang en-us\nHello"));
    package.payload = PackageWriter::makePayload (version, kind, package.archive);
    package.bytes = PackageWriter::assemble (PackageWriter::signPayload (testKey (key).get(), package.payload), package.archive);
    return package;
}
