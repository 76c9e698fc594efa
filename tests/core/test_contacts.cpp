/*
 * Exercises the contacts store and its helpers: the bounded random integer, the key and
 * personal-part generators with their character classes, localised key labels, the name and export
 * checks, and each group's files. A group is a line in Groups.cc plus three list files: <name>.cc
 * for contacts, <name>-key1.cc for labels and <name>-key2.cc for keys, all opened through ListFile
 * with the shared password. Each test builds its own Fixture, a temporary Contacts folder with a
 * fixed clock. It then drives the store and reads the files back to check their content, their
 * order and what was left untouched. The statistical checks use margins wide enough that only a
 * skewed generator fails.
 */
#include "core/contacts.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

using namespace orvelle;

namespace {

// The one password used by the store and by every direct ListFile read or write below, so each
// side can open the files the other writes.
const QString Password = QStringLiteral("480330330480158400");

// Both ends of each pair are included.
QSet<QChar> rangeSet(std::initializer_list<std::pair<int, int>> ranges)
{
    QSet<QChar> set;
    for (const auto& [first, last] : ranges) {
        for (int c = first; c <= last; ++c)
            set.insert(QChar(c));
    }
    return set;
}

// Every character the key generator may produce: 186 of them.
QSet<QChar> keyAlphabet()
{
    // 0x24 to 0x7E is 91 characters and 0xA1 to 0xFF is 95, 186 together; 0x21 to 0x23 are left
    // out.
    return rangeSet({{0x24, 0x7E}, {0xA1, 0xFF}});
}

// Sorts a character into one of eight classes: digits 0, capitals 1, small letters 2, four runs of
// ASCII punctuation 3 to 6, and 0xA1 to 0xFF as 7; anything else is -1, which checkClassShares
// reports as a failure.
int classOf(QChar c)
{
    const int u = c.unicode();
    if (u >= 0x30 && u <= 0x39)
        return 0;
    if (u >= 0x41 && u <= 0x5A)
        return 1;
    if (u >= 0x61 && u <= 0x7A)
        return 2;
    if (u >= 0x21 && u <= 0x2F)
        return 3;
    if (u >= 0x3A && u <= 0x40)
        return 4;
    if (u >= 0x5B && u <= 0x60)
        return 5;
    if (u >= 0x7B && u <= 0x7E)
        return 6;
    if (u >= 0xA1 && u <= 0xFF)
        return 7;
    return -1;
}

// Each of the classes must come up about equally often. With n draws the count of one class has a
// standard deviation below sqrt(n)/2; the margin is many times that, so a fair generator never
// trips it, while a generator that skips or favours a class does at once.
void checkClassShares(const QString& text, const QList<int>& enabledClasses)
{
    QList<int> counts(8, 0);
    for (QChar c : text) {
        const int k = classOf(c);
        QVERIFY2(k >= 0, qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
        ++counts[k];
    }
    // Example: 20000 characters over eight classes expect 2500 each with a margin of 375, while
    // the standard deviation stays below sqrt(20000)/2, about 71.
    const double expected = double(text.size()) / enabledClasses.size();
    for (int k = 0; k < 8; ++k) {
        // A switched-off class must not appear at all.
        if (enabledClasses.contains(k))
            QVERIFY2(qAbs(counts[k] - expected) < expected * 0.15, qPrintable(QStringLiteral("class %1").arg(k)));
        else
            QCOMPARE(counts[k], 0);
    }
}

// Gives each test its own temporary Contacts folder and a store with a fixed clock, so key labels
// are predictable and nothing carries over between tests.
class Fixture
{
public:
    // m_dir is declared before m_contacts and store, so the temporary folder exists before its
    // path is taken; the store receives the path before mkpath creates the folder in the body.
    Fixture() : m_contacts(m_dir.filePath(QStringLiteral("Contacts"))), store(m_contacts, Password)
    {
        QDir().mkpath(m_contacts);
        // The clock always returns this moment, which the label checks rebuild with keyLabel.
        store.setClock([] { return QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)); });
    }
    QString dir() const { return m_contacts; }
    QString root() const { return m_dir.path(); }
    QStringList read(const QString& path) const
    {
        listfile::ListFile list(Password);
        const Result<QStringList> r = list.read(path);
        // A failed read becomes a one-line marker, never an empty list, so it cannot pass for an
        // empty file.
        return r.ok() ? *r : QStringList{QStringLiteral("<unreadable>")};
    }
    // The reserved group as an installation delivers it.
    void installReservedGroup(const QString& key)
    {
        // Writes the four files directly through ListFile, bypassing the store, which refuses to
        // create this group itself, as reservedGroup shows.
        listfile::ListFile list(Password);
        QVERIFY(list.write(store.groupsFile(), {ReservedGroup}).ok());
        QVERIFY(list.write(store.contactFile(ReservedGroup), {QStringLiteral("Everybody")}).ok());
        QVERIFY(list.write(store.keyLabelFile(ReservedGroup), {QStringLiteral("Delivered key")}).ok());
        QVERIFY(list.write(store.keyFile(ReservedGroup), {key}).ok());
    }

private:
    // QTemporaryDir removes the folder and its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_contacts;

public:
    // Public so tests call the store directly; declared last, so it is built after the path it
    // receives.
    ContactsStore store;
};

} // namespace

