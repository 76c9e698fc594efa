#pragma once

#include <QByteArray>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// The OpenSSL pieces the seal and the stealth layer share: one HKDF, one cipher-context owner, one
// wipe of secrets.
namespace orvelle::crypto {

struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Wipes a secret when it goes out of scope, on every path.
template <typename T> struct Wipe
{
    T& secret;
    ~Wipe() { OPENSSL_cleanse(secret.data(), size_t(secret.size())); }
};

// HKDF-SHA-256 (RFC 5869, extract then expand). A null salt is HKDF's default, a block of zeros.
inline bool hkdf(const QByteArray& ikm, const uint8_t* salt, size_t saltSize, const QByteArray& info, uint8_t* out,
                 size_t outSize)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return false;
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx)
        return false;
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.data()), size_t(ikm.size()));
    if (salt)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt), saltSize);
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    const bool ok = EVP_KDF_derive(ctx, out, outSize, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

} // namespace orvelle::crypto
