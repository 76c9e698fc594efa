// The reader's reveal without its window: every open road (a file, downloaded bytes, a ThumbLink
// thumbnail's link) against every way an open fails and every answer of the admission, read from the
// outcome the window would render.
#include "readerfixture.h"

#include "common/textcatalogue.h"
#include "core/contacts.h"
#include "reader/readertexts.h"
#include "reader/revealcontroller.h"

using namespace orvelle;
using namespace orvelle::test;

namespace {

using Screen = RevealOutcome::Screen;
using Kind = RevealMessage::Kind;
using Placeholder = RevealOutcome::Placeholder;

// The outcome a row expects. Its defaults (an empty screen, no message, nothing authorized, no
// placeholder, no text) are the starting point every builder below changes only where a row
// differs.
struct Expected
{
    Screen screen = Screen::Empty;
    Kind kind = Kind::None;
    int id = 0; // the catalogue text; -1: words of their own, not empty
    bool authorized = false;
    bool offerKey = false; // on the roads that may offer one
    // Compared straight against the outcome's ended flag; only the own-error and
    // missing-placeholder expectations set it.
    bool ended = false;
    Placeholder placeholder = Placeholder::None;
    // When true, outcomes requires the revealed text to equal HiddenText exactly; when false, it
    // requires an empty string.
    bool text = false;
    bool sealed = false;
};

// Builds the expectation for a window that keeps what it showed. Only screen, kind and id change,
// so authorized, offerKey and the rest stay false.
Expected unchanged(Kind kind, int id)
{
    Expected e;
    e.screen = Screen::Unchanged;
    e.kind = kind;
    e.id = id;
    return e;
}

// Called with no arguments it gives the all-default expectation: an empty screen and no message.
// The "access mode names no key" row relies on this.
Expected empty(Kind kind = Kind::None, int id = 0, bool ended = false)
{
    Expected e;
    e.kind = kind;
    e.id = id;
    e.ended = ended;
    return e;
}

// Every reveal is authorized and carries no message: kind stays None and id 0. offerKey is false
// unless the caller asks for it, and only the key-sending row does.
Expected revealed(Placeholder placeholder, bool text, bool sealed, bool offerKey = false)
{
    Expected e;
    e.screen = Screen::Revealed;
    e.authorized = true;
    e.placeholder = placeholder;
    e.text = text;
    e.sealed = sealed;
    e.offerKey = offerKey;
    return e;
}

// The accented letter, em dash and euro sign check that the text comes back as UTF-8. note.txt is
// written with one more newline than this, yet outcomes compares against this string, so the
// reveal must not keep that final newline.
const QString HiddenText = QString::fromUtf8("Première ligne — 12 €\n\nthird line");

} // namespace

// Needed so QTest::addColumn<Expected> and QFETCH can carry the struct through the data table.
Q_DECLARE_METATYPE(Expected)

class TestRevealController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The composer installation the orvelle tool hides into; the Family group and its keys are
    // created there.
    QString m_free;
    QString m_reader;          // the installation every row reads
    QString m_withoutStandIns; // one whose placeholder pictures are missing
    // The Family group's two keys read from the composer's contacts. The "family first" store
    // holds only the first; "family" holds both.
    QStringList m_familyKeys;
    // Each entry is snapshotted by changing the reader's store and reading its bytes back;
    // useStore writes one back before each row.
    QMap<QString, QByteArray> m_stores; // the key store files by the name the rows give them

    // Every fixture lives in the temporary directory, so all of it goes when the test object is
    // destroyed.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString storePath(const QString& root) const { return Installation(root).path(QStringLiteral("Config/IDKey.cc")); }

    // A controller over the given installation, with constants loaded from its reader ini file;
    // rows use English unless a language is passed.
    RevealController controller(const QString& root, int language = TextCatalogue::English) const
    {
        const Installation installation(root);
        RevealController c(
            installation, InstallationConstants::load(installation.path(QString::fromLatin1(Installation::ReaderIni))));
        c.setLanguage(language);
        return c;
    }

    // "unreadable" is a folder where the store's file should be.
    void useStore(const QString& root, const QString& name)
    {
        const QString path = storePath(root);
        // An earlier "unreadable" row leaves a folder at the store's path. It must be removed
        // first, or writing the store's bytes would target a directory.
        if (QFileInfo(path).isDir())
            QVERIFY(QDir(path).removeRecursively());
        if (name == QLatin1String("unreadable")) {
            // The file goes first so mkpath can put a folder in its place.
            QFile::remove(path);
            QVERIFY(QDir().mkpath(path));
            return;
        }
        // A store name missing from m_stores fails with that name printed.
        QVERIFY2(m_stores.contains(name), qPrintable(name));
        QVERIFY(writeAll(path, m_stores.value(name)));
    }

