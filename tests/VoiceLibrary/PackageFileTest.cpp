/*
 * Tests how PackageFile reads the package layout: the magic MPJK, a signature length as four
 * little-endian bytes, the signature block, then the zip archive. It also tests the two checks:
 * the signature over a payload holding version, kind and a content digest, and verifyContent,
 * which recomputes that digest over the archive. Most cases build packages with makeTestPackage or
 * PackageWriter, open them with a chosen public key, and look at archive, the signature fields and
 * verifyContent. Lower-level tests drive PackageSignature unpadding, payload parsing and
 * computeContentDigest directly.
 */
#include "VoiceLibrary/PackageFile.h"
#include "Application/Base/ApplicationSettings.h"
#include "PackageTestSupport.h"

#include <openssl/sha.h>

#include <functional>

namespace
{
class PackageFileTest : public ::testing::Test
{
protected:
    // Writes raw bytes into the scratch folder under the given name, package.mpjk unless another
    // name is passed.
    juce::File write (const juce::MemoryBlock& bytes, const juce::String& name = "package.mpjk") const
    {
        const auto file = scratch.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    ScratchFolder scratch { "atelier-package-test" };
};

// SHA-256 of a byte string, returned as 32 raw bytes rather than hex so results can be
// concatenated to build the expected nested digests.
std::string sha256 (const std::string& bytes)
{
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size(), out);
    return std::string (reinterpret_cast<const char*> (out), sizeof (out));
}

// Package header: the magic followed by n as four little-endian bytes; for example, header (100)
// gives MPJK then 64 00 00 00.
std::string header (juce::int32 n)
{
    std::string bytes = "MPJK";
    putLE (bytes, (juce::uint32) n, 4);
    return bytes;
}
} // namespace

TEST_F (PackageFileTest, FilesThatAreNotPackagesHaveNoArchive)
{
    const auto zip = stringOf (rawZip ({ { "a.txt", "alpha" } }));
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each case must yield no archive. Some are too short for a header, or have a wrong magic
    // (case matters). Others have a signature length that runs past the end (100 declared, 99
    // present) or a negative length. The last has a length of 2000, which is refused even though
    // 2000 bytes and a zip follow it.
    const Case cases[] = {
        { "empty file", "" },
        { "three bytes", "MPJ" },
        { "lower-case magic", "mpjk" + std::string (4, '\0') + zip },
        { "other magic", "MPJL" + std::string (4, '\0') + zip },
        { "length beyond the file", header (100) + std::string (99, 'x') },
        { "negative length", header (-1) + zip },
        { "length of 2,000", header (2000) + std::string (2000, '\0') + zip },
    };

    for (const auto& c : cases)
    {
        // The trusted key is passed, so any rejection comes from the layout and not from the key.
        PackageFile package (write (bytesOf (c.bytes)), publicKey (TestKey::trusted));
        EXPECT_EQ (package.archive, nullptr) << c.what;
        EXPECT_EQ (package.signature.version, 0) << c.what;
        EXPECT_EQ (package.signature.kind, 0) << c.what;
        EXPECT_FALSE (package.verifyContent()) << c.what;
    }

    // A path that does not exist also yields no archive.
    PackageFile missing (scratch.file ("missing.mpjk"), publicKey (TestKey::trusted));
    EXPECT_EQ (missing.archive, nullptr);
}

TEST_F (PackageFileTest, ZeroLengthSignatureReadsTheArchiveFromOffsetEight)
{
    // With a length of 0 there is no signature block, so the archive starts right after the eight
    // header bytes; it opens, but the signature is not valid.
    PackageFile package (write (bytesOf (header (0) + stringOf (rawZip ({ { "a.txt", "alpha" } })))), publicKey (TestKey::trusted));
    ASSERT_NE (package.archive, nullptr);
    EXPECT_FALSE (package.signature.valid);
    EXPECT_EQ (package.signature.version, 0);
    EXPECT_EQ (package.signature.kind, 0);
    EXPECT_EQ (package.getEntryName (0), "a.txt");
    auto stream = package.createStreamForEntry (0);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->readEntireStreamAsString(), "alpha");
}

