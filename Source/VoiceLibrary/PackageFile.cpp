/*
 * Opens a signed voice package and exposes the zip archive stored after its signature block, for
 * listing, verifying and extracting. The file is opened once through a shared descriptor. open
 * checks the "MPJK" header, decrypts the signature block with the key, wraps the rest of the file
 * in a region stream for the zip reader, and decodes every entry name once. verifyContent reads
 * that same region again through a fresh stream and compares its chunked digest with the signed
 * one. extractEntry writes one entry through a temporary file and a rename, after checking its
 * name, whether it is a link, and each folder on the way.
 */
#include "VoiceLibrary/PackageFile.h"

#include "VoiceLibrary/PackageSigningKey.h"
#include "VoiceLibrary/SharedFileRegionStream.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// One mebibyte: the read size for the content digest and the copy buffer for extraction.
constexpr size_t chunkSize = 1 << 20;

// Writes the 32-byte SHA-256 of `data` into `out`, which must have room for SHA256_DIGEST_LENGTH
// bytes; the length EVP_Digest reports is not used.
void sha256 (const void* data, size_t size, unsigned char* out)
{
    unsigned int length = 0;
    EVP_Digest (data, size, out, &length, EVP_sha256(), nullptr);
}

bool isLink (const juce::File& path)
{
    struct stat status
    {};
    // lstat examines the path itself rather than what it points to, so a link is seen as a link; a
    // failed lstat, as for a missing path, gives false.
    return ::lstat (path.getFullPathName().toRawUTF8(), &status) == 0 && S_ISLNK (status.st_mode);
}

bool isDirectoryNotLink (const juce::File& path)
{
    struct stat status
    {};
    // Because lstat does not follow links, a link to a folder gives false here.
    return ::lstat (path.getFullPathName().toRawUTF8(), &status) == 0 && S_ISDIR (status.st_mode);
}

/** The stored entry name, decoded strictly. The framework decodes a name
    with a cut-off UTF-8 sequence into a text that reads past its end, so such
    names are never used as they come: each byte that is not part of a valid
    sequence becomes U+FFFD and the name is marked bad. */
juce::String decodeEntryName (const juce::String& stored, bool& valid)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (stored.toRawUTF8());
    // strlen stops at the first zero byte, so the name ends there.
    const auto size = std::strlen (reinterpret_cast<const char*> (bytes));
    std::u32string decoded;
    valid = true;

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx 2,
        // 1110xxxx 3, 11110xxx 4. A continuation byte or a lead of 0xF8 or more gives 0, which is
        // refused below.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
                                         : (lead >> 4) == 0xe   ? 3
                                         : (lead >> 3) == 0x1e  ? 4
                                                                : 0;
        // Keeps the lead byte's payload bits; each continuation byte then adds six more.
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1f)
                                      : length == 3   ? (lead & 0x0f)
                                                      : (lead & 0x07);
        // The whole sequence must fit before the end of the name.
        bool ok = length > 0 && i + (size_t) length <= size;

        for (int k = 1; ok && k < length; ++k)
        {
            ok = (bytes[i + (size_t) k] & 0xc0) == 0x80;
            c = (c << 6) | (bytes[i + (size_t) k] & 0x3f);
        }

        // The smallest code point each length may encode, so overlong forms are refused: C0 80
        // decodes to 0, which is below 0x80. Surrogates and values above U+10FFFF are refused as
        // well.
        static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        ok = ok && c >= smallest[length] && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);

        // Only one byte is consumed on failure, so the next byte is tried as a lead. For example,
        // E2 82 at the end of a name gives two U+FFFD: E2 has no room for its three bytes, and 82
        // is not a lead.
        if (! ok)
        {
            valid = false;
            decoded.push_back (0xfffd);
            ++i;
            continue;
        }

        decoded.push_back (c);
        i += (size_t) length;
    }

    // The terminator that c_str supplies ends the UTF-32 text.
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (decoded.c_str())));
}

