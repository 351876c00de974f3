#pragma once

#include "VoiceLibrary/PackageInfo.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

struct evp_pkey_st;

/** Makes signed voice packages. Never used by the program itself. */
namespace PackageWriter {
struct KeyDeleter {
    void operator()(evp_pkey_st*) const noexcept;
};
using Key = std::unique_ptr<evp_pkey_st, KeyDeleter>;

/** An RSA key pair; null when OpenSSL fails. */
Key generateKey(int bits, unsigned long exponent = 65537);

juce::String publicKeyToPem(evp_pkey_st* key);
juce::String privateKeyToPem(evp_pkey_st* key);

/** The private key of a PEM file; null when it is missing or bad. */
Key loadPrivateKey(const juce::File& pemFile);

/** One archive entry: the file's bytes, or `data` when no file is given. */
struct Entry {
    juce::String name;
    juce::File source;
    juce::MemoryBlock data;
};

/** The zip archive of the entries, the information entry and, when given, the description. */
juce::MemoryBlock buildArchive(const std::vector<Entry>& entries, const PackageInfo& info,
                               const std::optional<juce::String>& description);

/** The signature payload: version, kind and the archive's content digest. */
juce::MemoryBlock makePayload(juce::int32 formatVersion, juce::int32 kind,
                              const juce::MemoryBlock& archive);

/** 00 01 FF ... FF 00 payload under the private key, big-endian. */
juce::MemoryBlock signPayload(evp_pkey_st* privateKey, const juce::MemoryBlock& payload);

/** The private key applied to a whole big-endian block without any padding. */
juce::MemoryBlock applyPrivateKey(evp_pkey_st* privateKey, const juce::MemoryBlock& bigEndianBlock);

/** "MPJK", the block length, the block little-endian, then the archive. */
juce::MemoryBlock assemble(const juce::MemoryBlock& bigEndianSignature,
                           const juce::MemoryBlock& archive);

/** Writes a signed package; on failure nothing is left at `outputFile`. */
juce::Result writeVoicePackage(const std::vector<Entry>& entries, const PackageInfo& info,
                               juce::int32 kind, juce::int32 formatVersion, evp_pkey_st* privateKey,
                               const juce::File& outputFile,
                               const std::optional<juce::String>& description = std::nullopt);
} // namespace PackageWriter
