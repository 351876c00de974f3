#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class PackageSigningKey;

/** An RSA signature block whose decrypted form carries a payload behind
    PKCS#1 v1.5 type 1 padding. Blocks are held by value; the destructor is
    deliberately not virtual. */
class PKCS1Block
{
public:
    PKCS1Block() = default;
    explicit PKCS1Block (juce::uint32 size)
        : blockSize (size) {}

    /** Applies the public key to the little-endian block B and unpads it.
        The block must be exactly as long as the key's modulus; a value not
        below the modulus is refused. */
    bool decrypt (const juce::MemoryBlock& block, const PackageSigningKey& key);

    /** Unpads an already decrypted value. */
    bool setDecryptedValue (const juce::BigInteger& value);

    /** Unpads a decrypted block given in big-endian order. Only
        00 01, at least eight FF bytes, 00, then the payload is accepted. */
    bool setDecryptedBlock (const juce::MemoryBlock& block);

    /** Appends to `payload`; the caller owns the stream. */
    std::unique_ptr<juce::MemoryOutputStream> createPayloadWriter();

    /** Reads `payload` without copying it; delete it before `payload` changes. */
    std::unique_ptr<juce::MemoryInputStream> createPayloadReader() const;

    virtual void writePayload() {}
    virtual bool readPayload() { return true; }

    juce::uint32 blockSize = 0;
    bool valid = true;
    juce::MemoryBlock payload;

private:
    bool unpad (const juce::uint8* bytes, size_t size);
};