class TestContacts : public QObject
{
    Q_OBJECT

private slots:
    void randomCorrigeBoundsAndSpread();
    void generatedKeysUseTheWholeAlphabetFairly();
    void personalGeneratorClasses();
    void keyLabels();
    void addGroupWritesFourFiles();
    void addKeyAppendsInOrder();
    void keyFileIsWrittenBeforeLabels();
    void labelsFollowTheKeys_data();
    void labelsFollowTheKeys();
    void personalPartRules();
    void nameRefusals_data();
    void nameRefusals();
    void duplicatesIgnoreLetterCase();
    void deleteGroupRemovesItsFiles();
    void contactsAddAndDelete();
    void reservedGroup();
    void exportKeyFile();
    void exportRefusals_data();
    void exportRefusals();
    void tamperedGroupListTouchesNothingOutside();
    void missingGroupList();
};

void TestContacts::randomCorrigeBoundsAndSpread()
{
    QList<int> counts(6, 0);
    // 60000 draws over six values expect 10000 each; the standard deviation is about 91, so the
    // margin of 800 is nearly nine of them.
    for (int i = 0; i < 60000; ++i) {
        const int v = randomBetween(6, 1); // reversed bounds are the same range
        QVERIFY(v >= 1 && v <= 6);
        ++counts[v - 1];
    }
    for (int c : counts)
        QVERIFY2(qAbs(c - 10000) < 800, qPrintable(QString::number(c)));
    // Equal bounds return that value.
    QCOMPARE(randomBetween(42, 42), 42);
    QCOMPARE(randomBetween(-3, -3), -3);
    for (int i = 0; i < 100; ++i) {
        const int v = randomBetween(-5, -2);
        QVERIFY(v >= -5 && v <= -2);
    }
    // The whole int range must neither overflow nor hang.
    bool negative = false, positive = false;
    // From INT_MIN to INT_MAX the span is 2^32 values, more than an int holds; 200 draws must
    // still show both signs.
    for (int i = 0; i < 200; ++i) {
        const int v = randomBetween(INT_MIN, INT_MAX);
        negative |= v < 0;
        positive |= v > 0;
    }
    QVERIFY(negative && positive);
}

void TestContacts::generatedKeysUseTheWholeAlphabetFairly()
{
    // A length of zero gives an empty key.
    QCOMPARE(generateKey(0), QString());
    QCOMPARE(generateKey(1).size(), 1);
    QString all;
    for (int i = 0; i < 100; ++i) {
        const QString key = generateKey(200);
        QCOMPARE(key.size(), 200);
        all += key;
    }
    // Two 200-character keys drawn separately must differ.
    QVERIFY(generateKey(200) != generateKey(200));
    const QSet<QChar> alphabet = keyAlphabet();
    QCOMPARE(alphabet.size(), 186);
    for (QChar c : all)
        QVERIFY2(alphabet.contains(c), qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16)));
    // 20000 characters: every one of the 186 is expected at least ~26 times.
    QCOMPARE(QSet<QChar>(all.cbegin(), all.cend()), alphabet);
    // Shares are equal per class, not per character: 2500 per class spreads to 250 per digit but
    // only about 26 for each of the 95 characters in class 7.
    checkClassShares(all, {0, 1, 2, 3, 4, 5, 6, 7});
}

