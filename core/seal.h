#pragma once

#include "core/payload.h"
#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Sealed payloads: the payload archive enciphered and authenticated with AES-256-GCM under a key
// derived from a group's ID key, so that only holders of that key can read the picture and nobody
// can change it unseen. The sealed bytes take the archive's place under the size-password cipher:
//
//   "ORVSEAL1" (8) | salt (16) | nonce (12) | GCM cipher text (archive size) | tag (16)
//
// key = HKDF-SHA-256(ID key in Windows-1252, salt, info "orvelle-seal-v1", 32 bytes); the magic,
// salt and nonce are the authenticated data.
namespace orvelle::seal {

inline constexpr char Magic[] = "ORVSEAL1"; // the 8 bytes without the terminator
inline constexpr int MagicSize = 8;
inline constexpr int SaltSize = 16;
inline constexpr int NonceSize = 12;
inline constexpr int TagSize = 16;
// What a seal adds to the archive it encloses.
inline constexpr int Framing = MagicSize + SaltSize + NonceSize + TagSize;
inline constexpr char Info[] = "orvelle-seal-v1";

using Salt = std::array<uint8_t, SaltSize>;
using Nonce = std::array<uint8_t, NonceSize>;

// True when the bytes begin with the magic.
bool isSealed(const QByteArray& bytes);

// Seals the archive under the ID key with a fresh random salt and nonce.
Result<QByteArray> seal(const QByteArray& archive, const QString& idKey);
// The same with a given salt and nonce (known-answer tests; never reuse a nonce for real data).
Result<QByteArray> sealWith(const QByteArray& archive, const QString& idKey, const Salt& salt, const Nonce& nonce);

struct Opened
{
    int keyIndex = -1;  // the first key whose tag verified; -1 when none did
    QByteArray archive; // the deciphered archive, empty unless a key opened the seal
    bool ok() const { return keyIndex >= 0; }
};

// Tries the keys in order: derive, decipher, verify the tag; the first that verifies wins. A wrong
// key and altered bytes cannot be told apart, and neither gives anything back.
Opened open(const QByteArray& sealed, const QStringList& idKeys);

// The key that seals a payload with these header lines: the group's first key (line 2) for a
// key-sending picture, so the new key inside travels sealed; the newest key (line 3) otherwise.
// These are also the keys the reader checks.
QString sealingKey(const QStringList& headerLines);

// The reserved group's key ships with every installation: sealing with it would protect nothing.
bool groupMaySeal(const QString& groupName);

// A reader's next step after unpacking: a sealed payload is opened with the first key of the store
// that verifies, its archive unpacked, and its header must name the key that opened it; otherwise
// the result reads as no hidden data. The result's sealed flag says where the archive came from.
// Anything that was not sealed comes back unchanged. noKeyOpens, when given, is set when the reason
// is that no key of the store verifies the seal (rather than a seal a key opened but that does not
// hold what a seal must): the picture is then simply meant for a key the reader does not have.
payload::Unpacked openPayload(payload::Unpacked unpacked, const QStringList& storeKeys, bool* noKeyOpens = nullptr);

} // namespace orvelle::seal
