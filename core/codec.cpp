#include "core/codec.h"

#include "core/ansi.h"

#include <QIODevice>
#include <QtGlobal>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/random.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

namespace orvelle {

namespace {

constexpr uint64_t kMmixMultiplier = 0x5851F42D4C957F2DULL;
constexpr uint64_t kMmixIncrement = 1;

// Streams are handled in bounded pieces so memory does not grow with the input beyond the output.
constexpr qint64 kStreamChunk = 64 * 1024;

// Fetched once: an implicit fetch on every EVP init costs more than enciphering a short list file.
const EVP_CIPHER* aesEcb()
{
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    return cipher;
}

const EVP_CIPHER* aesCfb8()
{
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CFB8", nullptr);
    return cipher;
}

struct CipherCtx
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256 is part of every OpenSSL build; if it cannot be set up the library itself is broken and
// carrying on would hand out unenciphered or garbage bytes as if they were cipher text.
[[noreturn]] void cryptoBroken(const char* what)
{
    qFatal("OpenSSL cannot run AES-256 (%s)", what);
}

// The last 16 bytes of (reg || bytes): the shift register after those cipher bytes went through.
void advanceRegister(uint8_t reg[16], const uint8_t* bytes, std::size_t n)
{
    if (n >= 16) {
        std::memcpy(reg, bytes + n - 16, 16);
        return;
    }
    std::memmove(reg, reg + n, 16 - n);
    std::memcpy(reg + 16 - n, bytes, n);
}

uint64_t cycleCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

bool readUpTo(QIODevice& dev, char* buf, qint64 want, qint64& got)
{
    got = 0;
    while (got < want) {
        const qint64 r = dev.read(buf + got, want - got);
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += r;
    }
    return true;
}

bool writeAllTo(QIODevice& dev, const char* buf, qint64 n)
{
    return dev.write(buf, n) == n;
}

} // namespace

AesKey deriveKey(const QString& password)
{
    AesKey key{};
    if (password.size() == 16) {
        for (int i = 0; i < 16; ++i) {
            const char16_t u = password.at(i).unicode();
            key[2 * i] = uint8_t(u & 0xFF);
            key[2 * i + 1] = uint8_t(u >> 8);
        }
        return key;
    }
    const QByteArray digest = sha1(ansi::fromUnicode(password));
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(digest[qsizetype(i % 20)]);
    return key;
}

QByteArray sha1(const QByteArray& data)
{
    QByteArray digest(20, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), std::size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), &len,
                   EVP_sha1(), nullptr) != 1 ||
        len != 20)
        qFatal("OpenSSL cannot compute SHA-1");
    return digest;
}

void cfb8Encrypt(const AesKey& key, const uint8_t iv[16], const uint8_t* in, uint8_t* out, std::size_t n)
{
    if (n == 0)
        return;
    // Each cipher byte feeds the next block, so encryption is serial; OpenSSL's own CFB-8 is as
    // fast as that chain allows.
    CipherCtx c;
    if (!c.ctx || !aesCfb8() || EVP_EncryptInit_ex2(c.ctx, aesCfb8(), key.data(), iv, nullptr) != 1)
        cryptoBroken("CFB-8 init");
    while (n > 0) {
        const int part = int(std::min<std::size_t>(n, INT_MAX / 2));
        int outl = 0;
        if (EVP_EncryptUpdate(c.ctx, out, &outl, in, part) != 1 || outl != part)
            cryptoBroken("CFB-8 update");
        in += part;
        out += part;
        n -= std::size_t(part);
    }
}

void cfb8Decrypt(const AesKey& key, const uint8_t iv[16], const uint8_t* in, uint8_t* out, std::size_t n)
{
    if (n == 0)
        return;
    // Keystream byte i is AES(R_i)[0], where R_i is the 16 bytes of (IV || cipher) just before
    // cipher byte i. Unlike encryption, all of those are known up front, so a whole batch of
    // registers goes through AES in one ECB call and AES-NI can pipeline the blocks.
    CipherCtx c;
    if (!c.ctx || !aesEcb() || EVP_EncryptInit_ex2(c.ctx, aesEcb(), key.data(), nullptr, nullptr) != 1)
        cryptoBroken("ECB init");
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);

    const std::size_t batch = std::min(n, kCfb8DecryptBatch);
    // window: the 16 register bytes before the batch, then the batch's cipher bytes (copied, so
    // that out may equal in). blocks: one register per output byte, enciphered in place.
    std::vector<uint8_t> scratch(16 + batch + 16 * batch);
    uint8_t* window = scratch.data();
    uint8_t* blocks = window + 16 + batch;
    std::memcpy(window, iv, 16);

    for (std::size_t off = 0; off < n; off += batch) {
        const std::size_t b = std::min(batch, n - off);
        std::memcpy(window + 16, in + off, b);
        for (std::size_t j = 0; j < b; ++j)
            std::memcpy(blocks + 16 * j, window + j, 16);
        int outl = 0;
        if (EVP_EncryptUpdate(c.ctx, blocks, &outl, blocks, int(16 * b)) != 1 || outl != int(16 * b))
            cryptoBroken("ECB update");
        uint8_t* dst = out + off;
        const uint8_t* cipherBytes = window + 16;
        for (std::size_t j = 0; j < b; ++j)
            dst[j] = cipherBytes[j] ^ blocks[16 * j];
        // The next batch's first register is the last 16 bytes of this window.
        std::memmove(window, window + b, 16);
    }
}

