/*
 * Seals and opens payload archives with AES-256-GCM under a key derived from an ID key. seal draws
 * a fresh salt and nonce and hands them to sealWith, which derives the key with HKDF and writes
 * the header, cipher text and tag into one buffer. open tries each key in order and keeps only a
 * plaintext whose tag verified. openPayload sits after unpacking: it opens a Sealed result with
 * the store's keys, unpacks the inner archive, and accepts it only when its header names the key
 * that opened it.
 */
#include "core/seal.h"

#include "core/ansi.h"
#include "core/contacts.h"
#include "core/cryptoutil.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace orvelle::seal {

namespace {

using AeadKey = std::array<uint8_t, 32>;

// 8 + 16 + 12 = 36 bytes, left in the clear but authenticated, so changing the salt or nonce makes
// the tag fail.
constexpr int HeaderSize = MagicSize + SaltSize + NonceSize; // the authenticated data

using crypto::CipherCtx;
using crypto::Wipe;

// HKDF-SHA-256 (extract and expand) of the key text's Windows-1252 bytes, as the key files store it.
bool deriveKey(const QString& idKey, const uint8_t* salt, AeadKey& out)
{
    QByteArray ikm = ansi::fromUnicode(idKey);
    Wipe<QByteArray> wipeIkm{ikm};
    // An empty key text derives nothing: seal refuses it and open skips that key.
    if (ikm.isEmpty())
        return false;
    // The salt is the one stored in the seal's header, so a reader derives the same key from the
    // same key text.
    return crypto::hkdf(ikm, salt, SaltSize, QByteArray(Info), out.data(), out.size());
}

// EVP counts in int: feed large payloads in slices.
constexpr qsizetype Slice = qsizetype(1) << 30;

bool gcmEncrypt(const AeadKey& key, const uint8_t* nonce, const uint8_t* aad, const uint8_t* in, qsizetype n,
                uint8_t* out, uint8_t* tag)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The IV length must be set before the key and nonce are given; the AAD update has no output
    // buffer, so the header is authenticated but not written.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad, HeaderSize) != 1)
        return false;
    for (qsizetype done = 0; done < n;) {
        // Each slice is at most 2^30 bytes, so the count fits EVP's int; a 3 GiB archive goes in
        // three slices.
        const int step = int(std::min(Slice, n - done));
        if (EVP_EncryptUpdate(ctx.get(), out + done, &len, in + done, step) != 1)
            return false;
        done += step;
    }
    // GCM writes nothing at Final, so out + n stays within the buffer; the tag is fetched only
    // after Final.
    return EVP_EncryptFinal_ex(ctx.get(), out + n, &len) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
}

// True only when the tag verifies (OpenSSL compares it in constant time).
bool gcmDecrypt(const AeadKey& key, const uint8_t* nonce, const uint8_t* aad, const uint8_t* in, qsizetype n,
                const uint8_t* tag, uint8_t* out)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad, HeaderSize) != 1)
        return false;
    for (qsizetype done = 0; done < n;) {
        const int step = int(std::min(Slice, n - done));
        if (EVP_DecryptUpdate(ctx.get(), out + done, &len, in + done, step) != 1)
            return false;
        done += step;
    }
    // The expected tag must be set before Final, which does the check; when it fails, out still
    // holds unverified plaintext.
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, const_cast<uint8_t*>(tag)) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), out + n, &len) == 1;
}

// A seal that cannot be opened reads as no hidden data, with the reason in error.
payload::Unpacked notOpened(const QString& why)
{
    payload::Unpacked u;
    u.status = payload::UnpackStatus::NoHiddenData;
    u.error = why;
    return u;
}

} // namespace

bool isSealed(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArrayView(Magic, MagicSize));
}

Result<QByteArray> seal(const QByteArray& archive, const QString& idKey)
{
    Salt salt;
    Nonce nonce;
    if (RAND_bytes(salt.data(), SaltSize) != 1 || RAND_bytes(nonce.data(), NonceSize) != 1)
        return Result<QByteArray>::failure(
            QStringLiteral("The system's random source gave no bytes; the picture cannot be sealed."));
    // Both draws must succeed, or nothing is sealed.
    return sealWith(archive, idKey, salt, nonce);
}

