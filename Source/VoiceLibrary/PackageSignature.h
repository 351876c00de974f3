#pragma once

#include "VoiceLibrary/PKCS1Block.h"

/** The signed payload of a voice package: its format version, its kind
    (5 a voice package, 6 a voice update) and the digest of its archive. */
class PackageSignature : public PKCS1Block
{
public:
    /** Kinds of package. */
    static constexpr juce::int32 voicePackageKind = 5;
    static constexpr juce::int32 voiceUpdateKind = 6;

    /** The newest format version this program reads. */
    static constexpr juce::int32 newestFormatVersion = 0x10002;

    PackageSignature() = default;
    explicit PackageSignature (juce::uint32 size)
        : PKCS1Block (size) {}
    PackageSignature (const PackageSignature&) = default;
    PackageSignature& operator= (const PackageSignature&) = default;
    PackageSignature (PackageSignature&&) = default;
    PackageSignature& operator= (PackageSignature&&) = default;
    ~PackageSignature() = default;

    /** Appends version, kind, the digest length and the digest to `payload`. */
    void writePayload() override;

    /** False when the digest is shorter than its length byte says. */
    bool readPayload() override;

    juce::int32 version = 0;
    juce::int32 kind = 0;
    juce::MemoryBlock digest;
};
