/*
 * Turns a set of files or in-memory blocks into a signed voice package, and creates, exports and
 * loads the RSA keys that sign it, through OpenSSL's EVP interface. writeVoicePackage runs the
 * steps in order. buildArchive zips the entries together with the information entry and the
 * optional description. makePayload wraps the archive's content digest with the format version and
 * kind. signPayload signs that payload with PKCS #1 v1.5 padding, and assemble puts the magic, the
 * signature length and the signature in front of the archive. Keys are owned through Key, whose
 * deleter calls EVP_PKEY_free, and contexts through the local Context type, so every early return
 * releases them.
 */
#include "PackageWriter.h"

#include "VoiceLibrary/PackageFile.h"
#include "VoiceLibrary/PackageSignature.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace PackageWriter {
namespace {
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const noexcept { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

// Serialises the key into a memory BIO and copies the text out before freeing the BIO, because
// BIO_get_mem_data only points into the BIO's buffer. Returns an empty string on any failure. The
// private form is written without a cipher.
juce::String toPem(evp_pkey_st* key, bool privatePart) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return {};

    const int ok = privatePart
                       ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const auto size = BIO_get_mem_data(bio, &data);
    juce::String text = ok == 1 ? juce::String::fromUTF8(data, (int)size) : juce::String();
    BIO_free(bio);
    return text;
}

// Signs in two calls. The first, with a null output, reports the buffer size; the second fills the
// buffer and updates size, which then trims the block. Any failed step yields an empty block,
// which callers test with isEmpty.
juce::MemoryBlock privateOperation(evp_pkey_st* key, const juce::MemoryBlock& input, int padding) {
    Context context(EVP_PKEY_CTX_new(key, nullptr));
    size_t size = 0;
    if (context == nullptr || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) <= 0 ||
        EVP_PKEY_sign(context.get(), nullptr, &size,
                      static_cast<const unsigned char*>(input.getData()), input.getSize()) <= 0)
        return {};

    juce::MemoryBlock output(size);
    if (EVP_PKEY_sign(context.get(), static_cast<unsigned char*>(output.getData()), &size,
                      static_cast<const unsigned char*>(input.getData()), input.getSize()) <= 0)
        return {};

    output.setSize(size);
    return output;
}
} // namespace

void KeyDeleter::operator()(evp_pkey_st* key) const noexcept {
    EVP_PKEY_free(key);
}

Key generateKey(int bits, unsigned long exponent) {
    Context context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (context == nullptr || EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0)
        return nullptr;

    // set1 does not take ownership of the BIGNUM, so it is freed here on both the failure path and
    // the success path.
    BIGNUM* e = BN_new();
    if (e == nullptr || BN_set_word(e, exponent) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e) <= 0) {
        BN_free(e);
        return nullptr;
    }
    BN_free(e);

    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen(context.get(), &key) <= 0) return nullptr;
    return Key(key);
}

juce::String publicKeyToPem(evp_pkey_st* key) {
    return toPem(key, false);
}

juce::String privateKeyToPem(evp_pkey_st* key) {
    return toPem(key, true);
}

Key loadPrivateKey(const juce::File& pemFile) {
    if (!pemFile.existsAsFile()) return nullptr;

    const auto text = pemFile.loadFileAsString().toStdString();
    // The BIO reads text in place, so text has to stay alive until BIO_free, which it does.
    BIO* bio = BIO_new_mem_buf(text.data(), (int)text.size());
    if (bio == nullptr) return nullptr;

    // A null result from a bad or unreadable PEM becomes an empty Key.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return Key(key);
}