void TestContacts::personalGeneratorClasses()
{
    QString all;
    for (int i = 0; i < 100; ++i)
        all += generatePersonalPart(200);
    QCOMPARE(all.size(), 20000);
    // Class 3 starts at U+0021 here.
    QCOMPARE(QSet<QChar>(all.cbegin(), all.cend()), rangeSet({{0x21, 0x7E}, {0xA1, 0xFF}}));
    checkClassShares(all, {0, 1, 2, 3, 4, 5, 6, 7});

    GeneratorClasses digitsOnly;
    // Only digits stay switched on, so every character must be a digit.
    digitsOnly.capitals = digitsOnly.smallLetters = digitsOnly.symbols = false;
    const QString digits = generatePersonalPart(300, digitsOnly);
    QCOMPARE(digits.size(), 300);
    checkClassShares(digits, {0});

    // Each switched-on class counts once: digits are one class in six here.
    GeneratorClasses noLetters;
    noLetters.capitals = noLetters.smallLetters = false;
    QString mixed;
    for (int i = 0; i < 60; ++i)
        mixed += generatePersonalPart(200, noLetters);
    // The symbols switch alone covers classes 3 to 7, so 12000 characters over six classes expect
    // 2000 each.
    checkClassShares(mixed, {0, 3, 4, 5, 6, 7});

    GeneratorClasses none;
    none.digits = none.capitals = none.smallLetters = none.symbols = false;
    // With every class off, even a requested length of 10 yields an empty string.
    QCOMPARE(generatePersonalPart(10, none), QString());
}

void TestContacts::keyLabels()
{
    const QDateTime when(QDate(2026, 3, 14), QTime(15, 9, 26));
    const QLocale locale = QLocale::system();
    // The stamp follows the system locale, short date, a dash, then the long time; only the prefix
    // changes with the language.
    const QString stamp = locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" - ") +
                          locale.toString(when.time(), QLocale::LongFormat);
    QCOMPARE(keyLabel(when, Language::English), QStringLiteral("Key generated on ") + stamp);
    QCOMPARE(keyLabel(when, Language::French), QStringLiteral("Cl\u00E9 g\u00E9n\u00E9r\u00E9e le ") + stamp);
}

void TestContacts::addGroupWritesFourFiles()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("Family"), QStringLiteral("my part")).ok());
    QVERIFY(f.store.addGroup(QStringLiteral("Work"), QString(), Language::French).ok());

    // Groups.cc lists the groups in the order they were added.
    QCOMPARE(f.read(f.dir() + QStringLiteral("/Groups.cc")), (QStringList{"Family", "Work"}));
    // A group starts with no contacts, and its contact file exists as an empty, zero-byte file.
    QCOMPARE(QFileInfo(f.dir() + QStringLiteral("/Family.cc")).size(), 0); // empty contact list
    const QStringList labels = f.read(f.dir() + QStringLiteral("/Family-key1.cc"));
    // key1 holds the labels and key2 the keys, one per line.
    const QStringList keys = f.read(f.dir() + QStringLiteral("/Family-key2.cc"));
    QCOMPARE(labels, QStringList{keyLabel(QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)), Language::English)});
    QCOMPARE(keys.size(), 1);
    // 200 generated characters followed by the 7-character personal part make 207.
    QCOMPARE(keys[0].size(), 207);
    QVERIFY(keys[0].endsWith(QStringLiteral("my part")));
    const QSet<QChar> alphabet = keyAlphabet();
    for (QChar c : keys[0].left(200))
        QVERIFY(alphabet.contains(c));
    QVERIFY(f.read(f.dir() + QStringLiteral("/Work-key1.cc"))[0].startsWith(
        QStringLiteral("Cl\u00E9 g\u00E9n\u00E9r\u00E9e le ")));

    // Lookup ignores letter case but returns the name as stored.
    const Result<GroupData> g = f.store.group(QStringLiteral("family"));
    QVERIFY(g.ok());
    QCOMPARE(g->name, QStringLiteral("Family"));
    QVERIFY(g->contacts.isEmpty());
    QCOMPARE(g->keys, keys);
    QCOMPARE(g->keyLabels, labels);
    // Groups.cc plus three files for each of the two groups makes seven.
    QCOMPARE(QDir(f.dir()).entryList(QDir::Files).size(), 7);
}

