#pragma once

#include "VoiceLibrary/PackageInfo.h"
#include "VoiceLibrary/PackageSignature.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

class PackageSigningKey;
class SharedFileDescriptor;

/** SHA-256 over the SHA-256 digests of the stream's 1 MiB chunks, from its
    current position to its end. Progress is stored once per chunk; a set
    `cancel` ends the digest early with an empty result. */
juce::MemoryBlock computeContentDigest (juce::InputStream& stream, std::atomic<double>* progress = nullptr,
                                        std::atomic<bool>* cancel = nullptr);

/** An opened voice package: "MPJK", a 32-bit length n, the n-byte signature
    block stored little-endian, then a zip archive to the end of the file.
    The file is opened once; the archive and the content check both read that
    one descriptor, so what is checked is what is extracted. Bad input never
    throws: it shows as a null archive, `valid` false or a failed check. */
class PackageFile
{
public:
    /** Verified against the default package-signing key. */
    explicit PackageFile (const juce::File& file);
    PackageFile (const juce::File& file, const PackageSigningKey& key);
    ~PackageFile();

    /** Signature blocks longer than this (an 8,192-bit key) are refused unread. */
    static constexpr juce::int32 maximumSignatureSize = 1024;

    /** True when the signature verified and the archive has the signed
        digest. Safe on a worker thread; `cancel` ends it early with false. */
    bool verifyContent (std::atomic<double>* progress = nullptr, std::atomic<bool>* cancel = nullptr) const;

    int getNumEntries() const;
    juce::String getEntryName (int index) const;
    juce::int64 getEntrySize (int index) const;
    juce::int64 getTotalUncompressedSize() const;
    int getIndexOfEntry (const juce::String& name) const;
    std::unique_ptr<juce::InputStream> createStreamForEntry (int index) const;
    bool isInfoEntry (int index) const;
    PackageInfo readInfo() const;

    /** Writes one entry below the folder, replacing an existing file but
        never following a link. Names that could leave the folder and link
        entries are refused. */
    juce::Result extractEntry (int index, const juce::File& destinationFolder) const;

    /** Whether an entry name stays below the folder it is extracted into. */
    static bool isSafeEntryName (const juce::String& name);

    std::unique_ptr<juce::ZipFile> archive;
    const juce::File file;
    PackageSignature signature;

private:
    void open (const PackageSigningKey& key);
    const juce::ZipFile::ZipEntry* getEntry (int index) const;

    std::shared_ptr<SharedFileDescriptor> descriptor;
    std::vector<juce::String> entryNames;
    std::vector<bool> entryNameValid;
    juce::int64 archiveOffset = 0;

    JUCE_DECLARE_NON_COPYABLE (PackageFile)
};
