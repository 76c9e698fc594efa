/*
 * Checks the reader's ID-key store: looking up an identifier, adding a key, and importing a key
 * file. Each test builds a `Fixture`, which owns a temporary root with a `Config` folder; the
 * enciphered store file `IDKey.cc` is not created until a test calls `setStore`. Stored entries
 * and key files are written with the same list-file password, which is also the one
 * `ContactsStore` uses. Every refused or partial operation must leave the store's bytes as they
 * were. The last two tests feed the store a key file exported by `ContactsStore`, so both sides of
 * that exchange are checked together.
 */
#include "core/contacts.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;

namespace {

// The list-file password built from the default sizes. Store, key files and the contacts export
// all use it, so files pass between them.
const QString Password = InstallationConstants().listFilePassword();
// Four typed parts, one of them empty and one with an accent. The matching therefore covers an
// empty part and a non-ASCII one.
const QStringList Parts = {QStringLiteral("alpha"), QStringLiteral("B\u00E9ta"), QString(), QStringLiteral("4!")};

class Fixture
{
public:
    // Members start in declaration order: `m_dir` first, then `m_root` and `m_store`, and `store`
    // last. This way the temporary path exists before the store path is built from it. Only the
    // `Config` folder is made here, not the store file.
    Fixture()
        : m_root(m_dir.path()), m_store(Installation(m_root).path(QStringLiteral("Config/IDKey.cc"))),
          store(m_store, Password)
    {
        QDir().mkpath(m_root + QStringLiteral("/Config"));
    }
    // Writes the entries as a whole enciphered store. An empty list still makes a file, and that
    // file gives the `EmptyStore` result.
    bool setStore(const QStringList& entries) { return listfile::ListFile(Password).write(m_store, entries).ok(); }
    // Reads the store back through the cipher, so tests compare entries, not bytes.
    QStringList stored() const { return *listfile::ListFile(Password).read(m_store); }
    QByteArray storeBytes() const { return test::readAll(m_store); }
    // A key file is written in the root, beside `Config`, under the default name `sent.cc`. If
    // writing fails the path is empty, and the import then fails.
    QString keyFile(const QStringList& lines, const QString& name = QStringLiteral("sent.cc")) const
    {
        const QString path = m_root + QLatin1Char('/') + name;
        return listfile::ListFile(Password).write(path, lines).ok() ? path : QString();
    }
    // Lists the files, hidden ones included, in the root and in `Config`, sorted. A leftover
    // deciphered or staging copy would show up here.
    QStringList filesOnDisk() const
    {
        QStringList all = QDir(m_root).entryList(QDir::Files | QDir::Hidden);
        all += QDir(m_root + QStringLiteral("/Config")).entryList(QDir::Files | QDir::Hidden);
        all.sort();
        return all;
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_store;

public:
    // Declared after the private members so it is built from an already filled-in store path.
    KeyStore store;
};

} // namespace

class TestKeyStore : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void missingStoreIsAnError();
    void addKeyPutsNewKeyFirst();
    void addKeyRefusesBrokenKeys();
    void importWithRightParts();
    void importWithOneWrongCharacter_data();
    void importWithOneWrongCharacter();
    void importShortOrEmptyFiles_data();
    void importShortOrEmptyFiles();
    void importOfACutFileIsRefused();
    void importFromTheComposersExport();
};

void TestKeyStore::lookup_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<int>("result");
    // `EmptyStore` is reported only for a store with no entries. A store holding one empty line is
    // not empty, yet it matches nothing.
    const int known = int(LookupResult::Known), unknown = int(LookupResult::Unknown),
              empty = int(LookupResult::EmptyStore);
    const QStringList two = {QStringLiteral("FirstKey$%&"), QStringLiteral("Second\u00E9Key")};
    QTest::newRow("empty store") << QStringList{} << "FirstKey$%&" << empty;
    QTest::newRow("empty store, empty identifier") << QStringList{} << "" << empty;
    QTest::newRow("whole entry") << two << "FirstKey$%&" << known;
    QTest::newRow("second entry") << two << QStringLiteral("Second\u00E9Key") << known;
    // Only a whole entry opens a picture: any part of a key, down to a single character, does not.
    QTest::newRow("part of an entry") << two << "Key$" << unknown;
    QTest::newRow("single character") << two << "&" << unknown;
    QTest::newRow("single letter") << two << "e" << unknown;
    QTest::newRow("start of an entry") << two << "FirstKey" << unknown;
    QTest::newRow("end of an entry") << two << "Key$%&" << unknown;
    QTest::newRow("empty identifier") << two << "" << unknown;
    QTest::newRow("letter case differs") << two << "firstkey$%&" << unknown;
    QTest::newRow("longer than any entry") << two << "FirstKey$%&X" << unknown;
    // The stored entry has no line break, so an identifier that still carries one is a different
    // string.
    QTest::newRow("entry with its line break") << two << "FirstKey$%&\r\n" << unknown;
    QTest::newRow("across the line break") << two << "$%&\r\nSecond" << unknown;
    QTest::newRow("two whole entries") << two << QStringLiteral("FirstKey$%&\r\nSecond\u00E9Key") << unknown;
    QTest::newRow("not there") << two << "Third" << unknown;
    // Neither "x" nor the empty identifier matches the single empty entry.
    QTest::newRow("store of one empty line") << QStringList{QString()} << "x" << unknown;
    QTest::newRow("store of one empty line, empty identifier") << QStringList{QString()} << "" << unknown;
}

