/*
 * Tests FormStorage, which copies named properties of a window's controls to and from a
 * SettingsFile section named after the window's path. Fixture builds one window holding a control
 * of each kind the storage handles, registers one or two properties of each, and gives change(),
 * verifyChanged() and verifyDefaults() to set and check them. Most tests save through one
 * SettingsFile and then read the disk again through a new one, as a restarted program would.
 * Beyond the round trip they cover the stored text forms, boolean words, defaults kept on missing
 * or bad input, restore at first show and write on each close, window placement, sub-path
 * sections, keeping other sections, refusing to overwrite an unreadable file, reporting a failed
 * write, and destroying a window while it is shown.
 */
#include "common/formstorage.h"
#include "common/settingsfile.h"
#include "common/shortcutfield.h"
#include "common/testdialogs.h"
#include "core/installation.h"
#include "support/testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace orvelle;

namespace {

// A control of our own with colour properties, as the colour selectors of the windows declare.
class ColourBox : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor ColorValue MEMBER m_colour)
    Q_PROPERTY(QStringList CustomColors MEMBER m_custom)

public:
    using QWidget::QWidget;
    // Public so tests can set and compare it directly; the MEMBER property above exposes it to the
    // storage as ColorValue. White is the default verifyDefaults expects.
    QColor m_colour = Qt::white;
    QStringList m_custom;
};

// One window with a control of every kind the storage tables name.
struct Fixture
{
    // Declared first, because the member initialisers below run in declaration order and parent
    // every control to this window; destroying it deletes them all.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QCheckBox* D1 = new QCheckBox(window.get());
    QSpinBox* SpinW = new QSpinBox(window.get());
    QComboBox* Translation = new QComboBox(window.get());
    QLabel* Path = new QLabel(QStringLiteral("/default"), window.get());
    QLineEdit* VQuality = new QLineEdit(QStringLiteral("75"), window.get());
    QSlider* TBQ = new QSlider(window.get());
    QToolButton* Lock1 = new QToolButton(window.get());
    QTabWidget* PC1 = new QTabWidget(window.get());
    QAction* N2 = new QAction(window.get());
    ShortcutField* ElHotKey1 = new ShortcutField(window.get());
    ColourBox* ColorBackground = new ColourBox(window.get());
    // Declared after the window, so it is destroyed before the window and its controls.
    std::unique_ptr<FormStorage> storage;