void TestContacts::addKeyAppendsInOrder()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("G"), QString()).ok());
    const QString first = f.store.group(QStringLiteral("G"))->keys[0];
    // A 200-character personal part is still allowed and gives a 400-character key.
    QVERIFY(f.store.addKey(QStringLiteral("G"), QString(200, QLatin1Char('p'))).ok());
    QVERIFY(f.store.addKey(QStringLiteral("G"), QStringLiteral("x")).ok());
    const GroupData g = *f.store.group(QStringLiteral("G"));
    QCOMPARE(g.keys.size(), 3);
    QCOMPARE(g.keyLabels.size(), 3);
    QCOMPARE(g.keys[0], first); // key 0 never moves
    QCOMPARE(g.keys[1].size(), 400);
    QVERIFY(g.keys[2].endsWith(QLatin1Char('x')));
    QVERIFY(g.keys[1] != g.keys[2]);
    QVERIFY(!f.store.addKey(QStringLiteral("Nobody"), QString()).ok());
}

// An update cut between its two writes must leave no label describing another key: the key file
// goes first, and at that moment the label file is still the old one.
void TestContacts::keyFileIsWrittenBeforeLabels()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("G"), QString()).ok());
    QStringList seen;
    QStringList labelsAtFirstWrite;
    // Installed only after addGroup, so only addKey's writes are recorded; each call also
    // snapshots the label file as it stands at that moment.
    f.store.setAfterWriteHook([&](const QString& path) {
        seen << QFileInfo(path).fileName();
        labelsAtFirstWrite = f.read(f.store.keyLabelFile(QStringLiteral("G")));
    });
    QVERIFY(f.store.addKey(QStringLiteral("G"), QString()).ok());
    // Exactly one write is seen, the key file, and at that moment the label file still holds the
    // single original label.
    QCOMPARE(seen, QStringList{QStringLiteral("G-key2.cc")});
    QCOMPARE(labelsAtFirstWrite.size(), 1);
    QCOMPARE(f.read(f.store.keyFile(QStringLiteral("G"))).size(), 2);
    QCOMPARE(f.read(f.store.keyLabelFile(QStringLiteral("G"))).size(), 2);
}

void TestContacts::labelsFollowTheKeys_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("expected"); // "*" marks a label made up from the key file's time
    const QString a = QStringLiteral("Key generated on A"), b = QStringLiteral("Key generated on B");
    QTest::newRow("as many labels as keys") << 2 << QStringList{a, b} << QStringList{a, b};
    QTest::newRow("last label missing") << 2 << QStringList{a} << QStringList{a, "*"};
    QTest::newRow("no label at all") << 2 << QStringList{} << QStringList{"*", "*"};
    QTest::newRow("a label too many") << 1 << QStringList{a, b} << QStringList{a};
}

// Whatever state an interrupted update left, the group reads back with one label per key, and the
// next key added writes both files whole again.
void TestContacts::labelsFollowTheKeys()
{
    QFETCH(int, keys);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, expected);
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("G"), QString()).ok());
    listfile::ListFile list(Password);
    QStringList keyList;
    for (int i = 0; i < keys; ++i)
        keyList << generateKey(200);
    // Key and label files are written directly, the way an interrupted update could leave them.
    QVERIFY(list.write(f.store.keyFile(QStringLiteral("G")), keyList).ok());
    QVERIFY(list.write(f.store.keyLabelFile(QStringLiteral("G")), labels).ok());
    // Made-up labels use the key file's modification time, rendered in English.
    const QDateTime written = QFileInfo(f.store.keyFile(QStringLiteral("G"))).lastModified();

    const GroupData g = *f.store.group(QStringLiteral("G"));
    QCOMPARE(g.keys, keyList);
    QCOMPARE(g.keyLabels.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(g.keyLabels[i], expected[i] == QLatin1String("*") ? keyLabel(written, Language::English) : expected[i]);

    // The next key added rewrites both files whole: the repaired labels first, then one new label.
    QVERIFY(f.store.addKey(QStringLiteral("G"), QString()).ok());
    const QStringList storedLabels = f.read(f.store.keyLabelFile(QStringLiteral("G")));
    QCOMPARE(storedLabels.mid(0, keys), g.keyLabels);
    QCOMPARE(storedLabels.size(), keys + 1);
    QCOMPARE(f.read(f.store.keyFile(QStringLiteral("G"))).size(), keys + 1);
}

