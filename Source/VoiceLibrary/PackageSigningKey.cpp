/*
 * Loads the package-signing public key from PEM text or a file through OpenSSL, and decides at
 * construction whether it is usable. Each loader ends in the adopting constructor, which owns the
 * key and runs isAcceptableKey once. Only the resulting `usable` flag gates getModulusSize, so a
 * parsed but rejected key behaves like no key.
 */
#include "VoiceLibrary/PackageSigningKey.h"

#include "Application/Base/ApplicationSettings.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace
{
constexpr int minimumModulusBits = 2048;

// A key must be a plain RSA key with the usual exponent: a small exponent
// makes forged signatures far easier to find.
bool isAcceptableKey (EVP_PKEY* key)
{
    // Requiring the plain RSA base id refuses other key types, and the bit count sets the modulus
    // floor.
    if (key == nullptr || EVP_PKEY_get_base_id (key) != EVP_PKEY_RSA || EVP_PKEY_get_bits (key) < minimumModulusBits)
        return false;

    BIGNUM* exponent = nullptr;
    // OpenSSL allocates a new BIGNUM here, which must be freed.
    if (EVP_PKEY_get_bn_param (key, OSSL_PKEY_PARAM_RSA_E, &exponent) != 1)
        return false;

    const bool ok = BN_is_word (exponent, 65537) == 1;
    BN_free (exponent);
    return ok;
}
} // namespace

void PackageSigningKey::Deleter::operator() (evp_pkey_st* key) const noexcept
{
    EVP_PKEY_free (key);
}

PackageSigningKey::PackageSigningKey() = default;
PackageSigningKey::~PackageSigningKey() = default;
PackageSigningKey::PackageSigningKey (PackageSigningKey&&) noexcept = default;
PackageSigningKey& PackageSigningKey::operator= (PackageSigningKey&&) noexcept = default;

// A null key from a failed parse gives no key and `usable` false.
PackageSigningKey::PackageSigningKey (evp_pkey_st* adopted)
    : key (adopted)
    , usable (isAcceptableKey (adopted))
{
}

PackageSigningKey PackageSigningKey::fromPem (const juce::String& pemText)
{
    const auto utf8 = pemText.toStdString();
    // The BIO reads `utf8` in place, so the string must outlive it; the BIO is freed before
    // returning.
    BIO* bio = BIO_new_mem_buf (utf8.data(), (int) utf8.size());
    if (bio == nullptr)
        return {};

    // Null when the text is not a PEM public key.
    EVP_PKEY* parsed = PEM_read_bio_PUBKEY (bio, nullptr, nullptr, nullptr);
    BIO_free (bio);
    return PackageSigningKey (parsed);
}

PackageSigningKey PackageSigningKey::fromFile (const juce::File& pemFile)
{
    // A public key file is a few hundred bytes; anything large is not one.
    if (! pemFile.existsAsFile() || pemFile.getSize() > 64 * 1024)
        return {};
    return fromPem (pemFile.loadFileAsString());
}

juce::File PackageSigningKey::getDefaultKeyFile()
{
    return ApplicationSettings::findUpwards (ApplicationSettings::getExecutableRoot(), "keys/package-signing.pem", false);
}

PackageSigningKey PackageSigningKey::loadDefault()
{
    const auto file = getDefaultKeyFile();
    // A default File means no key file was found upwards, which gives no key.
    return file == juce::File() ? PackageSigningKey() : fromFile (file);
}

int PackageSigningKey::getModulusSize() const noexcept
{
    // For RSA, EVP_PKEY_get_size is the modulus in bytes: 256 for a 2,048-bit key.
    return usable ? EVP_PKEY_get_size (key.get()) : 0;
}