/** Makes each folder from `base` down to `folder`, refusing links on the way. */
juce::Result makeFolders (const juce::File& base, const juce::File& folder)
{
    // Recursion stops at `base`, which is not checked here. `folder` must be `base` or lie below
    // it; extractEntry confirms this before calling.
    if (folder == base)
        return juce::Result::ok();

    // Parents are handled first, so the folders are checked from the top down and no link on the
    // way is entered.
    if (auto result = makeFolders (base, folder.getParentDirectory()); result.failed())
        return result;

    // An existing link is refused even when it points to a folder.
    if (isLink (folder))
        return juce::Result::fail ("The entry's folder is a link: " + folder.getFullPathName());

    // Only a missing folder is created, with mode 0755.
    if (! folder.exists() && ::mkdir (folder.getFullPathName().toRawUTF8(), 0755) != 0)
        return juce::Result::fail ("Could not create the folder " + folder.getFullPathName());

    // Checked again with lstat after creation, so a file or link found at the path fails.
    if (! isDirectoryNotLink (folder))
        return juce::Result::fail ("Not a folder: " + folder.getFullPathName());

    return juce::Result::ok();
}
} // namespace

juce::MemoryBlock computeContentDigest (juce::InputStream& stream, std::atomic<double>* progress, std::atomic<bool>* cancel)
{
    // Progress counts from the starting position, not from the start of the stream.
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();

    std::vector<char> buffer (chunkSize);
    std::vector<unsigned char> digests;

    for (;;)
    {
        if (cancel != nullptr && cancel->load())
            return {};

        // Whatever each read returns is hashed as one chunk, so the digest depends on the sizes
        // the stream delivers. For example, 2.5 MiB read in full chunks gives three digests, 96
        // bytes, which are hashed once more.
        const auto got = stream.read (buffer.data(), (int) buffer.size());
        // The digest is complete once a read returns nothing. An empty stream gives the SHA-256 of
        // no bytes.
        if (got <= 0)
            break;

        const auto offset = digests.size();
        digests.resize (offset + SHA256_DIGEST_LENGTH);
        sha256 (buffer.data(), (size_t) got, digests.data() + offset);

        if (progress != nullptr)
            progress->store ((double) (stream.getPosition() - start) / (double) (total - start));
    }

    juce::MemoryBlock result (SHA256_DIGEST_LENGTH);
    sha256 (digests.data(), digests.size(), static_cast<unsigned char*> (result.getData()));
    return result;
}

PackageFile::PackageFile (const juce::File& f)
    : file (f)
{
    open (PackageSigningKey::loadDefault());
}

PackageFile::PackageFile (const juce::File& f, const PackageSigningKey& key)
    : file (f)
{
    open (key);
}

PackageFile::~PackageFile() = default;

void PackageFile::open (const PackageSigningKey& key)
{
    // Each early return leaves the archive and descriptor null and the signature default, which
    // later calls treat as an unusable package.
    auto opened = SharedFileDescriptor::open (file);
    if (opened == nullptr)
        return;

    char header[8] = {};
    // Up to 8 bytes are read: the 4-byte magic and the 32-bit signature length.
    const auto headerSize = opened->readAt (0, header, sizeof (header));

    if (headerSize < 4 || std::memcmp (header, "MPJK", 4) != 0)
        return;

    // A file of 4 to 7 bytes has no length field and is read as having no signature.
    const auto n = headerSize == 8 ? (juce::int32) juce::ByteOrder::littleEndianInt (header + 4) : 0;
    const juce::int64 remaining = opened->getSize() - (juce::int64) headerSize;

    // A negative length, one above maximumSignatureSize, or one longer than the rest of the file
    // is refused before anything is allocated.
    if (n < 0 || n > maximumSignatureSize || n > remaining)
        return;

    juce::MemoryBlock block ((size_t) n);
    // A short read refuses the package.
    if (n > 0 && opened->readAt (8, block.getData(), (size_t) n) != (size_t) n)
        return;

    PackageSignature read ((juce::uint32) n);
    // `valid` records whether decryption and unpadding succeeded, and verifyContent trusts the
    // digest only when it is true.
    read.valid = read.decrypt (block, key);
    // Moved, not copied: the framework's copy of an empty buffer passes null to memcpy.
    signature = std::move (read);

    // The descriptor is stored only once the signature block has been read, so a null descriptor
    // marks a failed open.
    descriptor = std::move (opened);
    // The archive starts right after the header and signature block: for a 256-byte block, at
    // offset 264.
    archiveOffset = (juce::int64) headerSize + n;
    // The ZipFile owns the region stream (the `true` argument), and the stream shares the
    // descriptor.
    archive = std::make_unique<juce::ZipFile> (
        new SharedFileRegionStream (descriptor, archiveOffset, descriptor->getSize() - archiveOffset), true);

    // entryNames and entryNameValid get one element per archive entry, in archive order, so an
    // archive index selects both.
    for (int i = 0; i < archive->getNumEntries(); ++i)
    {
        bool valid = true;
        entryNames.push_back (decodeEntryName (archive->getEntry (i)->filename, valid));
        entryNameValid.push_back (valid);
    }
}