private slots:
    // Builds three reader-side installations, the carriers the tool makes, the hand-crafted
    // carriers, and finally the key-store snapshots. The Family group and key must exist before
    // any Family carrier is hidden.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The carriers come from the built orvelle binary, so the test cannot run without it.
        QVERIFY2(QFile::exists(QStringLiteral(ORVELLE_BIN_DIR "/orvelle")),
                 "build the orvelle and make-installation targets");
        QVERIFY(makeInstallation(file("composer")));
        m_free = file("composer/Orvelle Free");
        QVERIFY(makeInstallation(file("reader")));
        m_reader = file("reader/Orvelle Reader");
        // A third installation whose four placeholder files are deleted serves the rows with
        // standIns false.
        QVERIFY(makeInstallation(file("stand-ins")));
        m_withoutStandIns = file("stand-ins/Orvelle Reader");
        for (const char* standIn : {"Config/01.dat", "Config/02.dat", "Config/03.dat", "Config/04.dat"})
            QVERIFY(QFile::remove(Installation(m_withoutStandIns).path(QLatin1String(standIn))));

        QVERIFY(writePng(file("visible.png"), noisePicture(400, 300, 1)));
        QVERIFY(writePng(file("large.png"), noisePicture(1000, 800, 7)));
        // The hidden JPEG is 220 pixels wide; outcomes checks that width for the image-and-text
        // reveal.
        Result<QByteArray> jpg = imaging::encodeJpeg(noisePicture(220, 210, 2));
        QVERIFY(jpg.ok());
        QVERIFY(writeAll(file("secret.jpg"), *jpg));
        QVERIFY(writeAll(file("note.txt"), HiddenText.toUtf8() + "\n"));
        QVERIFY(writeAll(file("thumb.png"), pngBytes(150, 300, 6)));

        // The group every carrier readable by any reader is hidden for.
        const QString all = QStringLiteral("VISIBLE BY ALL READER");
        // Fails on a non-zero exit code, printing the arguments and the tool's error output.
        auto tool = [](const QStringList& args) {
            const ToolRun r = orvelleTool(args);
            QVERIFY2(r.code == 0, qPrintable(args.join(' ') + ": " + r.err));
        };
        auto hide = [&](const QStringList& args) { tool(QStringList{"hide", "--composer-dir", m_free} + args); };
        const QStringList visible{"--visible", file("visible.png")};
        hide(visible + QStringList{"--image", file("secret.jpg"), "--text", file("note.txt"), "--group", all, "--out",
                                   file("ordinary.png")});
        hide(visible + QStringList{"--text", file("note.txt"), "--group", all, "--out", file("textonly.png")});
        // The group and its key are added before the three Family carriers and the key-sending one
        // are hidden.
        tool({"group", "add", "--composer-dir", m_free, "Family"});
        tool({"key", "add", "--composer-dir", m_free, "Family"});
        hide(visible + QStringList{"--text", file("note.txt"), "--group", "Family", "--out", file("family.png")});
        hide(visible + QStringList{"--text", file("note.txt"), "--group", "Family", "--no-seal", "--out",
                                   file("family-open.png")});
        hide(visible + QStringList{"--text", file("note.txt"), "--group", "Family", "--stealth", "--out",
                                   file("family-stealth.png")});
        // The key-sending carrier gets no visible picture argument, unlike every other hide.
        hide({"--key-sending", "--group", "Family", "--out", file("keysending.png")});
        // Makes a ThumbLink carrier from thumb.png, passed with the suffix exactly as written,
        // into the given output file.
        auto thumbLink = [&](const QStringList& options, const QString& carrier, const QString& out) {
            tool(QStringList{"thumblink", "make", "--composer-dir", m_free} + options +
                 QStringList{"--carrier", carrier, "--out", out, file("thumb.png") + "|u|n"});
        };
        thumbLink({"--group", all}, file("visible.png"), file("thumblink.png"));
        thumbLink({"--group", "Family"}, file("visible.png"), file("thumblink-sealed.png"));
        // The stealth ThumbLink uses the larger 1000×800 carrier and a 64-pixel thumbnail size.
        thumbLink({"--group", "Family", "--stealth", "--thumb-size", "64"}, file("large.png"),
                  file("thumblink-stealth.png"));

        // reservedKey fills the key lines of the crafted carriers below.
        const QString key = reservedKey();
        QVERIFY(writePng(file("plain.png"), noisePicture(300, 200, 5)));
        QVERIFY(craftNotAnArchive(file("notarchive.png")));
        // badmode feeds the "access mode names no key" row and keysending-jpeg the "key sending as
        // JPEG" row. short-header carries only two header lines, fewer than four.
        QVERIFY(craftCarrier(file("badmode.png"), {"2", "8", key, key, "text"}, pngBytes(220, 220)));
        QVERIFY(craftCarrier(file("keysending-jpeg.png"), {"1", "3", key, "NEWKEY-never-shown"}, pngBytes(2, 2)));
        QVERIFY(craftCarrier(file("short-header.png"), {"0", "8"}, pngBytes(220, 220)));
        // The header is well formed, but the hidden part is words rather than a picture.
        QVERIFY(craftCarrier(file("hidden-unreadable.png"), {"0", "8", key, key, "text"},
                             QByteArray("no picture at all, only words")));
        QVERIFY(writeAll(file("words.png"), "no picture at all, only words"));
        const QByteArray whole = readAll(file("ordinary.png"));
        // The first third of a real carrier, so decoding the picture itself fails.
        QVERIFY(writeAll(file("truncated.png"), whole.left(whole.size() / 3)));

        // The key stores the rows read.
        m_familyKeys =
            ContactsStore(m_free + "/Contacts", InstallationConstants().listFilePassword()).group("Family")->keys;
        QCOMPARE(m_familyKeys.size(), 2);
        const InstallationConstants constants;
        // Snapshots build on each other: the installed store, then with key 0, then with both
        // keys. An empty list is written last, leaving the reader's store empty until useStore
        // restores a row's choice.
        m_stores.insert("normal", readAll(storePath(m_reader)));
        QVERIFY(KeyStore(storePath(m_reader), constants.listFilePassword()).addKey(m_familyKeys[0]).ok());
        m_stores.insert("family first", readAll(storePath(m_reader)));
        QVERIFY(KeyStore(storePath(m_reader), constants.listFilePassword()).addKey(m_familyKeys[1]).ok());
        m_stores.insert("family", readAll(storePath(m_reader)));
        listfile::ListFile list(constants.listFilePassword());
        QVERIFY(list.write(storePath(m_reader), {}).ok());
        m_stores.insert("empty", readAll(storePath(m_reader)));
    }

    // Each case is run on all three roads: 24 cases times 3, plus one file-only row, makes 73
    // rows.
    void outcomes_data()
    {
        QTest::addColumn<QString>("road"); // "file", "download", "thumbnail"
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("standIns"); // the installation holds its placeholder pictures
        QTest::addColumn<Expected>("expected");

        const Expected noHiddenData = empty(Kind::Information, readertext::NoHiddenData);
        // id -1 means the controller's own words: outcomes then requires message id 0 and
        // non-empty text.
        const Expected ownError = empty(Kind::Error, -1, true);
        // Authorized and ended, with only the carrier shown; the error text must name a .dat file.
        Expected standInMissing; // the text-only picture's; the key-sending one's names its own placeholder
        standInMissing.screen = Screen::VisibleOnly;
        standInMissing.kind = Kind::Error;
        standInMissing.id = -1;
        standInMissing.authorized = true;
        standInMissing.ended = true;
        standInMissing.placeholder = Placeholder::TextOnly;
        Expected keySendingStandInMissing = standInMissing;
        keySendingStandInMissing.placeholder = Placeholder::KeySending;
        // An empty screen, yet authorized and offering the key.
        Expected keySendingJpeg = empty();
        keySendingJpeg.authorized = true;
        keySendingJpeg.offerKey = true;
        // An error with its own words, but not ended, unlike ownError.
        Expected hiddenUnreadable = empty(Kind::Error, -1);
        // A ThumbLink carrier leaves the window unchanged and shows the file-offer message.
        const Expected thumbLinkOffer = unchanged(Kind::ThumbLinkOffer, readertext::ThumbLinkFileOffer);

        struct Case
        {
            const char* name;
            const char* carrier;
            const char* store;
            bool standIns;
            Expected expected;
        };
        const Case cases[] = {
            // The picture cannot be had, or is a ThumbLink file: the window stays as it was.
            {"not a picture", "words.png", "normal", true, unchanged(Kind::Error, -1)},
            {"truncated picture", "truncated.png", "normal", true, unchanged(Kind::Error, -1)},
            {"ThumbLink file", "thumblink.png", "normal", true, thumbLinkOffer},
            {"sealed ThumbLink file", "thumblink-sealed.png", "normal", true, thumbLinkOffer},
            {"stealth ThumbLink file, key held", "thumblink-stealth.png", "family", true, thumbLinkOffer},
            // To a reader without the key a stealth ThumbLink file is a plain picture.
            {"stealth ThumbLink file, key unknown", "thumblink-stealth.png", "family first", true, noHiddenData},
            // What the picture holds.
            {"no hidden data", "plain.png", "normal", true, noHiddenData},
            {"fewer than four lines", "short-header.png", "normal", true, noHiddenData},
            {"not an archive", "notarchive.png", "normal", true, ownError},
            {"hidden image unreadable", "hidden-unreadable.png", "normal", true, hiddenUnreadable},
            // The admission.
            {"store unreadable", "ordinary.png", "unreadable", true, ownError},
            {"empty store", "ordinary.png", "empty", true, empty(Kind::Information, readertext::EmptyKeyStore)},
            {"unknown key", "family-open.png", "normal", true, noHiddenData},
            {"sealed for another key", "family.png", "normal", true,
             empty(Kind::Information, readertext::SealedForAnotherKey)},
            {"access mode names no key", "badmode.png", "normal", true, empty()},
            {"image and text", "ordinary.png", "normal", true, revealed(Placeholder::None, true, false)},
            {"text only", "textonly.png", "normal", true, revealed(Placeholder::TextOnly, true, false)},
            {"sealed", "family.png", "family", true, revealed(Placeholder::TextOnly, true, true)},
            {"stealth", "family-stealth.png", "family", true, revealed(Placeholder::TextOnly, true, true)},
            {"stealth, key unknown", "family-stealth.png", "family first", true, noHiddenData},
            {"key sending", "keysending.png", "family first", true,
             revealed(Placeholder::KeySending, false, true, true)},
            // Authorized, but a format the access mode does not show: nothing shown, the key still offered.
            {"key sending as JPEG", "keysending-jpeg.png", "normal", true, keySendingJpeg},
            // A placeholder that cannot be read stops the reveal with the visible picture on screen.
            {"text only, placeholder missing", "textonly.png", "normal", false, standInMissing},
            {"key sending, placeholder missing", "keysending.png", "family first", false, keySendingStandInMissing},
        };
        for (const char* road : {"file", "download", "thumbnail"}) {
            for (const Case& c : cases) {
                Expected e = c.expected;
                // A thumbnail's link never offers a key.
                if (QLatin1String(road) == QLatin1String("thumbnail"))
                    e.offerKey = false;
                QTest::addRow("%s, %s", road, c.name) << QString::fromLatin1(road) << QString::fromLatin1(c.carrier)
                                                      << QString::fromLatin1(c.store) << c.standIns << e;
            }
        }
        // A missing file exists only on the file road, because the other two roads have readAll
        // read the bytes before the reveal.
        QTest::newRow("file, missing") << "file"
                                       << "gone.png"
                                       << "normal" << true << unchanged(Kind::Error, -1);
    }

    void outcomes()
    {
        QFETCH(QString, road);
        QFETCH(QString, carrier);
        QFETCH(QString, store);
        QFETCH(bool, standIns);
        QFETCH(Expected, expected);
        // Rows with standIns false read the installation whose placeholder files were deleted.
        const QString root = standIns ? m_reader : m_withoutStandIns;
        useStore(root, store);
        // For the "unreadable" store the path is a folder, so the snapshot stays empty and the
        // unchanged-store check below is skipped.
        const QByteArray storeBefore = QFileInfo(storePath(root)).isFile() ? readAll(storePath(root)) : QByteArray();
        const RevealController revealer = controller(root);

        const QString path = file(carrier);
        // The address ends in the carrier's name; the download and thumbnail roads get their bytes
        // from the file on disk.
        const QString url = QStringLiteral("http://127.0.0.1:1/") + carrier;
        RevealSource source = road == QLatin1String("file")       ? RevealSource::file(path)
                              : road == QLatin1String("download") ? RevealSource::download(url, readAll(path))
                                                                  : RevealSource::thumbnailLink(url, readAll(path));
        // Collects every percentage the progress callback receives, in order.
        QList<int> shares;
        const RevealOutcome o = revealer.reveal(source, [&shares](int percent) { shares.append(percent); });

        QCOMPARE(o.screen, expected.screen);
        QCOMPARE(o.message.kind, expected.kind);
        if (expected.id < 0) {
            QCOMPARE(o.message.id, 0);
            QVERIFY(!o.message.text.isEmpty());
        } else {
            QCOMPARE(o.message.id, expected.id);
        }
        QCOMPARE(o.authorized, expected.authorized);
        QCOMPARE(o.offerKey, expected.offerKey);
        QCOMPARE(o.ended, expected.ended);
        QCOMPARE(o.placeholder, expected.placeholder);
        QCOMPARE(o.sealed, expected.sealed);
        QCOMPARE(o.text, expected.text ? HiddenText : QString());
        // A reveal only reads the key store.
        if (!storeBefore.isEmpty())
            QCOMPARE(readAll(storePath(root)), storeBefore);
        // Unchanged error rows (no picture, truncated or missing) need no progress and have no
        // pictures to check. The ThumbLink-offer rows go on, so they must report progress and
        // leave both pictures null.
        if (expected.screen == Screen::Unchanged && expected.kind == Kind::Error)
            return;
        QVERIFY(!shares.isEmpty());

        // Whenever something is shown, the visible picture has the decoded carrier's size.
        if (expected.screen == Screen::Revealed || expected.screen == Screen::VisibleOnly) {
            // The carrier as decoded, and the image hidden in it or the reader's stand-in for it.
            const Result<Picture> carrierPicture = imaging::decodeFile(path);
            QCOMPARE(o.visible.width(), carrierPicture->width());
            QCOMPARE(o.visible.height(), carrierPicture->height());
            if (expected.screen == Screen::VisibleOnly) {
                // With its placeholder missing, the hidden picture stays the sender's own: 5
                // pixels wide for Ordinary access and 2 otherwise. These are the widths
                // placeholderFile maps to a file.
                QCOMPARE(o.hidden.width(), o.access == payload::Access::Ordinary ? 5 : 2);
                QVERIFY(o.message.text.contains(QLatin1String(".dat")));
            } else if (expected.placeholder == Placeholder::None) {
                QCOMPARE(o.hidden.width(), 220); // the composer's JPEG
            } else {
                // In English the text-only placeholder is 04.dat and the key-sending one 02.dat,
                // as in placeholderFollowsTheLanguage.
                const QString standIn = expected.placeholder == Placeholder::TextOnly ? QStringLiteral("Config/04.dat")
                                                                                      : QStringLiteral("Config/02.dat");
                const Picture expectedPicture = placeholderPicture(root, standIn);
                QVERIFY(!expectedPicture.isNull());
                QCOMPARE(o.hidden.width(), expectedPicture.width());
                QVERIFY(std::equal(expectedPicture.bgr(),
                                   expectedPicture.bgr() + expectedPicture.width() * 3 * expectedPicture.height(),
                                   o.hidden.bgr()));
            }
            // noHiddenImage is required only for a full reveal that uses the text-only
            // placeholder.
            QCOMPARE(o.noHiddenImage,
                     expected.screen == Screen::Revealed && expected.placeholder == Placeholder::TextOnly);
        } else {
            QVERIFY(o.visible.isNull());
            QVERIFY(o.hidden.isNull());
        }
        // Any key offer must come with KeySending access and a non-empty key.
        if (o.offerKey) {
            QCOMPARE(o.access, payload::Access::KeySending);
            QVERIFY(!o.offeredKey.isEmpty());
        }
        // The "family first" store already holds key 0, so the key keysending.png offers must be
        // the second Family key.
        if (carrier == QLatin1String("keysending.png") && o.authorized)
            QCOMPARE(o.offeredKey, m_familyKeys[1]);
    }

    // The placeholder follows the language and the access mode; other widths are the sender's own.
    void placeholderFollowsTheLanguage_data()
    {
        // Rows label language 1 as English and 2 as French.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        const int ordinary = int(payload::Access::Ordinary);
        const int keySending = int(payload::Access::KeySending);
        // Width 5 with Ordinary and width 2 with KeySending select a file by language; every other
        // pairing, and Access::Other, must give an empty name.
        QTest::newRow("text only, English") << 1 << ordinary << 5 << "Config/04.dat";
        QTest::newRow("text only, French") << 2 << ordinary << 5 << "Config/03.dat";
        QTest::newRow("key sending, English") << 1 << keySending << 2 << "Config/02.dat";
        QTest::newRow("key sending, French") << 2 << keySending << 2 << "Config/01.dat";
        QTest::newRow("ordinary, 2 pixels") << 1 << ordinary << 2 << "";
        QTest::newRow("key sending, 5 pixels") << 1 << keySending << 5 << "";
        QTest::newRow("no access mode") << 1 << int(payload::Access::Other) << 5 << "";
    }

    void placeholderFollowsTheLanguage()
    {
        QFETCH(int, language);
        QFETCH(int, access);
        QFETCH(int, width);
        QFETCH(QString, expected);
        const RevealController revealer = controller(m_reader, language);
        // Each named file must also be readable from the complete installation.
        QCOMPARE(revealer.placeholderFile(payload::Access(access), width), expected);
        if (!expected.isEmpty())
            QVERIFY(revealer.readPlaceholder(expected).ok());
    }

    // OK to the key question: a new key is saved and the picture stays; a key already held is said and
    // the picture goes; a store that cannot be written says why and keeps the picture.
    void offeredKeyIsAdded()
    {
        // This store holds only key 0, so key 1 is new to it.
        useStore(m_reader, QStringLiteral("family first"));
        const RevealController revealer = controller(m_reader);
        const QString key = m_familyKeys[1];
        OfferedKeyOutcome added = revealer.addOfferedKey(key);
        QCOMPARE(added.message.kind, Kind::Information);
        QCOMPARE(added.message.id, int(readertext::KeySaved));
        QVERIFY(added.keepShown);
        // The newly added key must be the store's first entry.
        QCOMPARE(keyStoreEntries(m_reader).first(), key);

        // Adding the same key again reports that it is already present and does not keep the
        // picture.
        added = revealer.addOfferedKey(key);
        QCOMPARE(added.message.id, int(readertext::KeyAlreadyPresent));
        QVERIFY(!added.keepShown);

        // With a folder in place of the store, the save fails with its own error text, keeps the
        // picture and leaves the folder as it was.
        useStore(m_reader, QStringLiteral("unreadable"));
        added = revealer.addOfferedKey(key);
        QCOMPARE(added.message.kind, Kind::Error);
        QVERIFY(!added.message.text.isEmpty());
        QVERIFY(added.keepShown);
        QVERIFY(QFileInfo(storePath(m_reader)).isDir());
    }
};

QTEST_MAIN(TestRevealController)
#include "test_revealcontroller.moc"
