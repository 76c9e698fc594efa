// The one rule by which the reader, its ThumbLink panel and the command-line tool decide what a
// payload shows: every access mode, format code, store state and seal, with the verdict each gives;
// and the same for the thumbnails of ThumbLink files.
#include "core/admission.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "core/seal.h"
#include "core/stealth.h"

#include "support/randomraster.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;
using Verdict = Admission::Verdict;
using ThumbVerdict = ThumbLinkAdmission::Verdict;

namespace {

const QString Password = QStringLiteral("list password");
// ID keys as the composer makes them: 200 generated characters and a personal part.
const QString First = QStringLiteral("Fq7#") + QString(196, QLatin1Char('f')) + QStringLiteral("Anna");
const QString Newest = QStringLiteral("Nq7#") + QString(196, QLatin1Char('n')) + QStringLiteral("Anna");
const QString Stranger = QStringLiteral("Sq7#") + QString(196, QLatin1Char('s')) + QStringLiteral("Marc");

enum class Store { Empty, First, Newest, Both, Stranger, PartOfNewest, Unreadable };

// A payload as the archive reader hands it over: the header lines and a line of text, sealed under
// the key the header names for it when asked (and when the header names one).
payload::Unpacked payloadOf(const QString& mode, const QString& format, bool sealed, const QString& sealUnder = {})
{
    payload::PackInput in;
    in.imageName = QStringLiteral("secret.png");
    in.imageBytes = QByteArray("\x89PNG not really", 15);
    in.imageTime = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    in.encodeTime = in.imageTime;
    in.textEntry = payload::textEntry({mode, format, First, Newest, QStringLiteral("hello")});
    if (sealed)
        in.sealKey = !sealUnder.isEmpty() ? sealUnder : mode == QLatin1String("1") ? First : Newest;
    Result<QByteArray> archive = payload::archiveToHide(in);
    return archive ? payload::openArchive(*archive) : payload::Unpacked{};
}

// The key store of a test, as a file in dir.
bool writeStore(const QTemporaryDir& dir, Store store, QString* path)
{
    *path = dir.filePath(QStringLiteral("IDKey.cc"));
    QStringList keys;
    switch (store) {
    case Store::Empty: break;
    case Store::First: keys = {First}; break;
    case Store::Newest: keys = {Newest}; break;
    case Store::Both: keys = {Newest, First}; break;
    case Store::Stranger: keys = {Stranger}; break;
    case Store::PartOfNewest: keys = {Newest.left(150)}; break;
    case Store::Unreadable: return QDir().mkpath(*path); // a folder where the file should be
    }
    return listfile::ListFile(Password).write(*path, keys).ok();
}

// What a ThumbLink carrier can hold, as the writers make it.
enum class ThumbCarrier {
    Plain,             // a set naming Newest
    Sealed,            // the same, sealed under Newest
    SealedNamingFirst, // sealed under Newest, but naming First: a key holder passing it off as another's
    NoIdentifier,      // a plain set whose page 0 names no key
    NoHiddenData,      // a carrier with nothing hidden
    OtherInstallation, // a plain set hidden under another installation's ThumbLink constants
};

InstallationConstants otherInstallation()
{
    InstallationConstants c;
    c.thumbLinkIntegers[2] += 1;
    return c;
}

// Hides in the carrier what kind says: a set of two thumbnails with their links and notes, or nothing.
void hideThumbLink(const RasterView& carrier, ThumbCarrier kind)
{
    if (kind == ThumbCarrier::NoHiddenData) {
        ClearHiddenText(carrier);
        return;
    }
    thumblink::ThumbSet set;
    set.identifier = kind == ThumbCarrier::SealedNamingFirst ? First
                     : kind == ThumbCarrier::NoIdentifier    ? QString()
                                                             : Newest;
    for (int i = 0; i < 2; ++i) {
        thumblink::Thumbnail t;
        t.width = 8 + i;
        t.height = 6;
        t.rgba = QByteArray(t.width * t.height * 4, char(0xff));
        t.url = QStringLiteral("https://a.test/%1.png").arg(i + 1);
        t.note = QStringLiteral("note %1").arg(i + 1);
        set.thumbnails << t;
    }
    const QByteArray tiff = thumblink::encodeSet(set).value();
    const bool sealed = kind == ThumbCarrier::Sealed || kind == ThumbCarrier::SealedNamingFirst;
    const QByteArray hidden = sealed ? thumblink::setToHide(tiff, Newest).value() : tiff;
    const InstallationConstants constants =
        kind == ThumbCarrier::OtherInstallation ? otherInstallation() : InstallationConstants();
    if (!thumblink::hide(carrier, hidden, constants).ok())
        qFatal("the test's ThumbLink set does not fit its carrier");
}

// What a stealth carrier can hold, as a writer (honest or not) could make it.
enum class StealthHolds {
    Payload,             // an archive whose header names Newest, under Newest
    PayloadUnderFirst,   // the same archive under First: the header names another key than the one that finds it
    SealedPayload,       // a seal under Newest inside
    NoArchive,           // bytes that are no archive, under Newest
    ThumbLinkSet,        // a set naming Newest, under Newest
    SetUnderFirst,       // the same set under First
};

QByteArray thumbSetNaming(const QString& identifier)
{
    thumblink::ThumbSet set;
    set.identifier = identifier;
    thumblink::Thumbnail t;
    t.width = 8;
    t.height = 6;
    t.rgba = QByteArray(t.width * t.height * 4, char(0xff));
    t.url = QStringLiteral("https://a.test/1.png");
    set.thumbnails << t;
    return thumblink::encodeSet(set).value();
}

// Embeds in the picture what kind says.
void hideStealthy(const RasterView& carrier, StealthHolds kind)
{
    payload::PackInput in;
    in.imageName = QStringLiteral("secret.png");
    in.imageBytes = QByteArray("\x89PNG not really", 15);
    in.imageTime = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    in.encodeTime = in.imageTime;
    in.textEntry = payload::textEntry({QStringLiteral("0"), QStringLiteral("8"), First, Newest, QStringLiteral("hi")});
    if (kind == StealthHolds::SealedPayload)
        in.sealKey = Newest;
    QByteArray bytes = payload::archiveToHide(in).value();
    if (kind == StealthHolds::NoArchive)
        bytes = test::randomBytes(300, 9);
    if (kind == StealthHolds::ThumbLinkSet || kind == StealthHolds::SetUnderFirst)
        bytes = thumbSetNaming(Newest);
    const bool underFirst = kind == StealthHolds::PayloadUnderFirst || kind == StealthHolds::SetUnderFirst;
    if (!stealth::embed(carrier, nullptr, bytes, underFirst ? First : Newest).ok())
        qFatal("the test's stealth payload does not fit its carrier");
}

} // namespace

Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(StealthHolds)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(ThumbCarrier)
Q_DECLARE_METATYPE(ThumbVerdict)

