#pragma once

#include "core/listfile.h"
#include "core/result.h"

#include <QString>
#include <QStringList>

// The reader's store of accepted ID keys, "Config/IDKey.cc": an encrypted list, newest first.
namespace orvelle {

enum class LookupResult { Known, Unknown, EmptyStore };

enum class AddKeyResult { Added, AlreadyPresent };

enum class ImportResult {
    Added,
    AlreadyPresent,
    PartsDiffer, // one of the four typed parts differs from the file: nothing is said, nothing changes
};

class KeyStore
{
public:
    KeyStore(QString storePath, const QString& listPassword);

    Result<QStringList> entries();
    // Known when the identifier is not empty and occurs, case-sensitively, as a run of characters
    // in the store's text (every entry followed by CR LF).
    Result<LookupResult> lookup(const QString& identifier);
    // Inserts the key as the first entry unless the store's text already contains it.
    Result<AddKeyResult> adkey(const QString& key);
    // The exported key file: lines 0-3 are compared exactly with the typed parts; the remaining
    // lines, each followed by a line break, form the key text. That text (break included) is what
    // is searched in the store's text; the lines themselves, without a break, become the new
    // first entries, so a one-line key is inserted as exactly one entry. Fewer than four lines,
    // or no line after the parts, is an error.
    Result<ImportResult> importKeyFile(const QString& keyFilePath, const QStringList& typedParts);

    const QString& path() const { return m_path; }

    static QString storeText(const QStringList& entries);

private:
    QString m_path;
    listfile::ListFile m_list;
};

} // namespace orvelle
