// Voice packages arrive from double-clicks and downloads: whatever the bytes,
// opening, listing, streaming, the content check and extraction must neither
// crash nor hang, and extraction must write nothing outside its folder.
#include "PackageWriter.h"
#include "ScratchFolder.h"
#include "VoiceLibrary/PackageFile.h"
#include "VoiceLibrary/PackageSigningKey.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
// Entries are bounded here only so that a tiny deflated input cannot spend
// the run inflating gigabytes; the reader itself reads at most what is declared.
constexpr juce::int64 maximumEntryBytes = 4 << 20;

const PackageSigningKey& fuzzKey()
{
    static const PackageSigningKey key = [] {
        const auto pair = PackageWriter::generateKey (2048);
        return PackageSigningKey::fromPem (PackageWriter::publicKeyToPem (pair.get()));
    }();
    return key;
}

void expectOnly (const juce::File& folder, const juce::StringArray& names)
{
    const auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    for (const auto& child : children)
        if (! names.contains (child.getFileName()))
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const ScratchFolder scratch ("atelier-package-fuzz");
    static const juce::File file = scratch.file ("input.mpjk");
    static const juce::File destination = scratch.file ("dest");

    if (! file.replaceWithData (data, size))
        std::abort();

    destination.deleteRecursively();
    if (! destination.createDirectory())
        std::abort();

    {
        PackageFile package (file, fuzzKey());
        const auto version = package.signature.version;
        const auto kind = package.signature.kind;
        if (package.archive == nullptr && (version != 0 || kind != 0 || package.getNumEntries() != 0))
            std::abort();

        juce::int64 total = 0;
        for (int i = 0; i < package.getNumEntries(); ++i)
        {
            const auto name = package.getEntryName (i);
            total += package.getEntrySize (i);
            if (package.getIndexOfEntry (name) > i)
                std::abort();

            if (auto stream = package.createStreamForEntry (i))
            {
                char buffer[4096];
                juce::int64 read = 0;
                while (read < maximumEntryBytes)
                {
                    const auto got = stream->read (buffer, sizeof (buffer));
                    if (got <= 0)
                        break;
                    read += got;
                }
            }
        }

        if (total != package.getTotalUncompressedSize())
            std::abort();

        (void) package.readInfo();

        std::atomic<double> progress { 0.0 };
        (void) package.verifyContent (&progress);
        if (progress.load() < 0.0 || progress.load() > 1.0)
            std::abort();

        for (int i = 0; i < package.getNumEntries(); ++i)
            if (package.getEntrySize (i) <= maximumEntryBytes)
                (void) package.extractEntry (i, destination);
    }

    expectOnly (scratch.get(), { "input.mpjk", "dest" });
    return 0;
}