void TestContacts::personalPartRules()
{
    Fixture f;
    // A break would split the key into two lines of the key file.
    const Status broken = f.store.addGroup(QStringLiteral("G"), QStringLiteral("a\r\nb"));
    QVERIFY(!broken.ok());
    QVERIFY(broken.error().contains(QStringLiteral("line break")));
    // A refused group leaves no trace; not even the group list gets created.
    QVERIFY(!QFile::exists(f.store.groupsFile()));
    // 201 characters exceed the 200 allowed.
    QVERIFY(!f.store.addGroup(QStringLiteral("G"), QString(201, QLatin1Char('p'))).ok());
    QVERIFY(f.store.addGroup(QStringLiteral("G"), QString()).ok());
    // addKey applies the same line-break rule, and the key count stays at one.
    QVERIFY(!f.store.addKey(QStringLiteral("G"), QStringLiteral("a\nb")).ok());
    QCOMPARE(f.store.group(QStringLiteral("G"))->keys.size(), 1);
}

void TestContacts::nameRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("groupOk");
    QTest::addColumn<bool>("contactOk");
    QTest::newRow("plain") << "Friends" << true << true;
    QTest::newRow("30 characters") << QString(30, QLatin1Char('n')) << true << true;
    QTest::newRow("inner dot and blank") << "J. Smith" << true << true;
    QTest::newRow("code page letters") << QStringLiteral("\u00C9quipe \u20AC") << true << true;
    QTest::newRow("Groups2") << "Groups2" << true << true;
    // These names are refused for groups only: a group called Groups, in any case, would share
    // Groups.cc with the group list, and a group a-key1 would have the contact file a-key1.cc,
    // which is the label file of a group a.
    QTest::newRow("Groups as contact") << "Groups" << false << true;
    QTest::newRow("Groups other case") << "gROUPS" << false << true;
    QTest::newRow("ends -key1") << "a-key1" << false << true;
    QTest::newRow("ends -KEY2") << "a-KEY2" << false << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("31 characters") << QString(31, QLatin1Char('n')) << false << false;
    QTest::newRow("slash") << "a/b" << false << false;
    QTest::newRow("backslash") << "a\\b" << false << false;
    QTest::newRow("dot dot") << ".." << false << false;
    QTest::newRow("inner dot dot") << "a..b" << false << false;
    QTest::newRow("colon") << "a:b" << false << false;
    QTest::newRow("star") << "a*" << false << false;
    QTest::newRow("question") << "a?" << false << false;
    QTest::newRow("quote") << "a\"b" << false << false;
    QTest::newRow("less") << "a<b" << false << false;
    QTest::newRow("greater") << "a>b" << false << false;
    QTest::newRow("bar") << "a|b" << false << false;
    QTest::newRow("tab") << "a\tb" << false << false;
    QTest::newRow("line break") << "a\r\nb" << false << false;
    QTest::newRow("DEL") << "a\x7F" << false << false;
    QTest::newRow("C1 control") << QStringLiteral("a\u0085") << false << false;
    QTest::newRow("leading blank") << " a" << false << false;
    QTest::newRow("trailing blank") << "a " << false << false;
    QTest::newRow("leading dot") << ".a" << false << false;
    QTest::newRow("trailing dot") << "a." << false << false;
    QTest::newRow("outside the code page") << QStringLiteral("\u65E5\u672C") << false << false;
}

