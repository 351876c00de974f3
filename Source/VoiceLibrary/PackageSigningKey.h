#pragma once

#include <juce_core/juce_core.h>

#include <memory>

struct evp_pkey_st;

/** The public key that package signatures are checked against. Only an RSA
    key with exponent 65,537 and a modulus of at least 2,048 bits counts as
    set; under any other key, or none, every package reads as unsigned. */
class PackageSigningKey
{
public:
    /** No key: nothing verifies. */
    PackageSigningKey();
    ~PackageSigningKey();
    PackageSigningKey (PackageSigningKey&&) noexcept;
    PackageSigningKey& operator= (PackageSigningKey&&) noexcept;

    /** A key from PEM "PUBLIC KEY" text; no key when it does not parse. */
    static PackageSigningKey fromPem (const juce::String& pemText);

    /** A key from a PEM file; no key when the file is missing or bad. */
    static PackageSigningKey fromFile (const juce::File& pemFile);

    /** The key file "keys/package-signing.pem" found upwards from the
        executable's folder, read afresh on each call. */
    static juce::File getDefaultKeyFile();
    static PackageSigningKey loadDefault();

    /** Whether signatures can be checked with this key at all. */
    bool isUsable() const noexcept { return usable; }

    /** The modulus size in bytes; 0 without a usable key. */
    int getModulusSize() const noexcept;

    /** The key itself, owned here; null without a key. */
    evp_pkey_st* get() const noexcept { return key.get(); }

private:
    struct Deleter
    {
        void operator() (evp_pkey_st*) const noexcept;
    };

    explicit PackageSigningKey (evp_pkey_st* adopted);

    std::unique_ptr<evp_pkey_st, Deleter> key;
    bool usable = false;
};
