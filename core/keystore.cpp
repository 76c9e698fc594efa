#include "core/keystore.h"

namespace orvelle {

namespace {

bool isGeneratedCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x24 && u <= 0x7E) || (u >= 0xA1 && u <= 0xFF);
}

} // namespace

QString checkIdKeyLength(const QString& key)
{
    if (key.isEmpty())
        return QStringLiteral("The ID key is empty.");
    // The store holds one key a line; a break would split this key into two entries.
    if (key.contains(QLatin1Char('\r')) || key.contains(QLatin1Char('\n')))
        return QStringLiteral("The ID key contains a line break.");
    if (key.size() > MaxIdKeyLength)
        return QStringLiteral("The ID key has %1 characters; an ID key has at most %2.")
            .arg(key.size())
            .arg(MaxIdKeyLength);
    return {};
}

QString checkIdKeyShape(const QString& key)
{
    if (QString problem = checkIdKeyLength(key); !problem.isEmpty())
        return problem;
    if (key.size() < GeneratedKeyLength)
        return QStringLiteral("The ID key has only %1 characters; an ID key has at least %2.")
            .arg(key.size())
            .arg(GeneratedKeyLength);
    for (int i = 0; i < GeneratedKeyLength; ++i) {
        if (!isGeneratedCharacter(key.at(i)))
            return QStringLiteral("The ID key is damaged: character %1 cannot occur in a generated key.").arg(i + 1);
    }
    return {};
}

KeyStore::KeyStore(QString storePath, const QString& listPassword) : m_path(std::move(storePath)), m_list(listPassword)
{
}

QString KeyStore::storeText(const QStringList& entries)
{
    QString text;
    for (const QString& entry : entries)
        text += entry + QStringLiteral("\r\n");
    return text;
}

Result<QStringList> KeyStore::entries()
{
    return m_list.read(m_path);
}

Result<LookupResult> KeyStore::lookup(const QString& identifier)
{
    Result<QStringList> list = entries();
    if (!list)
        return list.status();
    if (list->isEmpty())
        return LookupResult::EmptyStore;
    // A picture without an identifier proves nothing.
    if (identifier.isEmpty())
        return LookupResult::Unknown;
    return list->contains(identifier, Qt::CaseSensitive) ? LookupResult::Known : LookupResult::Unknown;
}

Result<AddKeyResult> KeyStore::addKey(const QString& key)
{
    // A key-sending picture can offer any text; one that cannot be a key would only make a store
    // that no later read accepts.
    if (const QString problem = checkIdKeyLength(key); !problem.isEmpty())
        return Result<AddKeyResult>::failure(problem);
    Result<QStringList> list = entries();
    if (!list)
        return list.status();
    // The same rule as the look-up: a key is present when an entry equals it.
    if (list->contains(key, Qt::CaseSensitive))
        return AddKeyResult::AlreadyPresent;
    list->prepend(key);
    if (Status s = m_list.write(m_path, *list); !s)
        return s;
    return AddKeyResult::Added;
}

Result<ImportResult> KeyStore::importKeyFile(const QString& keyFilePath, const QStringList& typedParts)
{
    if (typedParts.size() != 4)
        return Result<ImportResult>::failure(QStringLiteral("Importing an ID key needs exactly four password parts."));
    Result<QStringList> file = m_list.read(keyFilePath);
    if (!file)
        return file.status();
    if (file->size() < 4)
        return Result<ImportResult>::failure(
            QStringLiteral("The file \"%1\" holds fewer than four lines: it is not an exported ID key.")
                .arg(keyFilePath));
    Result<QStringList> store = entries();
    if (!store)
        return store.status();

    for (int i = 0; i < 4; ++i) {
        if (typedParts[i] != file->at(i))
            return ImportResult::PartsDiffer;
    }

    // A cut or tampered file must not leave a fragment in the store that opens nothing, nor one
    // that blocks the real key later: only the whole export form is accepted.
    if (file->size() == 4)
        return Result<ImportResult>::failure(QStringLiteral("The file \"%1\" holds no ID key.").arg(keyFilePath));
    if (file->size() != 5)
        return Result<ImportResult>::failure(
            QStringLiteral("The file \"%1\" holds %2 lines instead of the five of an exported ID key; nothing was "
                           "imported.")
                .arg(keyFilePath)
                .arg(file->size()));
    const QString key = file->at(4);
    if (const QString problem = checkIdKeyShape(key); !problem.isEmpty())
        return Result<ImportResult>::failure(
            QStringLiteral("The file \"%1\" does not hold a whole ID key (%2); nothing was imported.")
                .arg(keyFilePath, problem));
    if (store->contains(key, Qt::CaseSensitive))
        return ImportResult::AlreadyPresent;
    QStringList updated{key};
    updated.append(*store);
    if (Status s = m_list.write(m_path, updated); !s)
        return s;
    return ImportResult::Added;
}

} // namespace orvelle