void TestContacts::nameRefusals()
{
    QFETCH(QString, name);
    QFETCH(bool, groupOk);
    QFETCH(bool, contactOk);
    // checkName returns an empty string for an accepted name and an error message otherwise; true
    // selects the group rules.
    QCOMPARE(checkName(name, true).isEmpty(), groupOk);
    QCOMPARE(checkName(name, false).isEmpty(), contactOk);

    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("Base"), QString()).ok());
    const Status g = f.store.addGroup(name, QString());
    QCOMPARE(g.ok(), groupOk);
    if (!groupOk) {
        QVERIFY(!g.error().isEmpty());
        QCOMPARE(f.read(f.store.groupsFile()), QStringList{QStringLiteral("Base")});
        // Groups.cc and Base's three files make four, and the temporary root still holds only
        // Contacts, so names such as .. or a/b wrote nothing anywhere.
        QCOMPARE(QDir(f.dir()).entryList(QDir::Files).size(), 4);
        QCOMPARE(QDir(f.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Contacts"});
    }
    const Status c = f.store.addContact(QStringLiteral("Base"), name);
    QCOMPARE(c.ok(), contactOk);
    QCOMPARE(f.store.group(QStringLiteral("Base"))->contacts, contactOk ? QStringList{name} : QStringList{});
}

void TestContacts::duplicatesIgnoreLetterCase()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("Family"), QString()).ok());
    const Status dup = f.store.addGroup(QStringLiteral("FAMILY"), QString());
    QVERIFY(!dup.ok());
    QVERIFY(dup.error().contains(QStringLiteral("already exists")));
    QCOMPARE(f.read(f.store.groupsFile()), QStringList{QStringLiteral("Family")});

    QVERIFY(f.store.addContact(QStringLiteral("Family"), QStringLiteral("Anne")).ok());
    // Contact names within a group must also be unique regardless of case.
    QVERIFY(!f.store.addContact(QStringLiteral("Family"), QStringLiteral("aNNE")).ok());
    QCOMPARE(f.store.group(QStringLiteral("Family"))->contacts, QStringList{QStringLiteral("Anne")});
}

void TestContacts::deleteGroupRemovesItsFiles()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("A"), QString()).ok());
    QVERIFY(f.store.addGroup(QStringLiteral("B"), QString()).ok());
    QVERIFY(f.store.addContact(QStringLiteral("B"), QStringLiteral("Bob")).ok());
    const GroupData before = *f.store.group(QStringLiteral("B"));

    // Deletion ignores case and removes the group's three files and its Groups.cc entry, leaving
    // B's files and content as they were.
    QVERIFY(f.store.deleteGroup(QStringLiteral("a")).ok());
    QCOMPARE(f.read(f.store.groupsFile()), QStringList{QStringLiteral("B")});
    QStringList left = QDir(f.dir()).entryList(QDir::Files);
    left.sort();
    QCOMPARE(left, (QStringList{"B-key1.cc", "B-key2.cc", "B.cc", "Groups.cc"}));
    const GroupData after = *f.store.group(QStringLiteral("B"));
    QCOMPARE(after.keys, before.keys);
    QCOMPARE(after.contacts, before.contacts);

    // The group is already gone, so deleting it again fails.
    QVERIFY(!f.store.deleteGroup(QStringLiteral("A")).ok());
    // The name is free again and makes a fresh group.
    QVERIFY(f.store.addGroup(QStringLiteral("A"), QString()).ok());
    // The re-created group starts with a single new key and inherits nothing from the deleted one.
    QCOMPARE(f.store.group(QStringLiteral("A"))->keys.size(), 1);
}

void TestContacts::contactsAddAndDelete()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("G"), QString()).ok());
    for (const char* name : {"Anne", "Bob", "Carl"})
        QVERIFY(f.store.addContact(QStringLiteral("G"), QString::fromLatin1(name)).ok());
    // Deletion ignores case, and the remaining contacts keep their order.
    QVERIFY(f.store.deleteContact(QStringLiteral("G"), QStringLiteral("bob")).ok());
    QCOMPARE(f.read(f.store.contactFile(QStringLiteral("G"))), (QStringList{"Anne", "Carl"}));
    QVERIFY(!f.store.deleteContact(QStringLiteral("G"), QStringLiteral("Bob")).ok());
    QVERIFY(!f.store.addContact(QStringLiteral("Missing"), QStringLiteral("Dan")).ok());
}

