#include "core/accesslock.h"

#include "core/ansi.h"

#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace orvelle::accesslock {

namespace {

const QByteArray Scheme = QByteArrayLiteral("pbkdf2-sha256");

// Wipes the copy of a password we had to make in bytes, so that it does not outlive the check in
// freed memory.
class SecretBytes
{
public:
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~SecretBytes()
    {
        if (!m_bytes.isEmpty())
            OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    // UTF-8, not the single-byte code page: a hash has no reason to fold characters the code page
    // cannot hold into "?", which would let different passwords open the same lock.
    const SecretBytes utf8(password.toUtf8());
    QByteArray out(HashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(utf8.bytes().constData(), int(utf8.bytes().size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), HashBytes, reinterpret_cast<unsigned char*>(out.data()));
    return ok == 1 ? out : QByteArray();
}

struct HashText
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QByteArray& text, HashText* out)
{
    const QList<QByteArray> fields = text.split('$');
    if (fields.size() != 4 || fields[0] != Scheme)
        return false;
    bool ok = false;
    const int iterations = fields[1].toInt(&ok);
    // A tampered record must not make the start-up check run for hours.
    if (!ok || iterations < 1 || iterations > 100 * Iterations)
        return false;
    const auto decoded = [](const QByteArray& b64, QByteArray* bytes) {
        const QByteArray::FromBase64Result r =
            QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return false;
        *bytes = r.decoded;
        return true;
    };
    HashText h;
    h.iterations = iterations;
    if (!decoded(fields[2], &h.salt) || !decoded(fields[3], &h.hash) || h.salt.isEmpty() || h.hash.size() != HashBytes)
        return false;
    *out = h;
    return true;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

QByteArray lockText(const QString& password)
{
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SaltBytes) != 1)
        return {};
    const QByteArray hash = derive(password, salt, Iterations);
    if (hash.isEmpty())
        return {};
    return Scheme + '$' + QByteArray::number(Iterations) + '$' + salt.toBase64() + '$' + hash.toBase64();
}

bool isHashText(const QByteArray& hiddenText)
{
    HashText h;
    return parse(hiddenText, &h);
}

LockState stateOf(const QByteArray& hiddenText, const QString& noLockMarker)
{
    if (hiddenText.isEmpty())
        return LockState::Missing;
    if (hiddenText == noLockMarker.toLatin1())
        return LockState::NoLock;
    return LockState::Locked;
}

bool verify(const QByteArray& hiddenText, const QString& typed)
{
    if (hiddenText.isEmpty())
        return false;
    if (hiddenText.startsWith(Scheme + '$')) {
        HashText h;
        if (!parse(hiddenText, &h))
            return false;
        const QByteArray computed = derive(typed, h.salt, h.iterations);
        return !computed.isEmpty() && equalConstantTime(computed, h.hash);
    }
    // An older record: the password itself, in the single-byte code page.
    const SecretBytes typedBytes(ansi::fromUnicode(typed));
    return equalConstantTime(typedBytes.bytes(), hiddenText);
}

} // namespace orvelle::accesslock