TEST_F (PackageFileTest, WrittenPackageVerifiesAndNamesItsVoice)
{
    // Signed with the trusted key; version 0x10002 and kind 6 travel inside the signed payload.
    const auto made = makeTestPackage (TestKey::trusted, 0x10002, 6);
    PackageFile package (write (made.bytes), publicKey (TestKey::trusted));

    EXPECT_TRUE (package.signature.valid);
    EXPECT_EQ (package.signature.version, 0x10002);
    EXPECT_EQ (package.signature.kind, 6);

    std::atomic<double> progress { 0.0 };
    // Progress ends at exactly 1.0 once the whole archive has been digested and compared.
    EXPECT_TRUE (package.verifyContent (&progress));
    EXPECT_EQ (progress.load(), 1.0);

    const auto info = package.readInfo();
    EXPECT_EQ (info.name, "Aiko");
    EXPECT_EQ (info.version, 3);
    EXPECT_EQ (info.requiredVersion, 2);

    // A set cancel flag ends the check with false.
    std::atomic<bool> cancel { true };
    EXPECT_FALSE (package.verifyContent (nullptr, &cancel));
}

TEST_F (PackageFileTest, DefaultKeyIsTheKeyFileBesideTheExecutable)
{
    const auto made = makeTestPackage();
    const auto file = write (made.bytes);

    ScratchFolder roots ("atelier-package-roots");
    const auto executable = roots.file ("install/bin");
    ASSERT_TRUE (executable.createDirectory().wasOk());
    // Points the executable folder at install/bin inside the scratch roots. The default key is
    // then read from install/keys/package-signing.pem, a sibling of bin; resetFolderRoots at the
    // end undoes this.
    ApplicationSettings::setFolderRoots (roots.file ("Documents"), executable);

    // With no key file, the one-argument constructor has no key to check against, so the signature
    // is not valid.
    EXPECT_FALSE (PackageFile (file).signature.valid) << "no key file: nothing verifies";

    roots.write ("install/keys/package-signing.pem", PackageWriter::publicKeyToPem (testKey (TestKey::trusted).get()).toStdString());
    PackageFile package (file);
    EXPECT_TRUE (package.signature.valid);
    EXPECT_TRUE (package.verifyContent());

    ApplicationSettings::resetFolderRoots();
}

TEST_F (PackageFileTest, ForgedOrDamagedSignaturesNeverVerify)
{
    const auto good = makeTestPackage();
    auto* trusted = testKey (TestKey::trusted).get();
    const auto modulusSize = (size_t) publicKey (TestKey::trusted).getModulusSize();

    // Builds a package whose signature is the raw private-key operation on a chosen block, so
    // malformed paddings can be signed without going through signPayload.
    const auto rawSigned = [&] (const juce::MemoryBlock& block) {
        return PackageWriter::assemble (PackageWriter::applyPrivateKey (trusted, block), good.archive);
    };

    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock()> bytes;
        TestKey trustedKey = TestKey::trusted;
        bool signatureValid = false;
    };

    // A flipped archive byte keeps a valid signature but must fail the content check. Every other
    // case must leave the signature invalid. These cover the wrong key, a trusted key of 1,024
    // bits or with exponent 3, a block starting 00 02, only seven filler bytes, a zero at position
    // 1, and no zero separator. The rest are a block one byte short and an all-FF value that is
    // not below the modulus.
    const Case cases[] = {
        { "one flipped archive byte",
          [&] {
              auto bytes = good.bytes;
              // Flips the low bit of the byte 30 from the end, inside the archive that the digest
              // covers.
              bytes[bytes.getSize() - 30] ^= 0x01;
              return bytes;
          },
          TestKey::trusted, true },
        { "signed with another key", [&] { return makeTestPackage (TestKey::other).bytes; } },
        { "1,024-bit key trusted", [&] { return makeTestPackage (TestKey::short1024).bytes; }, TestKey::short1024 },
        { "exponent-3 key trusted", [&] { return makeTestPackage (TestKey::exponent3).bytes; }, TestKey::exponent3 },
        { "padding 00 02", [&] { return rawSigned (paddedBlock (good.payload, modulusSize, -1, { 0x00, 0x02 })); } },
        { "seven filler bytes", [&] { return rawSigned (paddedBlock (good.payload, modulusSize, 7)); } },
        { "zero byte at position 1", [&] { return rawSigned (paddedBlock (good.payload, modulusSize, -1, { 0x00, 0x00 })); } },
        { "no zero separator", [&] { return rawSigned (bytesOf (std::string ("\x00\x01", 2) + std::string (modulusSize - 2, '\xff'))); } },
        { "block one byte short",
          [&] {
              auto signature = PackageWriter::signPayload (trusted, good.payload);
              signature.removeSection (0, 1);
              return PackageWriter::assemble (signature, good.archive);
          } },
        { "value not below the modulus", [&] { return PackageWriter::assemble (bytesOf (std::string (modulusSize, '\xff')), good.archive); } },
    };

    for (const auto& c : cases)
    {
        PackageFile package (write (c.bytes()), publicKey (c.trustedKey));
        ASSERT_NE (package.archive, nullptr) << c.what;
        EXPECT_EQ (package.signature.valid, c.signatureValid) << c.what;
        EXPECT_FALSE (package.verifyContent()) << c.what;
        // When the signature is rejected, version and kind stay 0, so nothing from an unverified
        // payload is exposed.
        if (! c.signatureValid)
        {
            EXPECT_EQ (package.signature.version, 0) << c.what;
            EXPECT_EQ (package.signature.kind, 0) << c.what;
        }
    }

    // The control: the standard block under the same raw operation verifies.
    PackageFile control (write (rawSigned (paddedBlock (good.payload, modulusSize))), publicKey (TestKey::trusted));
    EXPECT_TRUE (control.signature.valid);
    EXPECT_TRUE (control.verifyContent());
}