void TestContacts::reservedGroup()
{
    Fixture f;
    const QString key = generateKey(200);
    f.installReservedGroup(key);
    QVERIFY(f.store.addGroup(QStringLiteral("Mine"), QString()).ok());
    const QDir dir(f.dir());
    const QStringList filesBefore = dir.entryList(QDir::Files);

    struct Attempt
    {
        const char* what;
        Status status;
    };
    // All six calls run while the array is built, before any result is checked; each must fail and
    // name the group in its message, and no file may be added or removed.
    const Attempt attempts[] = {
        {"create", f.store.addGroup(ReservedGroup, QString())},
        {"delete", f.store.deleteGroup(ReservedGroup)},
        {"delete, other case", f.store.deleteGroup(QStringLiteral("Visible By All Reader"))},
        {"add contact", f.store.addContact(ReservedGroup, QStringLiteral("Zoe"))},
        {"delete contact", f.store.deleteContact(ReservedGroup, QStringLiteral("Everybody"))},
        {"add key", f.store.addKey(ReservedGroup, QString())},
    };
    for (const Attempt& a : attempts) {
        QVERIFY2(!a.status.ok(), a.what);
        QVERIFY2(a.status.error().contains(ReservedGroup), qPrintable(a.status.error()));
    }
    QCOMPARE(dir.entryList(QDir::Files), filesBefore);
    const GroupData g = *f.store.group(ReservedGroup);
    QCOMPARE(g.keys, QStringList{key});
    QCOMPARE(g.contacts, QStringList{QStringLiteral("Everybody")});
    // The reserved group stays first in the list, where installReservedGroup put it.
    QCOMPARE(f.read(f.store.groupsFile()), (QStringList{ReservedGroup, QStringLiteral("Mine")}));

    // Its key can still be handed out.
    const QString out = f.root() + QStringLiteral("/reserved.cc");
    // Ten characters in the first part and none in the rest meet the export minimum.
    const QStringList parts = {QStringLiteral("0123456789"), QString(), QString(), QString()};
    QVERIFY(f.store.exportKey(ReservedGroup, 0, parts, out).ok());
    // The export file holds the four parts, then the key, one per line.
    QCOMPARE(f.read(out), parts + QStringList{key});
}

void TestContacts::exportKeyFile()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("G"), QStringLiteral("pp")).ok());
    QVERIFY(f.store.addKey(QStringLiteral("G"), QStringLiteral("pp")).ok());
    const QStringList keys = f.store.group(QStringLiteral("G"))->keys;
    const QString out = f.root() + QStringLiteral("/G.cc");
    // A file that already exists at the target is overwritten.
    QVERIFY(test::writeAll(out, "an older file"));
    const QStringList parts = {QStringLiteral("Part \u00E9 1"), QString(40, QLatin1Char('x')), QString(),
                               QStringLiteral("p4")};
    // The group name matches regardless of case; index 1 selects the second key.
    QVERIFY(f.store.exportKey(QStringLiteral("g"), 1, parts, out).ok());
    const QStringList lines = f.read(out);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.mid(0, 4), parts);
    QCOMPARE(lines[4], keys[1]);

    // Only indexes 0 and 1 exist, so 2 and -1 fail, as does an unknown group, and none of them
    // alters the file already written.
    QVERIFY(!f.store.exportKey(QStringLiteral("G"), 2, parts, out).ok());
    QVERIFY(!f.store.exportKey(QStringLiteral("G"), -1, parts, out).ok());
    QVERIFY(!f.store.exportKey(QStringLiteral("Nope"), 0, parts, out).ok());
    QCOMPARE(f.read(out)[4], keys[1]);
}