void TestKeyStore::lookup()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, identifier);
    QFETCH(int, result);
    Fixture f;
    QVERIFY(f.setStore(entries));
    // The look-up succeeds whenever the store can be read; the match itself is in the value.
    const Result<LookupResult> r = f.store.lookup(identifier);
    QVERIFY(r.ok());
    QCOMPARE(int(*r), result);
}

void TestKeyStore::missingStoreIsAnError()
{
    Fixture f;
    const Result<LookupResult> r = f.store.lookup(QStringLiteral("x"));
    QVERIFY(!r.ok());
    // The error names the store file, so the user can tell which file is missing.
    QVERIFY(r.error().contains(QStringLiteral("IDKey.cc")));
    QVERIFY(!f.store.addKey(QStringLiteral("x")).ok());
    // The import needs the store too, and fails before touching it.
    QVERIFY(!f.store.importKeyFile(f.keyFile(Parts + QStringList{"k"}), Parts).ok());
    QVERIFY(!QFile::exists(f.store.path())); // nothing is made up in its place
}

void TestKeyStore::addKeyPutsNewKeyFirst()
{
    Fixture f;
    QVERIFY(f.setStore({QStringLiteral("OldKey")}));
    // A key of 208 characters, well inside the limits checked further on.
    const QString key = generateKey(200) + QStringLiteral("personal");

    const Result<AddKeyResult> first = f.store.addKey(key);
    QVERIFY(first.ok());
    QCOMPARE(*first, AddKeyResult::Added);
    QCOMPARE(f.stored(), (QStringList{key, QStringLiteral("OldKey")}));
    QCOMPARE(*f.store.lookup(key), LookupResult::Known);

    const QByteArray bytes = f.storeBytes();
    const Result<AddKeyResult> again = f.store.addKey(key);
    QVERIFY(again.ok());
    QCOMPARE(*again, AddKeyResult::AlreadyPresent);
    QCOMPARE(f.storeBytes(), bytes); // not even rewritten
    // A part of a stored key is another key: the look-up would not admit it, so it is not present.
    QCOMPARE(*f.store.addKey(QStringLiteral("ldKe")), AddKeyResult::Added);
    // Each new key goes in front, so the order runs from newest to oldest.
    QCOMPARE(f.stored(), (QStringList{QStringLiteral("ldKe"), key, QStringLiteral("OldKey")}));

    // An empty store takes its first key.
    Fixture e;
    // The store file exists but holds no entries. `addKey` then writes one entry and no leading
    // empty line.
    QVERIFY(e.setStore({}));
    QCOMPARE(*e.store.addKey(QStringLiteral("k")), AddKeyResult::Added);
    QCOMPARE(e.stored(), QStringList{QStringLiteral("k")});
    // No deciphered copy lies around.
    QCOMPARE(e.filesOnDisk(), QStringList{QStringLiteral("IDKey.cc")});
}