TEST_F (PackageFileTest, UnpaddingAcceptsOnlyTheStandardBlock)
{
    // Read little-endian, bytes 02 00 01 00 give version 0x10002 and 05 00 00 00 give kind 5; the
    // ninth byte, 0, is the digest length.
    const auto payload = bytesOf (std::string ("\x02\x00\x01\x00\x05\x00\x00\x00\x00", 9));

    PackageSignature standard;
    EXPECT_TRUE (standard.setDecryptedBlock (paddedBlock (payload, 64)));
    EXPECT_EQ (stringOf (standard.payload), stringOf (payload));
    EXPECT_EQ (standard.version, 0x10002);
    EXPECT_EQ (standard.kind, 5);
    // blockSize records the length of the decrypted block, 64 here.
    EXPECT_EQ (standard.blockSize, 64u);

    // The same block as a number: the leading zero byte comes back from the block size.
    const auto block = paddedBlock (payload, 64);
    // BigInteger loads memory as little-endian, so the block is reversed first. As a number the
    // leading zero byte vanishes, and setDecryptedValue must restore it from the size 64 given to
    // the constructor.
    juce::MemoryBlock littleEndian (block.getSize());
    for (size_t i = 0; i < block.getSize(); ++i)
        littleEndian[i] = block[block.getSize() - 1 - i];
    juce::BigInteger value;
    value.loadFromMemoryBlock (littleEndian);
    PackageSignature fromValue (64);
    EXPECT_TRUE (fromValue.setDecryptedValue (value));
    EXPECT_EQ (stringOf (fromValue.payload), stringOf (payload));

    // A 64-byte block cannot fit a signature sized for 32 bytes, so it is refused.
    PackageSignature tooLong (32);
    EXPECT_FALSE (tooLong.setDecryptedBlock (block));
}

TEST_F (PackageFileTest, PayloadFieldsReadAsFarAsTheyGo)
{
    struct Case
    {
        const char* what;
        std::string payload;
        bool valid;
        juce::int32 version, kind;
        size_t digestSize;
    };
    // Six bytes give version 7 and an incomplete kind left at 0, yet still count as valid. A
    // length byte of 200 (0xc8) followed by only 100 bytes is invalid. The lengths 0x80 and 0xFF
    // are read as plain one-byte counts.
    const Case cases[] = {
        { "six bytes", std::string ("\x07\x00\x00\x00\x05\x00", 6), true, 7, 0, 0 },
        { "length 200, 100 bytes", std::string (8, '\0') + "\xc8" + std::string (100, 'd'), false, 0, 0, 200 },
        { "length 0x80", std::string (8, '\0') + "\x80" + std::string (128, 'd'), true, 0, 0, 128 },
        { "length 0xFF", std::string (8, '\0') + "\xff" + std::string (255, 'd'), true, 0, 0, 255 },
    };

    for (const auto& c : cases)
    {
        PackageSignature signature;
        signature.payload = bytesOf (c.payload);
        EXPECT_EQ (signature.readPayload(), c.valid) << c.what;
        EXPECT_EQ (signature.version, c.version) << c.what;
        EXPECT_EQ (signature.kind, c.kind) << c.what;
        EXPECT_EQ (signature.digest.getSize(), c.digestSize) << c.what;
    }
}