void TestContacts::exportRefusals_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<bool>("accepted");
    // The rows put the minimum at ten characters in all, since 3+3+3+1 passes and 3+3+3+0 fails; a
    // part may hold up to 40 characters and no line break, and there must be exactly four parts.
    QTest::newRow("10,0,0,0") << QStringList{QString(10, 'a'), "", "", ""} << true;
    QTest::newRow("3,3,3,1") << QStringList{"abc", "def", "ghi", "j"} << true;
    QTest::newRow("40 each") << QStringList(4, QString(40, 'a')) << true;
    QTest::newRow("3,3,3,0") << QStringList{"abc", "def", "ghi", ""} << false;
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << false;
    QTest::newRow("41 characters") << QStringList{QString(41, 'a'), "", "", ""} << false;
    QTest::newRow("line feed") << QStringList{"abcdef\nghij", "", "", ""} << false;
    QTest::newRow("carriage return") << QStringList{"abcdefghij", "", "x\ry", ""} << false;
    QTest::newRow("three parts") << QStringList{"abcdefghij", "", ""} << false;
    QTest::newRow("five parts") << QStringList{"abcdefghij", "", "", "", ""} << false;
    QTest::newRow("outside the code page") << QStringList{QStringLiteral("abcdefghij\u4E00"), "", "", ""} << false;
}

void TestContacts::exportRefusals()
{
    QFETCH(QStringList, parts);
    QFETCH(bool, accepted);
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("G"), QString()).ok());
    const QString out = f.root() + QStringLiteral("/k.cc");
    const Status s = f.store.exportKey(QStringLiteral("G"), 0, parts, out);
    QCOMPARE(s.ok(), accepted);
    // A refused export creates no file.
    QCOMPARE(QFile::exists(out), accepted);
    if (!accepted)
        QVERIFY(!s.error().isEmpty());
}

void TestContacts::tamperedGroupListTouchesNothingOutside()
{
    Fixture f;
    QVERIFY(f.store.addGroup(QStringLiteral("Good"), QString()).ok());
    listfile::ListFile list(Password);
    // The group list is rewritten directly with an entry that points outside the Contacts folder.
    QVERIFY(list.write(f.store.groupsFile(), {QStringLiteral("Good"), QStringLiteral("../victim")}).ok());
    const QString victim = f.root() + QStringLiteral("/victim.cc");
    QVERIFY(test::writeAll(victim, "precious"));

    // No path is built for such a name and every operation on it fails, so the file outside keeps
    // its contents while the good group still reads.
    QVERIFY(f.store.contactFile(QStringLiteral("../victim")).isEmpty());
    QVERIFY(!f.store.group(QStringLiteral("../victim")).ok());
    QVERIFY(!f.store.deleteGroup(QStringLiteral("../victim")).ok());
    QVERIFY(!f.store.addContact(QStringLiteral("../victim"), QStringLiteral("x")).ok());
    QVERIFY(!f.store.addKey(QStringLiteral("../victim"), QString()).ok());
    QCOMPARE(test::readAll(victim), QByteArray("precious"));
    QVERIFY(f.store.group(QStringLiteral("Good")).ok());
}

void TestContacts::missingGroupList()
{
    Fixture f;
    const Result<QStringList> groups = f.store.groups();
    QVERIFY(!groups.ok());
    // A missing group list is an error that names Groups.cc, yet adding the first group creates
    // the list.
    QVERIFY(groups.error().contains(QStringLiteral("Groups.cc")));
    QVERIFY(f.store.addGroup(QStringLiteral("First"), QString()).ok());
    QCOMPARE(*f.store.groups(), QStringList{QStringLiteral("First")});

    // A list that exists but cannot be read is never overwritten.
    QVERIFY(QFile::remove(f.store.groupsFile()));
    // A directory in its place makes the list unreadable: adding then fails, the directory
    // survives and no file for the new group appears.
    QVERIFY(QDir().mkdir(f.store.groupsFile()));
    QVERIFY(!f.store.addGroup(QStringLiteral("Second"), QString()).ok());
    QVERIFY(QFileInfo(f.store.groupsFile()).isDir());
    QVERIFY(!QFile::exists(f.store.contactFile(QStringLiteral("Second"))));
}

// Supplies main without a GUI application; the moc include is needed for the Q_OBJECT class
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestContacts)
#include "test_contacts.moc"
