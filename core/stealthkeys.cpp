// The stealth carrier's keys and ciphers, and the room a picture gives it.
#include "core/stealth_internal.h"

#include <openssl/crypto.h>

#include <cmath>

namespace orvelle::stealth::internal {

QByteArray infoFor(const char* label, int width, int height)
{
    QByteArray info(label);
    for (uint32_t v : {uint32_t(width), uint32_t(height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            info.append(char((v >> shift) & 0xff));
    return info;
}

bool deriveSubkeys(const QByteArray& ikm, const uint8_t* salt, int width, int height, Subkeys& keys)
{
    std::array<uint8_t, 96> okm{};
    Wipe<std::array<uint8_t, 96>> wipe{okm};
    if (!hkdf(ikm, salt, SaltSize, infoFor(KeysInfo, width, height), okm.data(), okm.size()))
        return false;
    std::memcpy(keys.length.data(), okm.data(), 32);
    std::memcpy(keys.payload.data(), okm.data() + 32, 32);
    std::memcpy(keys.select.data(), okm.data() + 64, 32);
    return true;
}

bool gcm(bool encrypt, const Key32& key, const uint8_t* nonce, const uint8_t* aad, int aadSize, const uint8_t* in,
         qsizetype n, uint8_t* out, uint8_t* tag)
{
    constexpr qsizetype Slice = qsizetype(1) << 30; // EVP counts in int
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const EVP_CIPHER* cipher = EVP_aes_256_gcm();
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, encrypt ? 1 : 0) != 1)
        return false;
    if (aadSize > 0 && EVP_CipherUpdate(ctx.get(), nullptr, &len, aad, aadSize) != 1)
        return false;
    for (qsizetype done = 0; done < n;) {
        const int step = int(std::min(Slice, n - done));
        if (EVP_CipherUpdate(ctx.get(), out + done, &len, in + done, step) != 1)
            return false;
        done += step;
    }
    if (encrypt)
        return EVP_CipherFinal_ex(ctx.get(), out + n, &len) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
    // OpenSSL compares the tag in constant time.
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag) == 1 &&
           EVP_CipherFinal_ex(ctx.get(), out + n, &len) == 1;
}

Room roomFor(int64_t usableSamples, double share)
{
    Room room;
    room.usableSamples = usableSamples;
    if (room.usableSamples < LeadSamples)
        return room;
    room.candidates = room.usableSamples - LeadSamples;
    if (!(share > 0))
        return room;
    share = std::min(share, 1.0);
    // The share is of what an ordinary carrier would hold in the usable samples alone.
    const int64_t ordinary = std::max<int64_t>(0, room.usableSamples / 8 - 8);
    const auto budget = int64_t(std::floor(share * double(ordinary))) - Framing;
    // One bit a sample is the most the samples can take (a code of one bit, no matrix gain).
    const int64_t physical = room.candidates / 8 - TagSize;
    room.capacity = std::max<int64_t>(0, std::min(budget, physical));
    return room;
}

} // namespace orvelle::stealth::internal