ProcessRandom& ProcessRandom::instance()
{
    static ProcessRandom generator;
    return generator;
}

ProcessRandom::ProcessRandom()
{
    uint64_t s = 0;
    // The kernel's source first; OpenSSL's generator if that is unavailable; the time-stamp
    // counter only as the last resort so that nonces still differ from run to run.
    if (getrandom(&s, sizeof s, GRND_NONBLOCK) != ssize_t(sizeof s) &&
        RAND_bytes(reinterpret_cast<unsigned char*>(&s), sizeof s) != 1)
        s = cycleCounter();
    m_state = s;
    step();
}

void ProcessRandom::seed(uint64_t seed)
{
    std::lock_guard lock(m_mutex);
    m_state = seed;
    step();
}

void ProcessRandom::step()
{
    m_state = m_state * kMmixMultiplier + kMmixIncrement;
    m_used = 0;
}

void ProcessRandom::fill(uint8_t* out, std::size_t n)
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < n; ++i) {
        if (m_used == 8)
            step();
        out[i] = uint8_t(m_state >> (8 * m_used));
        ++m_used;
    }
}

TCodec::TCodec() = default;

TCodec::~TCodec()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

void TCodec::reset()
{
    // Every operation runs start to end within one call, so there is no half-done state to drop.
}

void TCodec::setPassword(const QString& password)
{
    m_key = deriveKey(password);
    m_hasKey = true;
}

bool TCodec::encryptStream(QIODevice& plain, QIODevice& cipher)
{
    if (!m_hasKey || !plain.isReadable() || !cipher.isWritable())
        return false;
    if (!plain.isSequential() && !plain.seek(0))
        return false;

    std::vector<char> in(kStreamChunk), out(kStreamChunk);
    qint64 got = 0;
    if (!readUpTo(plain, in.data(), kStreamChunk, got))
        return false;
    if (got == 0)
        return true;

    uint8_t reg[16] = {};
    ProcessRandom::instance().fill(reg, 8);
    if (!writeAllTo(cipher, reinterpret_cast<const char*>(reg), 8))
        return false;
    while (got > 0) {
        auto* o = reinterpret_cast<uint8_t*>(out.data());
        cfb8Encrypt(m_key, reg, reinterpret_cast<const uint8_t*>(in.data()), o, std::size_t(got));
        advanceRegister(reg, o, std::size_t(got));
        if (!writeAllTo(cipher, out.data(), got))
            return false;
        if (!readUpTo(plain, in.data(), kStreamChunk, got))
            return false;
    }
    return true;
}

bool TCodec::decryptStream(QIODevice& plain, QIODevice& cipher)
{
    if (!m_hasKey || !cipher.isReadable() || !plain.isWritable())
        return false;
    if (!cipher.isSequential() && !cipher.seek(0))
        return false;

    uint8_t reg[16] = {};
    qint64 got = 0;
    if (!readUpTo(cipher, reinterpret_cast<char*>(reg), 8, got))
        return false;
    if (got < 8)
        return true;

    std::vector<char> in(kStreamChunk), out(kStreamChunk);
    for (;;) {
        if (!readUpTo(cipher, in.data(), kStreamChunk, got))
            return false;
        if (got == 0)
            return true;
        const auto* c = reinterpret_cast<const uint8_t*>(in.data());
        cfb8Decrypt(m_key, reg, c, reinterpret_cast<uint8_t*>(out.data()), std::size_t(got));
        advanceRegister(reg, c, std::size_t(got));
        if (!writeAllTo(plain, out.data(), got))
            return false;
    }
}

QByteArray TCodec::encrypt(const QByteArray& plain)
{
    if (!m_hasKey || plain.isEmpty())
        return {};
    QByteArray out(plain.size() + 8, Qt::Uninitialized);
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    uint8_t iv[16] = {};
    ProcessRandom::instance().fill(iv, 8);
    std::memcpy(o, iv, 8);
    cfb8Encrypt(m_key, iv, reinterpret_cast<const uint8_t*>(plain.constData()), o + 8, std::size_t(plain.size()));
    return out;
}

QByteArray TCodec::decrypt(const QByteArray& cipher)
{
    return decrypt(reinterpret_cast<const uint8_t*>(cipher.constData()), std::size_t(cipher.size()));
}

QByteArray TCodec::decrypt(const uint8_t* cipher, std::size_t n)
{
    if (!m_hasKey || n <= 8)
        return {};
    QByteArray out(qsizetype(n - 8), Qt::Uninitialized);
    uint8_t iv[16] = {};
    std::memcpy(iv, cipher, 8);
    cfb8Decrypt(m_key, iv, cipher + 8, reinterpret_cast<uint8_t*>(out.data()), n - 8);
    return out;
}

} // namespace orvelle