juce::MemoryBlock buildArchive(const std::vector<Entry>& entries, const PackageInfo& info,
                               const std::optional<juce::String>& description) {
    juce::ZipFile::Builder builder;
    // One timestamp is used for every entry in the archive.
    const auto now = juce::Time::getCurrentTime();

    const auto addText = [&](const juce::String& text, const juce::String& name) {
        const auto utf8 = text.toStdString();
        // The stream keeps its own copy of the bytes, because utf8 is destroyed when the lambda
        // returns. The builder takes ownership of the stream.
        builder.addEntry(new juce::MemoryInputStream(utf8.data(), utf8.size(), true), 9, name, now);
    };

    for (const auto& entry : entries) {
        // An entry whose file is the default File takes its bytes from data.
        if (entry.source != juce::File())
            builder.addEntry(new juce::FileInputStream(entry.source), 9, entry.name, now);
        else
            builder.addEntry(new juce::MemoryInputStream(entry.data, true), 9, entry.name, now);
    }

    // The information and description entries come after the caller's entries, under names fixed
    // by PackageInfo.
    addText(info.toJson(), PackageInfo::entryName);
    if (description.has_value()) addText(*description, PackageInfo::descriptionEntryName);

    juce::MemoryOutputStream archive;
    builder.writeToStream(archive, nullptr);
    return archive.getMemoryBlock();
}

juce::MemoryBlock makePayload(juce::int32 formatVersion, juce::int32 kind,
                              const juce::MemoryBlock& archive) {
    // Reads the archive without copying it; the digest covers all of its bytes.
    juce::MemoryInputStream region(archive, false);
    PackageSignature signature;
    signature.version = formatVersion;
    signature.kind = kind;
    signature.digest = computeContentDigest(region);
    signature.writePayload();
    return signature.payload;
}

juce::MemoryBlock signPayload(evp_pkey_st* privateKey, const juce::MemoryBlock& payload) {
    return privateOperation(privateKey, payload, RSA_PKCS1_PADDING);
}

juce::MemoryBlock applyPrivateKey(evp_pkey_st* privateKey,
                                  const juce::MemoryBlock& bigEndianBlock) {
    return privateOperation(privateKey, bigEndianBlock, RSA_NO_PADDING);
}

juce::MemoryBlock assemble(const juce::MemoryBlock& bigEndianSignature,
                           const juce::MemoryBlock& archive) {
    juce::MemoryOutputStream out;
    // Layout: 4 magic bytes, the signature length written by writeInt, the signature bytes, then
    // the archive.
    out.write("MPJK", 4);
    out.writeInt((int)bigEndianSignature.getSize());
    // Bytes are written last to first, which turns the big-endian signature little-endian. A
    // 256-byte signature from a 2048-bit key starts with its byte 255.
    for (size_t i = bigEndianSignature.getSize(); i > 0; --i)
        out.writeByte((char)bigEndianSignature[i - 1]);
    out.write(archive.getData(), archive.getSize());
    return out.getMemoryBlock();
}

juce::Result writeVoicePackage(const std::vector<Entry>& entries, const PackageInfo& info,
                               juce::int32 kind, juce::int32 formatVersion, evp_pkey_st* privateKey,
                               const juce::File& outputFile,
                               const std::optional<juce::String>& description) {
    if (privateKey == nullptr) return juce::Result::fail("No private key.");

    // Source files are checked up front, so a missing one fails with its path before any work is
    // done.
    for (const auto& entry : entries)
        if (entry.source != juce::File() && !entry.source.existsAsFile())
            return juce::Result::fail("Cannot read " + entry.source.getFullPathName());

    const auto archive = buildArchive(entries, info, description);
    // The signed payload is derived from the same archive bytes that assemble writes after it.
    const auto signature = signPayload(privateKey, makePayload(formatVersion, kind, archive));
    if (signature.isEmpty()) return juce::Result::fail("Signing failed.");

    const auto bytes = assemble(signature, archive);

    // Written beside the target and renamed over it, so a failure leaves nothing half-written.
    juce::TemporaryFile temporary(outputFile);
    if (!temporary.getFile().replaceWithData(bytes.getData(), bytes.getSize()) ||
        !temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("Cannot write " + outputFile.getFullPathName());

    return juce::Result::ok();
}
} // namespace PackageWriter
