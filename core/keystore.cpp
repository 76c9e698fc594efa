#include "core/keystore.h"

namespace orvelle {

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
    // An empty identifier would be "found" in any text; a picture without one proves nothing.
    if (identifier.isEmpty())
        return LookupResult::Unknown;
    return storeText(*list).contains(identifier, Qt::CaseSensitive) ? LookupResult::Known : LookupResult::Unknown;
}

Result<AddKeyResult> KeyStore::adkey(const QString& key)
{
    if (key.isEmpty())
        return Result<AddKeyResult>::failure(QStringLiteral("The ID key is empty."));
    // The store holds one key a line; a break would split this key into two entries.
    if (key.contains(QLatin1Char('\r')) || key.contains(QLatin1Char('\n')))
        return Result<AddKeyResult>::failure(QStringLiteral("The ID key contains a line break."));
    Result<QStringList> list = entries();
    if (!list)
        return list.status();
    if (storeText(*list).contains(key, Qt::CaseSensitive))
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

    const QStringList keyLines = file->mid(4);
    if (keyLines.isEmpty())
        return Result<ImportResult>::failure(QStringLiteral("The file \"%1\" holds no ID key.").arg(keyFilePath));
    // The key text keeps the break after its last line, so it matches a stored entry that ends
    // with the key (an equal entry above all), not merely one that starts with it. What goes into
    // the store are the lines themselves: one key line becomes exactly one entry, with no empty
    // entry behind it.
    const QString keyText = storeText(keyLines);
    if (storeText(*store).contains(keyText, Qt::CaseSensitive))
        return ImportResult::AlreadyPresent;
    QStringList updated = keyLines;
    updated.append(*store);
    if (Status s = m_list.write(m_path, updated); !s)
        return s;
    return ImportResult::Added;
}

} // namespace orvelle
