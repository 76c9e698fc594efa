#pragma once

#include <QByteArray>
#include <QString>

// The text hidden in the composer's access-lock record ("Contacts/Contact.dll").
//
// The record is deciphered with a password every copy of the program can build, so it must never
// hold the lock password itself: it holds a salted PBKDF2-HMAC-SHA256 hash of it,
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>". The no-lock marker is stored as it is.
// Records written by older installations hold the plain password in Windows-1252; they are still
// accepted, and become hashes the next time the lock is set.
namespace orvelle::accesslock {

constexpr int Iterations = 600000;
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;

// The hidden text for a lock password: a fresh salt from the operating system every time. Empty only
// when the system's random source or the hash fails; a caller must then refuse to write the record.
QByteArray lockText(const QString& password);

enum class LockState {
    NoLock, // the record holds the no-lock marker
    Locked, // the record holds a hash (or, from an older installation, a plain password)
    Missing // the record's hidden text is empty: the installation is damaged
};

LockState stateOf(const QByteArray& hiddenText, const QString& noLockMarker);

// Whether typed opens the lock described by hiddenText, compared in constant time. A hash text with
// an unknown scheme or a malformed field never matches; any other text is taken as a plain
// password and compared byte for byte (case-sensitive).
bool verify(const QByteArray& hiddenText, const QString& typed);

// Whether the text is a well-formed hash text (as opposed to a legacy plain password).
bool isHashText(const QByteArray& hiddenText);

} // namespace orvelle::accesslock
