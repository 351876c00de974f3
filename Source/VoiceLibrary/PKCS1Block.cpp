/*
 * Recovers a type 1 padded RSA block, strips the padding and keeps the bytes after it as the
 * payload. decrypt reverses the stored little-endian block and recovers the raw value with the key
 * through OpenSSL. setDecryptedValue and setDecryptedBlock accept a value that is already
 * recovered. All three end in unpad, which checks the padding before readPayload parses the rest.
 * A blockSize of 0 is fixed by the first call's input length.
 */
#include "VoiceLibrary/PKCS1Block.h"

#include "VoiceLibrary/PackageSigningKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

namespace
{
// Fewer filler bytes than this would let a forger choose most of the block.
constexpr size_t minimumFillerBytes = 8;

struct ContextDeleter
{
    void operator() (EVP_PKEY_CTX* context) const noexcept { EVP_PKEY_CTX_free (context); }
};
} // namespace

bool PKCS1Block::decrypt (const juce::MemoryBlock& block, const PackageSigningKey& key)
{
    if (blockSize == 0)
        blockSize = (juce::uint32) block.getSize();

    if (block.isEmpty() || block.getSize() > blockSize || ! key.isUsable() || (int) block.getSize() != key.getModulusSize())
        return false;

    // The block is stored least significant byte first.
    std::vector<unsigned char> bigEndian (block.getSize());
    const auto* source = static_cast<const unsigned char*> (block.getData());
    for (size_t i = 0; i < bigEndian.size(); ++i)
        bigEndian[i] = source[bigEndian.size() - 1 - i];

    std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context (EVP_PKEY_CTX_new (key.get(), nullptr));
    if (context == nullptr || EVP_PKEY_verify_recover_init (context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding (context.get(), RSA_NO_PADDING) <= 0)
        return false;

    std::vector<unsigned char> recovered ((size_t) key.getModulusSize());
    size_t recoveredSize = recovered.size();

    // Without padding, OpenSSL refuses a value not below the modulus.
    if (EVP_PKEY_verify_recover (context.get(), recovered.data(), &recoveredSize, bigEndian.data(), bigEndian.size()) <= 0
        || recoveredSize != recovered.size())
        return false;

    return setDecryptedBlock (juce::MemoryBlock (recovered.data(), recoveredSize));
}

bool PKCS1Block::setDecryptedValue (const juce::BigInteger& value)
{
    const auto littleEndian = value.toMemoryBlock();

    // toMemoryBlock rounds up to whole 32-bit words; only the minimal length counts.
    const auto length = (size_t) (value.getHighestBit() + 8) / 8;

    if (blockSize == 0)
        blockSize = (juce::uint32) length;

    if (length > blockSize)
        return false;

    // The bytes go to the end of a zeroed block, which restores the leading 00 that the number
    // form loses.
    std::vector<juce::uint8> bigEndian (blockSize, 0);
    for (size_t i = 0; i < length; ++i)
        bigEndian[blockSize - 1 - i] = static_cast<const juce::uint8*> (littleEndian.getData())[i];

    return unpad (bigEndian.data(), bigEndian.size());
}

bool PKCS1Block::setDecryptedBlock (const juce::MemoryBlock& block)
{
    if (blockSize == 0)
        blockSize = (juce::uint32) block.getSize();

    if (block.getSize() > blockSize)
        return false;

    return unpad (static_cast<const juce::uint8*> (block.getData()), block.getSize());
}

bool PKCS1Block::unpad (const juce::uint8* bytes, size_t size)
{
    // Strict type 1 padding: 00 01 FF ... FF 00 payload.
    if (size < 3 + minimumFillerBytes || bytes[0] != 0x00 || bytes[1] != 0x01)
        return false;

    size_t position = 2;
    while (position < size && bytes[position] == 0xff)
        ++position;

    // Example: 00 01, eight FF, 00, then 'A' stops position at 10 with eight filler bytes, which
    // leaves a one-byte payload starting at 11.
    if (position == size || bytes[position] != 0x00 || position - 2 < minimumFillerBytes)
        return false;

    ++position;
    payload.replaceAll (bytes + position, size - position);
    return readPayload();
}

std::unique_ptr<juce::MemoryOutputStream> PKCS1Block::createPayloadWriter()
{
    // The writer appends to whatever payload already holds.
    return std::make_unique<juce::MemoryOutputStream> (payload, true);
}

std::unique_ptr<juce::MemoryInputStream> PKCS1Block::createPayloadReader() const
{
    // The reader reads payload in place without copying it, so payload must stay unchanged while
    // the reader is in use.
    return std::make_unique<juce::MemoryInputStream> (payload, false);
}