bool PackageFile::verifyContent (std::atomic<double>* progress, std::atomic<bool>* cancel) const
{
    // Progress is set to 1.0 even on failure, so a watcher still sees the check finish.
    if (! signature.valid || descriptor == nullptr)
    {
        if (progress != nullptr)
            progress->store (1.0);
        return false;
    }

    // A separate region stream over the same descriptor has its own position and does not disturb
    // the archive's reads.
    SharedFileRegionStream region (descriptor, archiveOffset, descriptor->getSize() - archiveOffset);
    const auto computed = computeContentDigest (region, progress, cancel);
    // A cancelled digest comes back empty, and the size check turns it into false.
    return computed.getSize() == SHA256_DIGEST_LENGTH && signature.digest == computed;
}

const juce::ZipFile::ZipEntry* PackageFile::getEntry (int index) const
{
    return archive == nullptr ? nullptr : archive->getEntry (index);
}

int PackageFile::getNumEntries() const
{
    return archive == nullptr ? 0 : archive->getNumEntries();
}

juce::String PackageFile::getEntryName (int index) const
{
    // The getEntry check keeps the index within entryNames.
    return getEntry (index) == nullptr ? juce::String() : entryNames[(size_t) index];
}

juce::int64 PackageFile::getEntrySize (int index) const
{
    const auto* entry = getEntry (index);
    return entry == nullptr ? 0 : entry->uncompressedSize;
}

juce::int64 PackageFile::getTotalUncompressedSize() const
{
    juce::int64 total = 0;
    // Sums the sizes declared in the archive, not the sizes actually read.
    for (int i = 0; i < getNumEntries(); ++i)
        total += getEntrySize (i);
    return total;
}

int PackageFile::getIndexOfEntry (const juce::String& name) const
{
    for (int i = 0; i < getNumEntries(); ++i)
        if (getEntryName (i) == name) // case-sensitive
            return i;
    return -1;
}

std::unique_ptr<juce::InputStream> PackageFile::createStreamForEntry (int index) const
{
    if (getEntry (index) == nullptr)
        return nullptr;
    return std::unique_ptr<juce::InputStream> (archive->createStreamForEntry (index));
}

bool PackageFile::isInfoEntry (int index) const
{
    return getEntry (index) != nullptr && entryNames[(size_t) index] == PackageInfo::entryName;
}

PackageInfo PackageFile::readInfo() const
{
    const auto index = getIndexOfEntry (PackageInfo::entryName);
    // The declared size is checked first, and the read below is capped as well.
    if (index < 0 || getEntrySize (index) > PackageInfo::maximumTextSize)
        return {};

    auto stream = createStreamForEntry (index);
    if (stream == nullptr)
        return {};

    // The declared size may lie: never read more than the limit.
    juce::MemoryBlock bytes;
    // Reading one byte past the limit shows whether the entry is larger than its declared size: a
    // stream that yields 1,048,577 bytes gives the empty record.
    const auto got = stream->readIntoMemoryBlock (bytes, PackageInfo::maximumTextSize + 1);
    if (got > (size_t) PackageInfo::maximumTextSize)
        return {};

    return PackageInfo (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
}

bool PackageFile::isSafeEntryName (const juce::String& name)
{
    // Refuses an empty name or an absolute path.
    if (name.isEmpty() || name.startsWithChar ('/'))
        return false;

    for (auto c : name)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':')
            return false;

    for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
        if (part == "..")
            return false;

    return true;
}

