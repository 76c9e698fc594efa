// The access lock: the hidden text of the lock record, the Change password window that writes it,
// and the access-mode window whose size is the no-lock marker.
#include "common/testdialogs.h"
#include "composer/accessmodewindow.h"
#include "composer/changepasswordwindow.h"
#include "core/accesslock.h"
#include "core/carrier.h"
#include "core/listfile.h"
#include "fakedocument.h"
#include "imaging/codecs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::accesslock;

// Every test slot runs on its own freshly made installation, which init builds before the slot
// starts. The private helper reads the lock record back the way the program's start-up check does.
// This way a test can write through a window and then inspect what a later start would see.
class TestLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Program folder of the current slot's installation, set anew by init.
    QString m_root;
    // Counts the slots run so far and names each installation's subfolder i1, i2 and so on, so no
    // slot sees another's files.
    int m_case = 0;

    // What the start-up check reads: the record deciphered, decoded and its hidden text.
    QByteArray recordText()
    {
        const InstallationConstants k;
        // The record is a picture file enciphered with the constant lock-record password, found
        // under the installation root.
        Result<QByteArray> png =
            listfile::readEncipheredBytes(m_root + "/Contacts/Contact.dll", k.accessLockPassword());
        // A failed step returns bracketed text rather than an empty array, so a QCOMPARE against
        // the expected record prints which step failed.
        if (!png)
            return "<unreadable: " + png.error().toUtf8() + ">";
        Result<Picture> pic = imaging::decode(*png);
        if (!pic)
            return "<not a picture>";
        // The hidden text read from the picture's raster is what stateOf and verify are given in
        // these tests.
        return ReadHiddenText(pic->rasterView());
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // All installations sit inside the one temporary directory held for the whole class and
        // removed with it.
        const QString base = m_dir.filePath(QStringLiteral("i%1").arg(++m_case));
        QVERIFY(test::makeInstallation(base));
        m_root = base + "/Orvelle Free";
    }

    void hashTextIsSelfDescribingSaltedAndVerifies()
    {
        const QString password = QStringLiteral("correct horse \u00E9t\u00E9 42");
        // lockText is called twice on the same password so the two results can be compared.
        const QByteArray a = lockText(password);
        const QByteArray b = lockText(password);
        // The text has four '$'-separated fields: the scheme name, a second field pinned here to
        // 600000, then a base64 salt and a base64 hash.
        const QList<QByteArray> f = a.split('$');
        QCOMPARE(f.size(), 4);
        QCOMPARE(f[0], QByteArray("pbkdf2-sha256"));
        QCOMPARE(f[1], QByteArray("600000"));
        QCOMPARE(QByteArray::fromBase64(f[2]).size(), SaltBytes);
        QCOMPARE(QByteArray::fromBase64(f[3]).size(), HashBytes);
        QVERIFY(a != b); // a fresh salt each time
        // The plain password in UTF-8 must appear nowhere in the stored text.
        QVERIFY(!a.contains(password.toUtf8()));
        QVERIFY(verify(a, password));
        QVERIFY(verify(b, password));
        // A shortened password, a change of case and an empty password are all refused.
        QVERIFY(!verify(a, password.left(password.size() - 1)));
        QVERIFY(!verify(a, password.toUpper()));
        QVERIFY(!verify(a, QString()));
        // Any hash text counts as Locked, whatever the no-lock marker is.
        QCOMPARE(stateOf(a, InstallationConstants().noLockMarker()), LockState::Locked);
    }

    void tamperedHashTextNeverOpens()
    {
        const QByteArray good = lockText(QStringLiteral("0123456789"));
        QList<QByteArray> f = good.split('$');
        QByteArray flipped = QByteArray::fromBase64(f[3]);
        // Flipping the lowest bit of the first hash byte gives a hash that differs in one bit
        // only, and verify must still refuse the right password.
        flipped[0] = char(flipped[0] ^ 1);
        const QByteArray otherHash = f[0] + '$' + f[1] + '$' + f[2] + '$' + flipped.toBase64();
        QVERIFY(!verify(otherHash, QStringLiteral("0123456789")));
        // A second field of 0 and a hash field that is not base64 are refused too, so a malformed
        // record never verifies.
        QVERIFY(!verify(f[0] + "$0$" + f[2] + '$' + f[3], QStringLiteral("0123456789")));
        QVERIFY(!verify(f[0] + "$600000$" + f[2] + "$!!", QStringLiteral("0123456789")));
        // Three fields are not enough to be taken as hash text.
        QVERIFY(!isHashText(f[0] + "$600000$" + f[2]));
    }

    void legacyPlainPasswordAndMarker()
    {
        const QString marker = InstallationConstants().noLockMarker();
        QCOMPARE(marker, QStringLiteral("#32712#"));
        // stateOf decides by content: a record equal to the marker gives NoLock, an empty record
        // gives Missing, and any other content gives Locked.
        QCOMPARE(stateOf(marker.toLatin1(), marker), LockState::NoLock);
        QCOMPARE(stateOf(QByteArray(), marker), LockState::Missing);
        // An older record holds the password itself, in Windows-1252.
        const QByteArray legacy("Mot-de-passe-\xE9t\xE9");
        QCOMPARE(stateOf(legacy, marker), LockState::Locked);
        // The typed password is matched against the legacy text in Windows-1252, so the accented
        // letters match, while case and length must still agree.
        QVERIFY(verify(legacy, QStringLiteral("Mot-de-passe-\u00E9t\u00E9")));
        QVERIFY(!verify(legacy, QStringLiteral("mot-de-passe-\u00E9t\u00E9")));
        QVERIFY(!verify(legacy, QStringLiteral("Mot-de-passe-\u00E9t")));
    }

    void accessModeWindowSizeIsTheMarker()
    {
        const InstallationConstants k;
        AccessModeWindow form5(k);
        QCOMPARE(form5.objectName(), QStringLiteral("Form5"));
        // The window's object name and fixed size are pinned, and the marker it exposes must equal
        // the installation constants' one.
        QCOMPARE(form5.size(), QSize(232, 141));
        QCOMPARE(form5.noLockMarker(), k.noLockMarker());
        // Constructing the window does not show it.
        QVERIFY(!form5.isVisible());
    }

    void okRule_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("enabled");
        // Two empty fields enable OK, since OK then removes the lock instead of setting one.
        QTest::newRow("both empty: remove the lock") << ""
                                                     << "" << true;
        // Nine characters against ten pins the shortest accepted password at ten; the
        // forty-character row, with maxLength 40, pins the longest.
        QTest::newRow("nine characters") << "123456789"
                                         << "123456789" << false;
        QTest::newRow("ten characters") << "1234567890"
                                        << "1234567890" << true;
        QTest::newRow("forty characters") << QString(40, 'x') << QString(40, 'x') << true;
        // The fields must match exactly, so a difference in letter case or one field left empty
        // disables OK.
        QTest::newRow("confirmation differs") << "1234567890"
                                              << "1234567891" << false;
        QTest::newRow("confirmation only") << ""
                                           << "1234567890" << false;
        QTest::newRow("first only") << "1234567890"
                                    << "" << false;
        QTest::newRow("case differs") << "Abcdefghij"
                                      << "abcdefghij" << false;
    }

    void okRule()
    {
        QFETCH(QString, first);
        QFETCH(QString, confirm);
        QFETCH(bool, enabled);
        ChangePasswordWindow form11(m_root);
        QCOMPARE(form11.objectName(), QStringLiteral("Form11"));
        form11.newPasswordField->setText(first);
        form11.confirmationField->setText(confirm);
        QCOMPARE(form11.OkButton->isEnabled(), enabled);
        QCOMPARE(form11.newPasswordField->maxLength(), 40);
    }

    void toggleShowsAndMasks()
    {
        ChangePasswordWindow form11(m_root);
        QCOMPARE(form11.newPasswordField->echoMode(), QLineEdit::Password);
        QCOMPARE(form11.confirmationField->echoMode(), QLineEdit::Password);
        // ViewPassword switches both fields together between Password and Normal echo, and a
        // second click masks them again.
        form11.ViewPassword->click();
        QCOMPARE(form11.newPasswordField->echoMode(), QLineEdit::Normal);
        QCOMPARE(form11.confirmationField->echoMode(), QLineEdit::Normal);
        form11.ViewPassword->click();
        QCOMPARE(form11.newPasswordField->echoMode(), QLineEdit::Password);
    }

    // Lock, "restart" (read the record again as the start-up check does), right and wrong password,
    // then remove the lock.
    void setRestartVerifyAndRemove()
    {
        // A fresh installation starts with the marker as its record, meaning no lock.
        QCOMPARE(recordText(), QByteArray("#32712#"));
        const QString password = QStringLiteral("Tr\u00E8s-secret-2026");
        ScopedTestDialogs d;
        {
            // The window lives in its own scope and is destroyed before the record is read back,
            // as a later start would find it.
            ChangePasswordWindow form11(m_root);
            form11.newPasswordField->setText(password);
            form11.confirmationField->setText(password);
            // The information box is expected before the click that raises it.
            d->expectInformation();
            form11.OkButton->click();
            QCOMPARE(d->lastText(), QStringLiteral("Your new password has been saved."));
            QCOMPARE(form11.result(), int(QDialog::Accepted));
            // After saving, the window empties the password field.
            QVERIFY(form11.newPasswordField->text().isEmpty());
        }
        const QByteArray locked = recordText();
        QVERIFY(isHashText(locked));
        // The stored text is hash text and holds no part of the password.
        QVERIFY(!locked.contains("secret"));
        QCOMPARE(stateOf(locked, InstallationConstants().noLockMarker()), LockState::Locked);
        QVERIFY(verify(locked, password));
        QVERIFY(!verify(locked, QStringLiteral("tr\u00E8s-secret-2026")));
        QVERIFY(!verify(locked, QString()));
        // The picture is still the About picture: same size, readable.
        const InstallationConstants k;
        Result<QByteArray> png =
            listfile::readEncipheredBytes(m_root + "/Contacts/Contact.dll", k.accessLockPassword());
        QVERIFY(png.ok());
        Result<Picture> pic = imaging::decode(*png);
        QVERIFY(pic.ok());
        // The record stays a readable picture of the About picture's size; only its hidden text
        // changes.
        QCOMPARE(pic->width(), k.aboutWidth);
        QCOMPARE(pic->height(), k.aboutHeight);

        ChangePasswordWindow again(m_root);
        d->expectInformation();
        // With both fields empty, OK writes the marker back, and the start-up state becomes NoLock
        // again.
        again.OkButton->click(); // both fields empty: no lock
        QCOMPARE(recordText(), QByteArray("#32712#"));
        QCOMPARE(stateOf(recordText(), k.noLockMarker()), LockState::NoLock);
    }

    void unreadableRecordIsReportedAndNothingWritten()
    {
        const QString record = m_root + "/Contacts/Contact.dll";
        // With the record removed, reading it fails before anything is written.
        QVERIFY(QFile::remove(record));
        ScopedTestDialogs d;
        ChangePasswordWindow form11(m_root);
        form11.newPasswordField->setText(QStringLiteral("0123456789"));
        form11.confirmationField->setText(QStringLiteral("0123456789"));
        d->expectError();
        form11.OkButton->click();
        // The error names the record file, no file is created in its place and the window is not
        // accepted.
        QVERIFY(d->lastText().contains(QStringLiteral("Contact.dll")));
        QVERIFY(!QFile::exists(record));
        QVERIFY(form11.result() != int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestLock)
#include "test_lock.moc"
