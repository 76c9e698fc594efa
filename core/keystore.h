#pragma once

#include "core/listfile.h"
#include "core/result.h"

#include <QString>
#include <QStringList>

// The reader's store of accepted ID keys, "Config/IDKey.cc": an encrypted list, newest first.
namespace orvelle {

enum class LookupResult { Known, Unknown, EmptyStore };

// An ID key is 200 generated characters followed by a personal part of at most 200 characters.
constexpr int GeneratedKeyLength = 200;
constexpr int MaxIdKeyLength = 400;

// Why text cannot be stored as one ID key (empty, a line break, longer than any key can be), or
// an empty text when it can.
QString checkIdKeyLength(const QString& key);
// The same, and also that the key starts with the 200 characters of the generator's alphabet
// (U+0024-U+007E, U+00A1-U+00FF) that every key made by the composer starts with.
QString checkIdKeyShape(const QString& key);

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
    // Known when the identifier is not empty and equals one entry of the store, case-sensitively.
    // Every genuine picture names a whole key; a part of one (a single character, say) proves
    // nothing and must not open anything.
    Result<LookupResult> lookup(const QString& identifier);
    // Inserts the key as the first entry unless an entry equals it. A key that could not be one
    // (see checkIdKeyLength) is refused and the store is left as it was.
    Result<AddKeyResult> addKey(const QString& key);
    // The exported key file: lines 0-3 are compared exactly with the typed parts (a difference is
    // PartsDiffer, nothing said); the file must then hold exactly the five lines of the export
    // form with a key of the generated shape on line 4, or it is refused with an error and the
    // store is unchanged. The key is inserted as the first entry unless an entry equals it.
    Result<ImportResult> importKeyFile(const QString& keyFilePath, const QStringList& typedParts);

    const QString& path() const { return m_path; }

    static QString storeText(const QStringList& entries);

private:
    QString m_path;
    listfile::ListFile m_list;
};

} // namespace orvelle