    // Placement defaults to None, so tests that do not check geometry store only the registered
    // items.
    Fixture(SettingsFile& file, const QString& path, FormStorage::Placement placement = FormStorage::Placement::None)
    {
        // The object names become the key prefixes in the file: SpinW's Value is stored as
        // "SpinW.Value".
        const std::pair<QObject*, const char*> names[] = {{D1, "D1"},
                                                          {SpinW, "SpinW"},
                                                          {Translation, "Translation"},
                                                          {Path, "Path"},
                                                          {VQuality, "VQuality"},
                                                          {TBQ, "TBQ"},
                                                          {Lock1, "Lock1"},
                                                          {PC1, "PC1"},
                                                          {N2, "N2"},
                                                          {ElHotKey1, "ElHotKey1"},
                                                          {ColorBackground, "ColorBackground"}};
        for (const auto& [o, n] : names)
            o->setObjectName(QLatin1String(n));
        // The range is widened before the value is set, since a QSpinBox allows only 0 to 99 by
        // default and would clamp 100 and the later 4321.
        SpinW->setRange(0, 10000);
        SpinW->setValue(100);
        Translation->addItems({QStringLiteral("English"), QStringLiteral("Français")});
        TBQ->setRange(0, 100);
        TBQ->setValue(75);
        Lock1->setCheckable(true);
        // The pages get object names because ActivePage is stored as the page's name ("TSOther"),
        // not its index.
        for (const char* page : {"TSWorkspace", "TSShortcuts", "TSOther"}) {
            auto* w = new QWidget;
            w->setObjectName(QLatin1String(page));
            PC1->addTab(w, QLatin1String(page));
        }
        N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        storage = std::make_unique<FormStorage>(window.get(), path, placement, &file);
        // Each call comes before "&& all", so a failed registration does not stop the ones after
        // it; Q_ASSERT checks the result only in debug builds.
        bool all = storage->addItem(D1, QStringLiteral("Checked"));
        all = storage->addItem(SpinW, QStringLiteral("Value")) && all;
        all = storage->addItem(Translation, QStringLiteral("ItemIndex")) && all;
        all = storage->addItem(Path, QStringLiteral("Caption")) && all;
        all = storage->addItem(VQuality, QStringLiteral("Text")) && all;
        all = storage->addItem(TBQ, QStringLiteral("Position")) && all;
        all = storage->addItem(Lock1, QStringLiteral("Down")) && all;
        all = storage->addItem(PC1, QStringLiteral("ActivePage")) && all;
        all = storage->addItem(N2, QStringLiteral("ShortCut")) && all;
        all = storage->addItem(ElHotKey1, QStringLiteral("HotKey")) && all;
        // Two properties of one control: with the ten single items this gives the 12 names
        // storedTextForms counts.
        all = storage->addItems(ColorBackground, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")}) && all;
        Q_ASSERT(all);
    }

    // Every control gets a value unlike its default, so a round trip that loses any of them shows
    // in verifyChanged; the path holds a blank and an ampersand to test text that needs care.
    void change()
    {
        D1->setChecked(true);
        SpinW->setValue(4321);
        Translation->setCurrentIndex(1);
        Path->setText(QStringLiteral("/home/user/Pictures & more"));
        VQuality->setText(QStringLiteral("42"));
        TBQ->setValue(13);
        Lock1->setChecked(true);
        PC1->setCurrentIndex(2);
        N2->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5));
        ElHotKey1->setHotKey(ShortcutCtrl + 'T');
        ColorBackground->m_colour = QColor(10, 20, 30);
        ColorBackground->m_custom = {QStringLiteral("ColorA=FFFFFF"), QStringLiteral("ColorB=000000")};
    }

    // Mirrors change(); the tab is checked by its page's object name, the form in which it is
    // stored.
    void verifyChanged() const
    {
        QVERIFY(D1->isChecked());
        QCOMPARE(SpinW->value(), 4321);
        QCOMPARE(Translation->currentIndex(), 1);
        QCOMPARE(Path->text(), QStringLiteral("/home/user/Pictures & more"));
        QCOMPARE(VQuality->text(), QStringLiteral("42"));
        QCOMPARE(TBQ->value(), 13);
        QVERIFY(Lock1->isChecked());
        QCOMPARE(PC1->currentWidget()->objectName(), QStringLiteral("TSOther"));
        QCOMPARE(N2->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5));
        QCOMPARE(ElHotKey1->hotKey(), ShortcutCtrl + 'T');
        QCOMPARE(ColorBackground->m_colour, QColor(10, 20, 30));
        QCOMPARE(ColorBackground->m_custom,
                 QStringList({QStringLiteral("ColorA=FFFFFF"), QStringLiteral("ColorB=000000")}));
    }

    // Values set by the constructor, which a restore that finds nothing usable must leave alone.
    void verifyDefaults() const
    {
        QVERIFY(!D1->isChecked());
        QCOMPARE(SpinW->value(), 100);
        QCOMPARE(Translation->currentIndex(), 0);
        QCOMPARE(Path->text(), QStringLiteral("/default"));
        QCOMPARE(VQuality->text(), QStringLiteral("75"));
        QCOMPARE(TBQ->value(), 75);
        QVERIFY(!Lock1->isChecked());
        QCOMPARE(PC1->currentIndex(), 0);
        QCOMPARE(N2->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(ElHotKey1->hotKey(), 0);
        QCOMPARE(ColorBackground->m_colour, QColor(Qt::white));
    }
};

// A window whose stored item is one of its own members, as the programs' main windows have.
class OwnValueWindow : public QWidget
{
public:
    // The storage is a child of this window, so Qt deletes it with the window; its only item is
    // read and written through the two lambdas, under "Side.Value" in section "Own".
    explicit OwnValueWindow(SettingsFile& file)
        : m_storage(new FormStorage(this, QStringLiteral("Own"), FormStorage::Placement::None, &file))
    {
        m_storage->addValue(
            QStringLiteral("Side.Value"), [this] { return side; }, [this](const QString& s) { side = s; });
    }
    // Saves in the destructor body, while side and the child storage still exist;
    // windowDestroyedWhileShown checks that a window closed before this writes nothing new here.
    ~OwnValueWindow() override { m_storage->saveAndStopWatching(); }

