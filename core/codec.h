#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class QIODevice;

// The one cipher of the system: AES-256 in 8-bit cipher feedback mode, keyed from a text
// password, with an 8-byte random nonce in front of every cipher text.
namespace orvelle {

using AesKey = std::array<uint8_t, 32>;

// Key derivation: a password of exactly 16 UTF-16 code units is its own 32 bytes (UTF-16LE);
// any other password is SHA-1 of its Windows-1252 bytes, the 20-byte digest followed by its
// first 12 bytes.
AesKey deriveKey(const QString& password);

// SHA-1 digest (20 bytes).
QByteArray sha1(const QByteArray& data);

// Raw CFB-8 over a full 16-byte IV, exposed so the known-answer vectors run through the very
// code TCodec uses. out may equal in. Decryption computes many keystream bytes per batch
// (each keystream block depends only on cipher-text bytes already known).
void cfb8Encrypt(const AesKey& key, const uint8_t iv[16], const uint8_t* in, uint8_t* out, std::size_t n);
void cfb8Decrypt(const AesKey& key, const uint8_t iv[16], const uint8_t* in, uint8_t* out, std::size_t n);
// Output bytes per decryption batch: 16 register bytes each, so the scratch stays in L1/L2.
inline constexpr std::size_t kCfb8DecryptBatch = 2048;

// The process-wide generator that makes nonces: Knuth's MMIX linear congruential generator,
// seeded once with 8 bytes from the operating system's random source, stepped once after
// seeding; each state yields its 8 bytes least significant first.
class ProcessRandom
{
public:
    static ProcessRandom& instance();
    // For tests: restart from a known seed (one step is taken after seeding, as on first use).
    void seed(uint64_t seed);
    void fill(uint8_t* out, std::size_t n);
    uint64_t state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }

private:
    ProcessRandom();
    void step();
    // Cheap insurance: windows are single-threaded, but a worker that enciphers must not tear
    // the state and hand two callers the same nonce.
    mutable std::mutex m_mutex;
    uint64_t m_state = 0;
    int m_used = 0; // bytes of the current state already handed out
};

class TCodec
{
public:
    TCodec();
    ~TCodec();
    TCodec(const TCodec&) = delete;
    TCodec& operator=(const TCodec&) = delete;

    // Ends any unfinished work; the key stays.
    void reset();
    // Stores the password and derives the key at once.
    void setPassword(const QString& password);
    bool hasPassword() const { return m_hasKey; }

    // Enciphers the whole plaintext device (read from its start whatever its position) and writes
    // the nonce and cipher text at the cipher device's current position. An empty plaintext
    // writes nothing. Returns false when a device cannot be read or written, or no password is set.
    bool encryptStream(QIODevice& plain, QIODevice& cipher);
    // Deciphers the whole cipher device (from its start) into the plain device at its current
    // position. 8 bytes or fewer give nothing.
    bool decryptStream(QIODevice& plain, QIODevice& cipher);

    // In-memory forms of the same operations. Without a password they refuse to work and give an
    // empty array, rather than encipher under an all-zero key.
    QByteArray encrypt(const QByteArray& plain);
    QByteArray decrypt(const QByteArray& cipher);
    // Deciphers in place-free form from a raw pointer (avoids a copy for large payloads).
    QByteArray decrypt(const uint8_t* cipher, std::size_t n);

private:
    AesKey m_key{};
    bool m_hasKey = false;
};

} // namespace orvelle
