// Save As and `orvelle hide` go through the same hide function: for the same document, group,
// options and random values, the two carriers are the same bytes.
#include "cli/commands.h"
#include "common/settingsfile.h"
#include "common/textcatalogue.h"
#include "common/testdialogs.h"
#include "composer/saveaswindow.h"
#include "core/contacts.h"
#include "core/installation.h"
#include "fakedocument.h"
#include "imaging/codecs.h"
#include "imaging/hide.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace orvelle;

namespace {

// Fills every RGB byte, three per pixel, from a seeded generator. The same seed therefore gives
// the same picture on each call.
Picture noise(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t(rng.generate());
    return p;
}

// The smallest image to hide the tool accepts, smooth so that it stays a few kilobytes.
Picture gradient(int w, int h)
{
    // The uint8_t casts wrap each channel at 256. For example, at x=150, y=120 the third channel
    // is 270, which wraps to 14.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.row(y) + 3 * x;
            px[0] = uint8_t(x);
            px[1] = uint8_t(y);
            px[2] = uint8_t(x + y);
        }
    return p;
}

// Every random input the hide function draws is fixed here. Passing the same values to Save As and
// to the tool is what makes their outputs comparable byte for byte.
imaging::HideEntropy entropy()
{
    imaging::HideEntropy e;
    e.iv = {1, 2, 3, 4, 5, 6, 7, 8};
    e.salt.fill(0x5A);
    e.nonce.fill(0xC3);
    e.encodeTime = QDateTime(QDate(2026, 12, 17), QTime(10, 30, 0));
    e.stepSeed = 0x0123456789ABCDEFull;
    return e;
}

} // namespace

class TestSameCarrier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Settings are pointed at a file in the temporary folder, so the windows never read or
        // write the user's own settings.
        programSettings().setFileName(m_dir.filePath("settings.ini")).ok();
        QVERIFY(programCatalogue().loadProgram(TextCatalogue::Program::Composer).ok());
    }

    void saveAsAndToolWriteTheSameBytes_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("level");
        // The filter index is used both as the CBFilter index and to pick the tool's --filter
        // word, so the two must keep the same order.
        QTest::addColumn<int>("filter"); // 0 none, 1 sub, 2 paeth
        QTest::addColumn<QString>("corner");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stealth");
        QTest::newRow("sealed, level 3, Sub, top-left corner") << "Team" << 3 << 1 << "tl" << "Hello\nworld\n" << false;
        QTest::newRow("reserved group, stored, no filter") << "VISIBLE BY ALL READER" << 0 << 0 << "" << "to all\n" << false;
        QTest::newRow("sealed, Paeth, no text") << "Team" << 7 << 2 << "" << "" << false;
        QTest::newRow("corner with Paeth asked") << "Team" << 5 << 2 << "br" << "one line" << false;
        QTest::newRow("stealth, level 5, Sub") << "Team" << 5 << 1 << "" << "Hello\nworld\n" << true;
        QTest::newRow("stealth, Paeth, no text") << "Team" << 7 << 2 << "" << "" << true;
    }

    void saveAsAndToolWriteTheSameBytes()
    {
        QFETCH(QString, group);
        QFETCH(int, level);
        QFETCH(int, filter);
        QFETCH(QString, corner);
        QFETCH(QString, text);
        QFETCH(bool, stealth);
        const QString base = m_dir.filePath(QStringLiteral("i%1").arg(++m_case));
        QVERIFY(test::makeInstallation(base));
        const QString free = base + "/Orvelle Free";
        const QString out = base + "/out";
        QVERIFY(QDir().mkpath(out));
        // The "Team" group gets one key, so the sealed rows have a recipient in both runs.
        ContactsStore store(free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        QVERIFY(store.addKey("Team", {}).ok());

        const QString visible = out + "/visible.png";
        // A stealth carrier holds a share of the room only: its picture is larger.
        const Picture carrier = stealth ? noise(800, 600, 3) : noise(260, 210, 3);
        QVERIFY(test::writeAll(visible, imaging::encodePng(carrier).value()));
        const QString hidden = out + "/secret.jpg";
        // The hidden image is written as a JPEG, and the document's formatCode says JPEG, so both
        // paths embed the same kind of picture.
        QVERIFY(test::writeAll(hidden, imaging::encodeJpeg(gradient(200, 200)).value()));
        const QString textFile = out + "/text.txt";
        QVERIFY(test::writeAll(textFile, text.toUtf8()));
        const imaging::HideEntropy fixed = entropy();

        test::FakeDocument doc(free);
        doc.visible.setPicture(imaging::decodeFile(visible).value());
        doc.hiddenPath = hidden;
        doc.formatCode = payload::FormatJpeg;
        doc.hidden.setPicture(gradient(200, 200));
        doc.text = text;
        {
            ScopedTestDialogs dialogs;
            SaveAsWindow w(doc);
            // The window keeps a pointer to the fixed entropy, which lives in the enclosing scope,
            // longer than the window.
            w.setEntropyForTests(&fixed);
            w.show();
            w.setFolder(out);
            w.m_fileNameEdit->setText("saveas");
            w.m_groupCombo->setCurrentIndex(w.m_groupCombo->findText(group));
            QVERIFY(w.m_groupCombo->currentIndex() >= 0);
            // Seal is switched on only where the window leaves it enabled.
            if (!w.SealBox->isChecked() && w.SealBox->isEnabled())
                w.SealBox->click();
            // StealthBox is clicked only when its state differs from the row. willStealth() then
            // confirms the window will really hide in stealth mode.
            if (w.StealthBox->isChecked() != stealth)
                w.StealthBox->click();
            QCOMPARE(w.willStealth(), stealth);
            w.CompressV->setValue(level);
            w.CBFilter->setCurrentIndex(filter);
            if (!corner.isEmpty()) // a corner turns Paeth into Sub, here as in the tool
                (corner == "tl" ? w.TL : w.BR)->click();
            w.m_okButton->click();
            // A successful save closes the window. If it stays open, the last dialog text explains
            // why.
            QVERIFY2(!w.isVisible(), qPrintable(dialogs->lastText()));
        }

        // These words repeat the window's settings for the tool: the same installation, pictures,
        // group, level and filter name, plus text, corner and stealth only when the row uses them.
        QStringList words{"--composer-dir", free,   "--visible", visible,     "--image", hidden, "--group",
                          group,            "--out", out + "/tool.png", "--level", QString::number(level),
                          "--filter",       QStringList{"none", "sub", "paeth"}.at(filter)};
        if (!text.isEmpty())
            words << "--text" << textFile;
        if (!corner.isEmpty())
            words << "--corner" << corner;
        if (stealth)
            words << "--stealth";
        QCOMPARE(cli::cmdHide(words, &fixed), int(cli::Done));

        const QByteArray fromSaveAs = test::readAll(out + "/saveas.png");
        QVERIFY(!fromSaveAs.isEmpty());
        // Both outputs are compared as raw file bytes, not as decoded pictures.
        QVERIFY(fromSaveAs == test::readAll(out + "/tool.png"));
    }

private:
    QTemporaryDir m_dir;
    int m_case = 0;
};

QTEST_MAIN(TestSameCarrier)
#include "test_samecarrier.moc"