    QString side = QStringLiteral("left");

private:
    FormStorage* m_storage;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function, so each starts with the Config folder present
    // and no settings file left by an earlier test.
    void init()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Config"))));
        QFile::remove(iniPath());
    }

    void roundTripPerWindowPath_data();
    void roundTripPerWindowPath();
    void storedTextForms();
    void sharedItemBetweenWindows();
    void booleans_data();
    void booleans();
    void missingFileSectionOrItemKeepsDefaults_data();
    void missingFileSectionOrItemKeepsDefaults();
    void restoresOnceAtFirstShowAndWritesOnEveryClose();
    void placementAndState();
    void namedValueUnderSubPath();
    void rewriteKeepsForeignSectionsAndIsAtomic();
    void unreadableFileIsNeverOverwritten();
    void failedWriteAtCloseIsReported();
    void windowDestroyedWhileShown_data();
    void windowDestroyedWhileShown();

private:
    // The file name holds a blank, so every test also covers a path with a space in it.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Config/Orvelle Free.ini")); }
    QTemporaryDir m_dir;
};

void TestSettings::roundTripPerWindowPath_data()
{
    QTest::addColumn<QString>("path");
    // Each row uses a window path as the section name; "Save As" checks a section name with a
    // blank.
    for (const char* p : {"01", "Save As", "ConvAndOpt", "Gen2", "FS", "Gen", "SETUP", "Prev"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestSettings::roundTripPerWindowPath()
{
    QFETCH(QString, path);
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Config"))));
    QFile::remove(iniPath());
    {
        SettingsFile file(iniPath());
        Fixture w(file, path);
        w.storage->restore();
        w.verifyDefaults();
        w.change();
        QVERIFY(w.storage->save().ok());
    }
    // A fresh program: the file is read again from disk.
    SettingsFile file(iniPath());
    // Values are kept as text: the spin box's 4321 is stored as "4321" in the section named after
    // the path.
    QVERIFY(file.sections().contains(path));
    QCOMPARE(file.value(path, QStringLiteral("SpinW.Value")), std::optional<QString>(QStringLiteral("4321")));
    Fixture w(file, path);
    w.storage->restore();
    w.verifyChanged();
}

void TestSettings::storedTextForms()
{
    SettingsFile file(iniPath());
    Fixture w(file, QStringLiteral("01"));
    w.change();
    QVERIFY(w.storage->save().ok());
    const QString text = QString::fromUtf8(test::readAll(iniPath()));
    // The forms other tools and older files use: booleans as words, colours as the platform's
    // colour numbers (red low), shortcuts as codes.
    QVERIFY2(text.contains(QStringLiteral("[01]\r\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("D1.Checked=TRUE\r\n")));
    // The colour is packed as red + green * 256 + blue * 65536: for (10, 20, 30) that is 10 + 5120
    // + 1966080 = 1971210.
    QVERIFY(text.contains(QStringLiteral("ColorBackground.ColorValue=%1\r\n").arg(10 + 20 * 256 + 30 * 65536)));
    // The modifier values ShortcutCtrl and ShortcutShift are added to the key's code rather than
    // stored as Qt's text form of the shortcut.
    QVERIFY(text.contains(QStringLiteral("N2.ShortCut=%1\r\n").arg(ShortcutCtrl + ShortcutShift + 0x74)));
    QVERIFY(text.contains(QStringLiteral("ElHotKey1.HotKey=%1\r\n").arg(ShortcutCtrl + 'T')));
    QVERIFY(text.contains(QStringLiteral("PC1.ActivePage=TSOther\r\n")));
    // Ten single items plus ColorBackground's two properties.
    QCOMPARE(w.storage->itemNames().size(), 12);
}

void TestSettings::sharedItemBetweenWindows()
{
    // The image-processing window and the container window both keep ColorBackground under
    // "ConvAndOpt": whichever wrote last is what both start with.
    SettingsFile file(iniPath());
    // Two windows share one SettingsFile and one section, as the two real windows do.
    Fixture processing(file, QStringLiteral("ConvAndOpt"));
    Fixture container(file, QStringLiteral("ConvAndOpt"));
    processing.storage->restore();
    container.storage->restore();

    container.ColorBackground->m_colour = QColor(Qt::red);
    container.SpinW->setValue(640);
    // Saving writes all of this window's items, not only the ones it changed.
    QVERIFY(container.storage->save().ok());

    // A new SettingsFile reads from disk, so this shows what a restarted program would see.
    SettingsFile restarted(iniPath());
    Fixture processing2(restarted, QStringLiteral("ConvAndOpt"));
    processing2.storage->restore();
    QCOMPARE(processing2.ColorBackground->m_colour, QColor(Qt::red));

    processing2.ColorBackground->m_colour = QColor(Qt::blue);
    QVERIFY(processing2.storage->save().ok());
    SettingsFile again(iniPath());
    Fixture container2(again, QStringLiteral("ConvAndOpt"));
    container2.storage->restore();
    QCOMPARE(container2.ColorBackground->m_colour, QColor(Qt::blue));
    // One key in one section, not two copies that could disagree.
    QCOMPARE(QString::fromUtf8(test::readAll(iniPath())).count(QStringLiteral("ColorBackground.ColorValue=")), 1);
}

void TestSettings::booleans_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("expected");
    // Each recognised word is tried against the opposite initial state, so the restore visibly
    // changes the box; case does not matter.
    QTest::newRow("TRUE") << "TRUE" << false << true;
    QTest::newRow("YES") << "YES" << false << true;
    QTest::newRow("Y") << "Y" << false << true;
    QTest::newRow("yes lower case") << "yes" << false << true;
    QTest::newRow("FALSE") << "FALSE" << true << false;
    QTest::newRow("NO") << "NO" << true << false;
    QTest::newRow("N") << "N" << true << false;
    // A value that is no boolean word leaves the box as it was, whichever state that is.
    QTest::newRow("not a boolean keeps default on") << "maybe" << true << true;
    QTest::newRow("not a boolean keeps default off") << "1x" << false << false;
    QTest::newRow("empty keeps default") << "" << true << true;
}

void TestSettings::booleans()
{
    QFETCH(QString, stored);
    QFETCH(bool, initial);
    QFETCH(bool, expected);
    QVERIFY(test::writeAll(m_dir.filePath(QStringLiteral("b.ini")),
                           QStringLiteral("[01]\r\nD1.Checked=%1\r\n").arg(stored).toUtf8()));
    SettingsFile file(m_dir.filePath(QStringLiteral("b.ini")));
    Fixture w(file, QStringLiteral("01"));
    // Set before restoring, so "keeps default" here means keeps whatever the control held.
    w.D1->setChecked(initial);
    w.storage->restore();
    QCOMPARE(w.D1->isChecked(), expected);
}

void TestSettings::missingFileSectionOrItemKeepsDefaults_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("other section only") << QByteArray("[Gen]\r\nSpinW.Value=5\r\nD1.Checked=TRUE\r\n");
    QTest::newRow("section without the items") << QByteArray("[01]\r\nSomethingElse.Value=1\r\n");
    QTest::newRow("values that do not parse")
        << QByteArray("[01]\r\nSpinW.Value=lots\r\nTranslation.ItemIndex=\r\nElHotKey1.HotKey=x\r\n"
                      "ColorBackground.ColorValue=red\r\nD1.Checked=perhaps\r\n");
    // Bytes that are not valid UTF-8, a line with no key, and a section header with no closing
    // bracket.
    QTest::newRow("garbage lines") << QByteArray("\xff\xfe garbage\r\n=novalue\r\n[01\r\n");
}

void TestSettings::missingFileSectionOrItemKeepsDefaults()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(QStringLiteral("m.ini"));
    QFile::remove(path);
    // The empty row writes nothing, so after the remove above the file does not exist.
    if (!content.isEmpty())
        QVERIFY(test::writeAll(path, content));
    SettingsFile file;
    // Pointing at a file that does not exist still succeeds; only unreadable files fail (see
    // unreadableFileIsNeverOverwritten).
    QVERIFY(file.setFileName(path).ok());
    Fixture w(file, QStringLiteral("01"));
    w.storage->restore();
    w.verifyDefaults();
}

void TestSettings::restoresOnceAtFirstShowAndWritesOnEveryClose()
{
    QVERIFY(QDir().mkpath(QFileInfo(iniPath()).path()));
    QVERIFY(test::writeAll(iniPath(), "[SETUP]\r\nSpinW.Value=7\r\n"));
    SettingsFile file(iniPath());
    Fixture w(file, QStringLiteral("SETUP"));
    QCOMPARE(w.SpinW->value(), 100); // nothing read before the window is shown
    w.window->show();
    QCOMPARE(w.SpinW->value(), 7);
    QVERIFY(w.storage->isRestored());

    w.SpinW->setValue(8);
    w.window->close();
    // Read through a new SettingsFile, so the close reached the disk and not only memory.
    QCOMPARE(SettingsFile(iniPath()).intValue(QStringLiteral("SETUP"), QStringLiteral("SpinW.Value")), 8);

    // A second showing does not read again: the window keeps its state between showings.
    file.setInt(QStringLiteral("SETUP"), QStringLiteral("SpinW.Value"), 1);
    w.window->show();
    QCOMPARE(w.SpinW->value(), 8);
    w.SpinW->setValue(9);
    w.window->close();
    QCOMPARE(SettingsFile(iniPath()).intValue(QStringLiteral("SETUP"), QStringLiteral("SpinW.Value")), 9);
}

void TestSettings::placementAndState()
{
    SettingsFile file(iniPath());
    {
        QMainWindow window;
        FormStorage storage(&window, QStringLiteral("01"), FormStorage::Placement::PositionSizeState, &file);
        window.show();
        window.move(40, 50);
        window.resize(333, 222);
        // Closing writes the geometry; a normal window stores WindowState 0.
        window.close();
    }
    SettingsFile restarted(iniPath());
    QCOMPARE(restarted.intValue(QStringLiteral("01"), QStringLiteral("Width")), 333);
    QCOMPARE(restarted.intValue(QStringLiteral("01"), QStringLiteral("WindowState")), 0);
    {
        QMainWindow window;
        FormStorage storage(&window, QStringLiteral("01"), FormStorage::Placement::PositionSizeState, &restarted);
        window.show();
        // The size comes back at the first show, from the section written above.
        QCOMPARE(window.size(), QSize(333, 222));
    }
    // Maximised comes back maximised; position and size only for windows that keep no state.
    restarted.setInt(QStringLiteral("01"), QStringLiteral("WindowState"), 2);
    restarted.setInt(QStringLiteral("Save As"), QStringLiteral("WindowState"), 2);
    restarted.setInt(QStringLiteral("Save As"), QStringLiteral("Width"), 300);
    restarted.setInt(QStringLiteral("Save As"), QStringLiteral("Height"), 200);
    {
        QMainWindow window;
        FormStorage storage(&window, QStringLiteral("01"), FormStorage::Placement::PositionSizeState, &restarted);
        // Restoring directly, without showing, also applies the placement.
        storage.restore();
        QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
    }
    {
        QWidget window;
        // PositionSize ignores the stored WindowState 2 and applies only the width and height.
        FormStorage storage(&window, QStringLiteral("Save As"), FormStorage::Placement::PositionSize, &restarted);
        storage.restore();
        QVERIFY(!window.windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(window.size(), QSize(300, 200));
    }
}

void TestSettings::namedValueUnderSubPath()
{
    SettingsFile file(iniPath());
    QWidget main;
    FormStorage storage(&main, QStringLiteral("01"), FormStorage::Placement::None, &file);
    // An absent value returns the given default.
    QCOMPARE(storage.readInt(QStringLiteral("SettingHide"), QStringLiteral("Clipping"), 0), 0);
    // The value is held until save() writes it.
    storage.writeValue(QStringLiteral("SettingHide"), QStringLiteral("Clipping"), QStringLiteral("12"));
    QVERIFY(storage.save().ok());
    SettingsFile restarted(iniPath());
    // A sub-path becomes its own section, the window path and the name joined by one backslash.
    QVERIFY(restarted.sections().contains(QStringLiteral("01\\SettingHide")));
    QWidget main2;
    FormStorage storage2(&main2, QStringLiteral("01"), FormStorage::Placement::None, &restarted);
    QCOMPARE(storage2.readInt(QStringLiteral("SettingHide"), QStringLiteral("Clipping"), 0), 12);
    // The named value is not an item of the window itself.
    QVERIFY(!restarted.contains(QStringLiteral("01"), QStringLiteral("Clipping")));
}

void TestSettings::rewriteKeepsForeignSectionsAndIsAtomic()
{
    QVERIFY(QDir().mkpath(QFileInfo(iniPath()).path()));
    InstallationConstants constants;
    // A value unlike the default, so reading it back proves the section was kept and not rebuilt.
    constants.webSite = QStringLiteral("https://other.example/site");
    QVERIFY(constants.save(iniPath()));
    const QByteArray before = test::readAll(iniPath());

    SettingsFile file(iniPath());
    Fixture w(file, QStringLiteral("01"));
    w.storage->restore();
    w.change();
    QVERIFY(w.storage->save().ok());

    // The installation constants still read back exactly, and no temporary file is left behind.
    QCOMPARE(InstallationConstants::load(iniPath()).webSite, constants.webSite);
    QCOMPARE(InstallationConstants::load(iniPath()).xorKey, constants.xorKey);
    // Only the settings file is left in the folder, so no temporary file remains after the file is
    // replaced.
    const QStringList files = QDir(QFileInfo(iniPath()).path()).entryList(QDir::Files);
    QCOMPARE(files, QStringList(QStringLiteral("Orvelle Free.ini")));
    const QByteArray after = test::readAll(iniPath());
    // The window's section was added to the installation constants already there.
    QVERIFY(after.size() > before.size());

    // Nothing to write: the file is left alone.
    const QDateTime stamp = QFileInfo(iniPath()).lastModified();
    // After the save nothing is pending, so flush succeeds without touching the file and its time
    // stays the same.
    QVERIFY(!file.isDirty());
    QVERIFY(file.flush().ok());
    QCOMPARE(QFileInfo(iniPath()).lastModified(), stamp);
}

void TestSettings::unreadableFileIsNeverOverwritten()
{
    // A settings file we could not read must not be replaced by the few items of one window.
    const QString path = m_dir.filePath(QStringLiteral("huge.ini"));
    // Over 9 MiB; setFileName refuses it, although a readable section opens the content.
    QByteArray big(9 * 1024 * 1024, 'x');
    big.prepend("[01]\r\nSpinW.Value=3\r\n;");
    QVERIFY(test::writeAll(path, big));
    SettingsFile file;
    QVERIFY(!file.setFileName(path).ok());
    Fixture w(file, QStringLiteral("01"));
    // A refused file leaves every control at its default, even SpinW, which the file sets to 3.
    w.storage->restore();
    w.verifyDefaults();
    w.change();
    // Saving fails with an error naming the file, and the bytes on disk stay exactly as written.
    const Status saved = w.storage->save();
    QVERIFY(!saved.ok());
    QVERIFY(saved.error().contains(QStringLiteral("huge.ini")));
    QCOMPARE(test::readAll(path), big);
}

void TestSettings::failedWriteAtCloseIsReported()
{
    // Dialogs are caught by the test instead of being shown, and one error is expected.
    ScopedTestDialogs dialogs;
    dialogs->expectError();
    // The folder does not exist, so the write at close fails.
    SettingsFile file(m_dir.filePath(QStringLiteral("missing-folder/settings.ini")));
    Fixture w(file, QStringLiteral("01"));
    w.window->show();
    w.SpinW->setValue(5);
    w.window->close();
    // The failure appears once, as a dialog whose text names the file.
    QCOMPARE(int(dialogs->shown().size()), 1);
    QVERIFY(dialogs->lastText().contains(QStringLiteral("settings.ini")));
}

void TestSettings::windowDestroyedWhileShown_data()
{
    QTest::addColumn<bool>("closedFirst");
    QTest::addColumn<QString>("stored");
    // Destroyed while shown (a program ended without closing it): the choice made last is kept.
    QTest::newRow("destroyed while shown") << false << QStringLiteral("right");
    // Closed first: kept at the close; the destruction neither reads the window nor writes again.
    QTest::newRow("closed, then destroyed") << true << QStringLiteral("middle");
}

void TestSettings::windowDestroyedWhileShown()
{
    QFETCH(bool, closedFirst);
    QFETCH(QString, stored);
    SettingsFile file(iniPath());
    {
        OwnValueWindow window(file);
        window.show();
        window.side = QStringLiteral("mid") + QStringLiteral("dle");
        // Closing writes "middle"; the change to "right" after it reaches the file only when no
        // close came first, through the destructor's save.
        if (closedFirst)
            window.close();
        window.side = QStringLiteral("ri") + QStringLiteral("ght");
    }
    // value_or gives an empty text when nothing was stored, so a missing write fails the
    // comparison.
    QCOMPARE(SettingsFile(iniPath()).value(QStringLiteral("Own"), QStringLiteral("Side.Value")).value_or(QString()),
             stored);
}

// QTEST_MAIN rather than the guiless form, because these tests create and show widgets.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