juce::Result PackageFile::extractEntry (int index, const juce::File& destinationFolder) const
{
    if (archive == nullptr)
        return juce::Result::fail ("The package has no archive.");

    const auto* entry = getEntry (index);
    if (entry == nullptr)
        return juce::Result::fail ("The package has no entry " + juce::String (index) + ".");

    const auto& name = entryNames[(size_t) index];

    // A name that needed U+FFFD replacements is refused even when the replaced text would pass
    // isSafeEntryName.
    if (! entryNameValid[(size_t) index] || ! isSafeEntryName (name))
        return juce::Result::fail ("The entry name \"" + name + "\" could leave the destination folder.");

    if (entry->isSymbolicLink)
        return juce::Result::fail ("The entry \"" + name + "\" is a symbolic link.");

    // If the destination is a link, it is resolved once; the result must then be a real folder.
    const auto root = destinationFolder.getLinkedTarget();
    if (! isDirectoryNotLink (root))
        return juce::Result::fail ("The destination is not a folder: " + destinationFolder.getFullPathName());

    const auto target = root.getChildFile (name);
    // A second containment check, on the resolved path.
    if (! target.isAChildOf (root))
        return juce::Result::fail ("The entry name \"" + name + "\" could leave the destination folder.");

    // A name ending in '/' is a folder entry, and only its folders are made.
    if (name.endsWithChar ('/'))
        return makeFolders (root, target);

    if (auto made = makeFolders (root, target.getParentDirectory()); made.failed())
        return made;

    auto stream = createStreamForEntry (index);
    if (stream == nullptr)
        return juce::Result::fail ("The entry \"" + name + "\" cannot be read.");

    // The temporary file is hidden by its leading dot and sits in the target's folder, so the
    // final rename stays on one filesystem. mkstemp replaces XXXXXX and creates the file
    // exclusively.
    auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + "-XXXXXX").getFullPathName().toStdString();
    const int output = ::mkstemp (pattern.data());
    if (output < 0)
        return juce::Result::fail ("Could not create a file in " + target.getParentDirectory().getFullPathName());

    // Closes and removes the temporary file on every failure after it has been created.
    const auto failWith = [&] (const juce::String& message) {
        ::close (output);
        ::unlink (pattern.c_str());
        return juce::Result::fail (message);
    };

    // Never more than the declared size plus one byte, which proves a lie.
    const auto declared = entry->uncompressedSize;
    std::vector<char> buffer (chunkSize);
    juce::int64 written = 0;

    // Reads at most declared + 1 bytes. With a declared size of 10, the first read asks for min(1
    // MiB, 11) = 11 bytes; if 11 arrive, the loop ends and the size check fails.
    while (written <= declared)
    {
        // Never more than one chunk, so the cast to int cannot overflow.
        const auto wanted = (int) std::min<juce::int64> ((juce::int64) buffer.size(), declared + 1 - written);
        const auto got = stream->read (buffer.data(), wanted);
        if (got <= 0)
            break;

        // write may store fewer bytes than asked, so the loop goes on until the whole chunk is
        // written.
        for (int done = 0; done < got;)
        {
            const auto put = ::write (output, buffer.data() + done, (size_t) (got - done));
            if (put <= 0)
                return failWith ("Could not write " + target.getFullPathName());
            done += (int) put;
        }

        written += got;
    }

    // Catches both early ends and overlong entries.
    if (written != declared)
        return failWith ("The entry \"" + name + "\" does not have its declared size.");

    // mkstemp creates the file with mode 0600; it is widened to 0644 before it takes its final
    // name.
    if (::fchmod (output, 0644) != 0 || ::close (output) != 0)
    {
        ::unlink (pattern.c_str());
        return juce::Result::fail ("Could not write " + target.getFullPathName());
    }

    // rename replaces a link found at the target instead of following it.
    if (::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (pattern.c_str());
        return juce::Result::fail ("Could not replace " + target.getFullPathName());
    }

    return juce::Result::ok();
}