class TestAdmission : public QObject
{
    Q_OBJECT

private slots:
    void everyModeStoreAndSeal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<Store>("store");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<bool>("shown");

        // Ordinary pictures are checked against their newest key (line 3), JPEG and PNG are shown.
        QTest::newRow("ordinary JPEG, newest key held") << "0" << "3" << false << Store::Newest << Verdict::Authorized << true;
        QTest::newRow("ordinary PNG, newest key held") << "0" << "8" << false << Store::Both << Verdict::Authorized << true;
        QTest::newRow("ordinary, another format") << "0" << "5" << false << Store::Newest << Verdict::Authorized << false;
        QTest::newRow("ordinary, format with a space") << "0" << "8 " << false << Store::Newest << Verdict::Authorized << false;
        QTest::newRow("ordinary, only the first key held") << "0" << "8" << false << Store::First << Verdict::Unknown << false;
        QTest::newRow("ordinary, a stranger's key") << "0" << "8" << false << Store::Stranger << Verdict::Unknown << false;
        QTest::newRow("ordinary, a part of the key held") << "0" << "8" << false << Store::PartOfNewest << Verdict::Unknown << false;
        QTest::newRow("ordinary, empty store") << "0" << "8" << false << Store::Empty << Verdict::EmptyStore << false;
        QTest::newRow("ordinary, unreadable store") << "0" << "8" << false << Store::Unreadable << Verdict::StoreError << false;
        // Key-sending pictures are checked against the first key (line 2) and offer the newest; only
        // PNG is shown.
        QTest::newRow("key sending PNG, first key held") << "1" << "8" << false << Store::First << Verdict::Authorized << true;
        QTest::newRow("key sending JPEG, first key held") << "1" << "3" << false << Store::First << Verdict::Authorized << false;
        QTest::newRow("key sending, only the newest key held") << "1" << "8" << false << Store::Newest << Verdict::Unknown << false;
        QTest::newRow("key sending, empty store") << "1" << "8" << false << Store::Empty << Verdict::EmptyStore << false;
        // Any other access mode names no key: nothing is looked up, whatever the store holds.
        QTest::newRow("access mode 2") << "2" << "8" << false << Store::Both << Verdict::NoCheckedKey << false;
        QTest::newRow("access mode with a space") << " 0" << "8" << false << Store::Both << Verdict::NoCheckedKey << false;
        QTest::newRow("access mode empty, empty store") << "" << "8" << false << Store::Empty << Verdict::NoCheckedKey << false;
        // Sealed payloads open only with a key of the store; an empty store is said before anything.
        QTest::newRow("sealed ordinary, newest key held") << "0" << "8" << true << Store::Newest << Verdict::Authorized << true;
        QTest::newRow("sealed key sending, first key held") << "1" << "8" << true << Store::First << Verdict::Authorized << true;
        QTest::newRow("sealed, a stranger's key") << "0" << "8" << true << Store::Stranger << Verdict::SealedForAnotherKey << false;
        QTest::newRow("sealed, only the first key held") << "0" << "8" << true << Store::First << Verdict::SealedForAnotherKey << false;
        QTest::newRow("sealed, empty store") << "0" << "8" << true << Store::Empty << Verdict::EmptyStore << false;
        QTest::newRow("sealed, unreadable store") << "0" << "8" << true << Store::Unreadable << Verdict::StoreError << false;
    }

    void everyModeStoreAndSeal()
    {
        QFETCH(QString, mode);
        QFETCH(QString, format);
        QFETCH(bool, sealed);
        QFETCH(Store, store);
        QFETCH(Verdict, verdict);
        QFETCH(bool, shown);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path;
        QVERIFY(writeStore(dir, store, &path));
        KeyStore keyStore(path, Password);

        payload::Unpacked u = payloadOf(mode, format, sealed);
        QCOMPARE(u.status, sealed ? payload::UnpackStatus::Sealed : payload::UnpackStatus::Ok);
        const Admission a = admit(std::move(u), keyStore);
        QCOMPARE(a.verdict, verdict);
        QCOMPARE(a.shown, shown);
        QCOMPARE(a.authorized(), verdict == Verdict::Authorized);
        if (verdict == Verdict::StoreError)
            QVERIFY(!a.error.isEmpty());
        if (verdict == Verdict::Authorized) {
            QCOMPARE(a.payload.sealed, sealed);
            QCOMPARE(a.checkedKey, mode == "1" ? First : Newest);
            QCOMPARE(a.offeredKey, mode == "1" ? Newest : QString());
            QCOMPARE(a.payload.textLines(), QStringList{QStringLiteral("hello")});
        }
    }

    // A key holder could seal a payload whose header names another group's key: the store's key opens
    // the seal, but what it holds is no payload meant for that key.
    void sealNamingAnotherKeyIsNoHiddenData()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("IDKey.cc"));
        QVERIFY(listfile::ListFile(Password).write(path, {First}).ok());
        KeyStore store(path, Password);
        const Admission a = admit(payloadOf("0", "8", true, First), store);
        QCOMPARE(a.verdict, Verdict::NoHiddenData);
        QVERIFY(!a.shown);
    }

    // A stealth carrier opens only for the key that finds it and only as what the reader expects,
    // under the sealed rule; in every other case, an empty or unreadable store included, it reads
    // exactly like a plain picture, for pictures and for ThumbLink files alike.
    void stealthCarriers_data()
    {
        QTest::addColumn<StealthHolds>("holds");
        QTest::addColumn<Store>("store");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<ThumbVerdict>("thumbVerdict");
        QTest::newRow("payload, key in the store")
            << StealthHolds::Payload << Store::Newest << Verdict::Authorized << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("payload, key second in the store")
            << StealthHolds::Payload << Store::Both << Verdict::Authorized << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("payload, another key")
            << StealthHolds::Payload << Store::Stranger << Verdict::NoHiddenData << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("payload, empty store")
            << StealthHolds::Payload << Store::Empty << Verdict::NoHiddenData << ThumbVerdict::EmptyStore;
        QTest::newRow("payload, unreadable store")
            << StealthHolds::Payload << Store::Unreadable << Verdict::NoHiddenData << ThumbVerdict::StoreError;
        QTest::newRow("payload found by a key it does not name")
            << StealthHolds::PayloadUnderFirst << Store::Both << Verdict::NoHiddenData << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("a seal inside")
            << StealthHolds::SealedPayload << Store::Both << Verdict::NoHiddenData << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("no archive inside")
            << StealthHolds::NoArchive << Store::Both << Verdict::NoHiddenData << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("ThumbLink set")
            << StealthHolds::ThumbLinkSet << Store::Both << Verdict::NoHiddenData << ThumbVerdict::Authorized;
        QTest::newRow("ThumbLink set, another key")
            << StealthHolds::ThumbLinkSet << Store::Stranger << Verdict::NoHiddenData << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("ThumbLink set found by a key it does not name")
            << StealthHolds::SetUnderFirst << Store::Both << Verdict::NoHiddenData << ThumbVerdict::NoThumbLinkData;
    }

    void stealthCarriers()
    {
        QFETCH(StealthHolds, holds);
        QFETCH(Store, store);
        QFETCH(Verdict, verdict);
        QFETCH(ThumbVerdict, thumbVerdict);
        QTemporaryDir dir;
        QString path;
        QVERIFY(writeStore(dir, store, &path));
        KeyStore keyStore(path, Password);
        test::RandomRaster picture(300, 200, 11);
        hideStealthy(picture.view, holds);

        const payload::Unpacked ordinary = payload::unpack(picture.view);
        QVERIFY(mayHoldStealthPayload(ordinary));
        const Admission a = admit(ordinary, keyStore, CarrierPixels{picture.view, nullptr});
        QCOMPARE(a.verdict, verdict);
        QCOMPARE(a.stealth, verdict == Verdict::Authorized);
        if (a.authorized()) {
            QVERIFY(a.shown);
            QVERIFY(a.payload.sealed);
            QCOMPARE(a.checkedKey, Newest);
            QCOMPARE(a.payload.textLines(), QStringList{QStringLiteral("hi")});
        }
        // Without the pixels, the same picture is only what the ordinary form finds.
        QCOMPARE(admit(ordinary, keyStore).verdict, ordinary.status == payload::UnpackStatus::NotAnArchive
                                                        ? Verdict::NotAnArchive
                                                        : Verdict::NoHiddenData);

        const ThumbLinkAdmission t = admitThumbLink(picture.view, InstallationConstants(), keyStore);
        QCOMPARE(t.verdict, thumbVerdict);
        QCOMPARE(t.stealth, thumbVerdict == ThumbVerdict::Authorized);
        if (t.authorized()) {
            QVERIFY(t.sealed);
            QCOMPARE(t.set.identifier, Newest);
            QCOMPARE(t.set.thumbnails.size(), 1);
        }
    }

    // What never was a payload of ours is said before the store is read.
    void nothingOfOursNeedsNoStore_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("verdict");
        QTest::newRow("no hidden data") << int(payload::UnpackStatus::NoHiddenData) << int(Verdict::NoHiddenData);
        QTest::newRow("not an archive") << int(payload::UnpackStatus::NotAnArchive) << int(Verdict::NotAnArchive);
        QTest::newRow("entries missing") << int(payload::UnpackStatus::EntriesMissing) << int(Verdict::NoHiddenData);
    }

    void nothingOfOursNeedsNoStore()
    {
        QFETCH(int, status);
        QFETCH(int, verdict);
        QTemporaryDir dir;
        KeyStore missing(dir.filePath(QStringLiteral("no such store")), Password);
        payload::Unpacked u;
        u.status = payload::UnpackStatus(status);
        u.error = QStringLiteral("the archive reader's words");
        const Admission a = admit(std::move(u), missing);
        QCOMPARE(int(a.verdict), verdict);
        QVERIFY(!a.shown);
        if (a.verdict == Verdict::NotAnArchive)
            QCOMPARE(a.error, QStringLiteral("the archive reader's words"));
    }

    // Every verdict for the thumbnails of a ThumbLink file, from carriers as the writers make them.
    void thumbLinkEveryCarrierAndStore_data()
    {
        QTest::addColumn<ThumbCarrier>("carrier");
        QTest::addColumn<Store>("store");
        QTest::addColumn<ThumbVerdict>("verdict");
        QTest::addColumn<bool>("sealed");

        QTest::newRow("plain, key held") << ThumbCarrier::Plain << Store::Newest << ThumbVerdict::Authorized << false;
        QTest::newRow("plain, key among others")
            << ThumbCarrier::Plain << Store::Both << ThumbVerdict::Authorized << false;
        QTest::newRow("plain, a stranger's key")
            << ThumbCarrier::Plain << Store::Stranger << ThumbVerdict::Unknown << false;
        QTest::newRow("plain, a part of the key")
            << ThumbCarrier::Plain << Store::PartOfNewest << ThumbVerdict::Unknown << false;
        QTest::newRow("plain, empty store") << ThumbCarrier::Plain << Store::Empty << ThumbVerdict::EmptyStore << false;
        QTest::newRow("plain, unreadable store")
            << ThumbCarrier::Plain << Store::Unreadable << ThumbVerdict::StoreError << false;
        QTest::newRow("sealed, key held") << ThumbCarrier::Sealed << Store::Both << ThumbVerdict::Authorized << true;
        QTest::newRow("sealed, a stranger's key")
            << ThumbCarrier::Sealed << Store::Stranger << ThumbVerdict::SealedForAnotherKey << true;
        QTest::newRow("sealed, another key of the group")
            << ThumbCarrier::Sealed << Store::First << ThumbVerdict::SealedForAnotherKey << true;
        QTest::newRow("sealed, empty store")
            << ThumbCarrier::Sealed << Store::Empty << ThumbVerdict::EmptyStore << true;
        QTest::newRow("sealed, unreadable store")
            << ThumbCarrier::Sealed << Store::Unreadable << ThumbVerdict::StoreError << true;
        // The store's key opens the seal, and the set inside names a key the store also holds: it
        // must not pass as that key's.
        QTest::newRow("sealed, naming another key")
            << ThumbCarrier::SealedNamingFirst << Store::Both << ThumbVerdict::NoThumbLinkData << true;
        QTest::newRow("no identifier") << ThumbCarrier::NoIdentifier << Store::Both << ThumbVerdict::Unknown << false;
        // What is no set at all still hears about an empty or unreadable store, as every file does.
        QTest::newRow("no hidden data") << ThumbCarrier::NoHiddenData << Store::Both << ThumbVerdict::NoThumbLinkData
                                        << false;
        QTest::newRow("no hidden data, empty store")
            << ThumbCarrier::NoHiddenData << Store::Empty << ThumbVerdict::EmptyStore << false;
        QTest::newRow("no hidden data, unreadable store")
            << ThumbCarrier::NoHiddenData << Store::Unreadable << ThumbVerdict::StoreError << false;
        QTest::newRow("another installation's file")
            << ThumbCarrier::OtherInstallation << Store::Both << ThumbVerdict::NoThumbLinkData << false;
        QTest::newRow("another installation's file, empty store")
            << ThumbCarrier::OtherInstallation << Store::Empty << ThumbVerdict::EmptyStore << false;
    }

    void thumbLinkEveryCarrierAndStore()
    {
        QFETCH(ThumbCarrier, carrier);
        QFETCH(Store, store);
        QFETCH(ThumbVerdict, verdict);
        QFETCH(bool, sealed);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path;
        QVERIFY(writeStore(dir, store, &path));
        KeyStore keyStore(path, Password);

        test::RandomRaster picture(300, 200, 5);
        hideThumbLink(picture.view, carrier);
        const ThumbLinkAdmission a = admitThumbLink(picture.view, InstallationConstants(), keyStore);
        QCOMPARE(a.verdict, verdict);
        QCOMPARE(a.sealed, sealed);
        QCOMPARE(a.authorized(), verdict == ThumbVerdict::Authorized);
        QCOMPARE(a.error.isEmpty(), verdict != ThumbVerdict::StoreError);
        if (verdict == ThumbVerdict::Authorized) {
            QCOMPARE(a.set.identifier, Newest);
            QCOMPARE(a.set.thumbnails.size(), 2);
            QCOMPARE(a.set.thumbnails[1].url, QStringLiteral("https://a.test/2.png"));
            QCOMPARE(a.set.thumbnails[1].note, QStringLiteral("note 2"));
        } else {
            // Nothing of a refused set is handed out.
            QVERIFY(a.set.thumbnails.isEmpty());
            QVERIFY(a.set.identifier.isEmpty());
        }
    }

    // A view with no picture at all gives no bytes: the store is still asked, so that an empty one
    // is said for it as for any file.
    void thumbLinkWithoutBytes_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<ThumbVerdict>("verdict");
        QTest::newRow("keys") << Store::Both << ThumbVerdict::NoThumbLinkData;
        QTest::newRow("empty store") << Store::Empty << ThumbVerdict::EmptyStore;
        QTest::newRow("unreadable store") << Store::Unreadable << ThumbVerdict::StoreError;
    }

    void thumbLinkWithoutBytes()
    {
        QFETCH(Store, store);
        QFETCH(ThumbVerdict, verdict);
        QTemporaryDir dir;
        QString path;
        QVERIFY(writeStore(dir, store, &path));
        KeyStore keyStore(path, Password);
        const ThumbLinkAdmission a = admitThumbLink(QByteArray(), keyStore);
        QCOMPARE(a.verdict, verdict);
        QVERIFY(!a.sealed);
    }
};

QTEST_GUILESS_MAIN(TestAdmission)
#include "test_admission.moc"