TEST_F (PackageFileTest, SignedPayloadsWithoutAFullDigestFailTheContentCheck)
{
    const auto good = makeTestPackage();
    auto* trusted = testKey (TestKey::trusted).get();

    // The archive region digested the same way the content check does it.
    juce::MemoryInputStream region (good.archive, false);
    const auto digest = computeContentDigest (region);

    PackageSignature prefix;
    prefix.version = 0x10002;
    prefix.kind = 5;
    // Keeps only 31 bytes of the digest, one short of the full 32.
    prefix.digest = juce::MemoryBlock (digest.getData(), 31);
    prefix.writePayload();

    // Both payloads pass the signature check: one has no digest field at all, the other a 31-byte
    // digest. verifyContent must still fail for each.
    for (const auto& payload : { bytesOf (std::string ("\x02\x00\x01\x00\x05\x00", 6)), prefix.payload })
    {
        PackageFile package (write (PackageWriter::assemble (PackageWriter::signPayload (trusted, payload), good.archive)),
                             publicKey (TestKey::trusted));
        EXPECT_TRUE (package.signature.valid);
        EXPECT_FALSE (package.verifyContent());
    }
}

TEST_F (PackageFileTest, DigestHashesTheChunkDigests)
{
    // 1 << 20 = 1,048,576 bytes, exactly one chunk.
    const std::string mebibyte (1 << 20, 'a');
    struct Case
    {
        const char* what;
        std::string region;
        std::string expected;
    };
    // The digest is SHA-256 over the concatenated SHA-256 of each 1 MiB chunk. Empty input has no
    // chunks, so the result is the hash of nothing. One extra byte after a full chunk makes a
    // second chunk of one byte.
    const Case cases[] = {
        { "empty", "", sha256 ("") },
        { "one chunk", mebibyte, sha256 (sha256 (mebibyte)) },
        { "one byte more", mebibyte + "b", sha256 (sha256 (mebibyte) + sha256 ("b")) },
    };

    for (const auto& c : cases)
    {
        juce::MemoryInputStream stream (c.region.data(), c.region.size(), false);
        std::atomic<double> progress { 0.0 };
        EXPECT_EQ (stringOf (computeContentDigest (stream, &progress)), c.expected) << c.what;
        // Progress is checked only when there was something to read.
        if (! c.region.empty())
        {
            EXPECT_EQ (progress.load(), 1.0) << c.what;
        }
    }

    // An unverified signature: false at once, progress complete.
    PackageFile unsigned_ (write (bytesOf (header (0) + stringOf (rawZip ({ { "a", "b" } })))), publicKey (TestKey::trusted));
    // Even when it returns false at once, verifyContent still reports progress 1.0.
    std::atomic<double> progress { 0.0 };
    EXPECT_FALSE (unsigned_.verifyContent (&progress));
    EXPECT_EQ (progress.load(), 1.0);
}

TEST_F (PackageFileTest, FileRenamedOverTheOpenedPackageChangesNothing)
{
    const auto original = makeTestPackage (TestKey::trusted, 0x10002, 5, "original voice");
    const auto file = write (original.bytes);
    PackageFile package (file, publicKey (TestKey::trusted));
    ASSERT_TRUE (package.signature.valid);

    // Another validly signed package, and garbage, replace the path.
    for (const auto& replacement : { makeTestPackage (TestKey::trusted, 0x10002, 5, "swapped voice").bytes, bytesOf ("garbage") })
    {
        const auto other = write (replacement, "other.mpjk");
        // Replaces the file at the opened path after the package was constructed.
        ASSERT_TRUE (other.moveFileTo (file));

        // The package keeps reading what it opened, not whatever now sits at the path, so both the
        // check and the entry still give the original content.
        EXPECT_TRUE (package.verifyContent());
        auto stream = package.createStreamForEntry (package.getIndexOfEntry ("voice.nofs"));
        ASSERT_NE (stream, nullptr);
        EXPECT_EQ (stream->readEntireStreamAsString(), "original voice");
    }
}