void TestKeyStore::addKeyRefusesBrokenKeys()
{
    Fixture f;
    QVERIFY(f.setStore({QStringLiteral("A")}));
    // An empty key, and keys holding a CRLF or a lone LF, are refused. Any of them would break the
    // one-entry-per-line layout.
    QVERIFY(!f.store.addKey(QString()).ok());
    QVERIFY(!f.store.addKey(QStringLiteral("two\r\nlines")).ok());
    QVERIFY(!f.store.addKey(QStringLiteral("two\nlines")).ok());
    // A key is at most 400 characters; a longer offer (a picture can carry megabytes) is refused
    // before anything is written, so the store stays readable.
    const Result<AddKeyResult> tooLong = f.store.addKey(generateKey(MaxIdKeyLength + 1));
    // The error gives the limit, so the user can see why the key was refused.
    QVERIFY(!tooLong.ok());
    QVERIFY2(tooLong.error().contains(QStringLiteral("at most 400")), qPrintable(tooLong.error()));
    // 17 MiB of text is refused like any key over the limit, without the store being rewritten.
    QVERIFY(!f.store.addKey(QString(17 * 1024 * 1024, QLatin1Char('k'))).ok());
    // After all the refusals the store still holds only its one entry.
    QCOMPARE(f.stored(), QStringList{QStringLiteral("A")});
    // Exactly 400 characters is accepted. This pins the boundary against the 401 that was refused.
    const QString longest = generateKey(MaxIdKeyLength);
    QCOMPARE(*f.store.addKey(longest), AddKeyResult::Added);
    QCOMPARE(f.stored(), (QStringList{longest, QStringLiteral("A")}));
}

void TestKeyStore::importWithRightParts()
{
    Fixture f;
    QVERIFY(f.setStore({QStringLiteral("Older"), QStringLiteral("Oldest")}));
    const QString key = generateKey(200);
    // A key file is five lines: the four parts, then the key.
    const QString file = f.keyFile(Parts + QStringList{key});

    // The parts read from the file are compared with the parts the user typed. Only when they
    // match is the key stored.
    const Result<ImportResult> r = f.store.importKeyFile(file, Parts);
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(*r, ImportResult::Added);
    // Exactly the key, as one entry, first; no empty entry from the key text's line break.
    QCOMPARE(f.stored(), (QStringList{key, QStringLiteral("Older"), QStringLiteral("Oldest")}));

    const QByteArray bytes = f.storeBytes();
    const Result<ImportResult> again = f.store.importKeyFile(file, Parts);
    QVERIFY(again.ok());
    QCOMPARE(*again, ImportResult::AlreadyPresent);
    QCOMPARE(f.storeBytes(), bytes);

    // The same key reached by addKey first is found too.
    Fixture g;
    QVERIFY(g.setStore({QStringLiteral("x")}));
    QCOMPARE(*g.store.addKey(key), AddKeyResult::Added);
    // A key already stored by `addKey` is found by the import, so it is not stored a second time.
    QCOMPARE(*g.store.importKeyFile(g.keyFile(Parts + QStringList{key}), Parts), ImportResult::AlreadyPresent);
    QCOMPARE(g.stored(), (QStringList{key, QStringLiteral("x")}));
    // Only the store and the key file written by `keyFile` exist.
    QCOMPARE(g.filesOnDisk(), (QStringList{QStringLiteral("IDKey.cc"), QStringLiteral("sent.cc")}));
}

void TestKeyStore::importWithOneWrongCharacter_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("typed");
    // Each row changes one part by one character, or by letter case, an accent, or a space for an
    // empty part. Matching is exact, so each is a mismatch.
    QTest::newRow("part 1, one letter") << 0 << "alphA";
    QTest::newRow("part 1, one more") << 0 << "alphab";
    QTest::newRow("part 2, accent dropped") << 1 << "Beta";
    QTest::newRow("part 2, letter case") << 1 << QStringLiteral("b\u00E9ta");
    QTest::newRow("part 3, not empty") << 2 << " ";
    QTest::newRow("part 4, one fewer") << 3 << "4";
}

void TestKeyStore::importWithOneWrongCharacter()
{
    QFETCH(int, part);
    QFETCH(QString, typed);
    Fixture f;
    QVERIFY(f.setStore({QStringLiteral("Existing")}));
    const QByteArray bytes = f.storeBytes();
    QStringList wrong = Parts;
    wrong[part] = typed;
    const Result<ImportResult> r = f.store.importKeyFile(f.keyFile(Parts + QStringList{generateKey(200)}), wrong);
    QVERIFY(r.ok());
    // A mismatch is an ordinary result, not an error, and the store is left as it was.
    QCOMPARE(*r, ImportResult::PartsDiffer);
    QCOMPARE(f.storeBytes(), bytes);
}