Result<QByteArray> sealWith(const QByteArray& archive, const QString& idKey, const Salt& salt, const Nonce& nonce)
{
    AeadKey key{};
    Wipe<AeadKey> wipeKey{key};
    if (!deriveKey(idKey, salt.data(), key))
        return Result<QByteArray>::failure(QStringLiteral("The group's ID key cannot seal the picture."));

    // A 1000-byte archive gives 36 + 1000 + 16 = 1052 bytes, the archive plus Framing.
    QByteArray out(HeaderSize + archive.size() + TagSize, Qt::Uninitialized);
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(o, Magic, MagicSize);
    std::memcpy(o + MagicSize, salt.data(), SaltSize);
    std::memcpy(o + MagicSize + SaltSize, nonce.data(), NonceSize);
    // The AAD is the header just written into out, and the tag goes straight after the cipher
    // text.
    if (!gcmEncrypt(key, nonce.data(), o, reinterpret_cast<const uint8_t*>(archive.constData()), archive.size(),
                    o + HeaderSize, o + HeaderSize + archive.size()))
        return Result<QByteArray>::failure(QStringLiteral("The picture could not be sealed."));
    return out;
}

Opened open(const QByteArray& sealed, const QStringList& idKeys)
{
    Opened result;
    // Fewer than Framing (52) bytes cannot hold even an empty archive; keyIndex stays -1.
    if (!isSealed(sealed) || sealed.size() < Framing)
        return result;
    const auto* s = reinterpret_cast<const uint8_t*>(sealed.constData());
    const qsizetype n = sealed.size() - Framing;
    const uint8_t* salt = s + MagicSize;
    const uint8_t* nonce = salt + SaltSize;
    const uint8_t* cipher = s + HeaderSize;
    const uint8_t* tag = cipher + n;

    // One plaintext buffer serves every key tried and is wiped after each failure.
    QByteArray plain(n, Qt::Uninitialized);
    auto* p = reinterpret_cast<uint8_t*>(plain.data());
    AeadKey key{};
    Wipe<AeadKey> wipeKey{key};
    for (int i = 0; i < idKeys.size(); ++i) {
        if (!deriveKey(idKeys[i], salt, key))
            continue;
        const bool verified = gcmDecrypt(key, nonce, s, cipher, n, tag, p);
        // The derived key is wiped after each attempt, whatever the outcome.
        OPENSSL_cleanse(key.data(), key.size());
        if (verified) {
            result.keyIndex = i;
            // Moved out, so the verified plaintext leaves with the result instead of being wiped.
            result.archive = std::move(plain);
            return result;
        }
        // With the right key and an altered tag the bytes are the real plaintext, unauthenticated:
        // they must not linger.
        OPENSSL_cleanse(p, size_t(n));
    }
    return result;
}

QString sealingKey(const QStringList& headerLines)
{
    // Missing header lines give an empty string, which matches no store key.
    return payload::accessOf(headerLines.value(0)) == payload::Access::KeySending ? headerLines.value(2)
                                                                                 : headerLines.value(3);
}

bool groupMaySeal(const QString& groupName)
{
    return groupName != ReservedGroup;
}

payload::Unpacked openPayload(payload::Unpacked unpacked, const QStringList& storeKeys, bool* noKeyOpens)
{
    if (noKeyOpens)
        *noKeyOpens = false;
    if (unpacked.status != payload::UnpackStatus::Sealed)
        return unpacked;
    Opened opened = open(unpacked.sealedBytes, storeKeys);
    // Clearing the input drops its copy of the sealed bytes before the inner archive is opened.
    unpacked = {};
    if (noKeyOpens)
        *noKeyOpens = !opened.ok();
    if (!opened.ok())
        return notOpened(QStringLiteral("No ID key of the list opens the sealed picture."));
    payload::Unpacked inner = payload::openArchive(opened.archive);
    // Once openArchive has read it, the deciphered archive is wiped.
    OPENSSL_cleanse(opened.archive.data(), size_t(opened.archive.size()));
    // One seal encloses one archive; a seal inside a seal is nothing we write.
    if (inner.status == payload::UnpackStatus::Sealed)
        return notOpened(QStringLiteral("The sealed picture holds another seal."));
    // Set before the key check, so a result that is not Ok still says it came out of a seal.
    inner.sealed = true;
    // A key holder could seal a payload whose header names another group's key; the reader's key
    // check must be about the key that really opened the seal.
    if (inner.ok() && sealingKey(inner.header) != storeKeys[opened.keyIndex])
        return notOpened(QStringLiteral("The sealed picture names another ID key than the one that opened it."));
    return inner;
}

} // namespace orvelle::seal