void TestKeyStore::importShortOrEmptyFiles_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("errorWords");
    // Fewer than four lines cannot hold the parts, and an empty file fails the same way.
    QTest::newRow("three lines") << Parts.mid(0, 3) << "fewer than four lines";
    QTest::newRow("empty file") << QStringList{} << "fewer than four lines";
    QTest::newRow("four lines, no key") << Parts << "no ID key";
    const QString key = generateKey(200) + QStringLiteral("- Jo");
    // The first 85 characters of a key are below the 200-character minimum.
    QTest::newRow("first part of the key") << Parts + QStringList{key.left(85)} << "at least 200";
    QTest::newRow("empty key line") << Parts + QStringList{QString()} << "empty";
    // The key spread over two lines makes six lines, and any count other than five is refused. The
    // row after it fails the same way.
    QTest::newRow("key split over two lines") << Parts + QStringList{key.left(100), key.mid(100)}
                                              << "instead of the five";
    QTest::newRow("lines after the key") << Parts + QStringList{key, QStringLiteral("more")} << "instead of the five";
    QTest::newRow("key longer than any key") << Parts + QStringList{generateKey(401)} << "at most 400";
    // 50 generated characters, then a space, then 149 more. The error names the space's position,
    // 51, counting from one.
    QTest::newRow("character no key holds")
        << Parts + QStringList{generateKey(50) + QStringLiteral(" ") + generateKey(149)} << "character 51";
}

void TestKeyStore::importShortOrEmptyFiles()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, errorWords);
    Fixture f;
    QVERIFY(f.setStore({QStringLiteral("Existing")}));
    const QByteArray bytes = f.storeBytes();
    const Result<ImportResult> r = f.store.importKeyFile(f.keyFile(lines), Parts);
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(errorWords), qPrintable(r.error()));
    QCOMPARE(f.storeBytes(), bytes);

    // Only three typed parts cannot be compared with the file's four, so the import fails.
    QVERIFY(!f.store.importKeyFile(f.keyFile(Parts + QStringList{"k"}), Parts.mid(0, 3)).ok());
    // An unreadable key file is an error, and the store stays untouched.
    QVERIFY(!f.store.importKeyFile(QStringLiteral("/nonexistent/key.cc"), Parts).ok());
    QCOMPARE(f.storeBytes(), bytes);
}

// The first half of an exported key file (a cut download) deciphers to the four parts and the
// start of the key: it must be refused, not stored as a key that opens nothing.
void TestKeyStore::importOfACutFileIsRefused()
{
    Fixture f;
    QTemporaryDir composer;
    ContactsStore contacts(composer.path(), Password);
    QVERIFY(contacts.addGroup(QStringLiteral("Friends"), QStringLiteral("- Jo")).ok());
    const QString exported = composer.filePath(QStringLiteral("for-readers.cc"));
    QVERIFY(contacts.exportKey(QStringLiteral("Friends"), 0, Parts, exported).ok());
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Keeps half of the enciphered bytes, as a cut download would leave.
    QVERIFY(file.resize(file.size() / 2));
    file.close();

    QVERIFY(f.setStore({QStringLiteral("Existing")}));
    const QByteArray bytes = f.storeBytes();
    const Result<ImportResult> r = f.store.importKeyFile(exported, Parts);
    QVERIFY(!r.ok());
    // The message tells the user that the store was not changed.
    QVERIFY2(r.error().contains(QStringLiteral("nothing was imported")), qPrintable(r.error()));
    QCOMPARE(f.storeBytes(), bytes);
}

// The file the composer writes is the file the reader takes.
void TestKeyStore::importFromTheComposersExport()
{
    Fixture f;
    QTemporaryDir composer;
    ContactsStore contacts(composer.path(), Password);
    QVERIFY(contacts.addGroup(QStringLiteral("Friends"), QStringLiteral("- Jo")).ok());
    QVERIFY(contacts.addKey(QStringLiteral("Friends"), QStringLiteral("- Jo")).ok());
    const QString exported = composer.filePath(QStringLiteral("for-readers.cc"));
    const QStringList parts = {QStringLiteral("one two"), QStringLiteral("three"), QString(), QString()};
    // Exports the key at index 1 of the group, with two empty parts, and `parts` must match them.
    QVERIFY(contacts.exportKey(QStringLiteral("Friends"), 1, parts, exported).ok());
    // The key that was exported, read from the same group index.
    const QString newest = contacts.group(QStringLiteral("Friends"))->keys[1];

    QVERIFY(f.setStore({}));
    // Before the import the store holds nothing, so the look-up reports an empty store.
    QCOMPARE(*f.store.lookup(newest), LookupResult::EmptyStore);
    QCOMPARE(*f.store.importKeyFile(exported, parts), ImportResult::Added);
    QCOMPARE(*f.store.lookup(newest), LookupResult::Known);
    // Only the exported key arrives. The group's other key is still unknown to the reader.
    QCOMPARE(*f.store.lookup(contacts.group(QStringLiteral("Friends"))->keys[0]), LookupResult::Unknown);
}

QTEST_GUILESS_MAIN(TestKeyStore)
#include "test_keystore.moc"
