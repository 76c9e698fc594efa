// Crash safety of every kind of data file: the real `orvelle` tool (and, for the two kinds it never
// writes, a small writer on the programs' own code) is killed with SIGKILL at random moments and at
// the exact points between the files of an update. After each kill every file must hold either its
// complete old or its complete new content, no temporary file may pass for data, and the
// installation must still open in the tool. A full disk and a read-only folder must fail with a
// clear message and leave the old files whole.
//
// ORVELLE_CRASH_TRIALS sets the number of kills (make crash-test runs 1000; make test a short run).
#include "core/installation.h"
#include "core/listfile.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"
#include "imaging/reveal.h"
#include "support/childrun.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <sys/stat.h>

using namespace orvelle;

namespace {

const QString Reserved = QStringLiteral("VISIBLE BY ALL READER");
const QStringList Parts = {QStringLiteral("alpha-part"), QStringLiteral("bravo-part"), QStringLiteral("charlie"),
                           QStringLiteral("delta-part")};
const QByteArray PartsInput = "alpha-part\nbravo-part\ncharlie\ndelta-part\n";

Picture noisePicture(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < w * 3; ++x)
            row[x] = uint8_t(rng.bounded(256));
    }
    return p;
}

// How a file may be after a kill besides holding its old bytes.
enum class NewForm {
    Bytes,    // exactly the bytes of an uninterrupted run (deterministic writers)
    Lines,    // a list file whose lines are those of an uninterrupted run (the cipher's nonce differs)
    Appended, // a list file of its old lines and one more (a new random key, a label with the time)
    Carrier,  // a carrier that reveals the text of an uninterrupted run
};

struct Watched
{
    QString path; // relative to the trial's root
    NewForm form;
};

struct Kind
{
    QString name;
    QStringList args; // %C composer, %R reader, %O the output folder
    QByteArray input;
    QList<Watched> files;
    QStringList seams;    // file-name ends the kill seam can stop after
    bool composer = true; // which installation must still open
    bool crashWriter = false;
    qint64 diskLimit = -1; // RLIMIT_FSIZE under which the write must fail; -1: half the smallest new file
    QString readOnlyFolder;
};

struct Tally
{
    int trials = 0, killed = 0, completed = 0, filesOld = 0, filesNew = 0, leftovers = 0;
};

QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), test::readAll(path));
    }
    return files;
}

void restore(const QString& root, const QMap<QString, QByteArray>& files)
{
    QDir(root).removeRecursively();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).path());
        test::writeAll(path, it.value());
    }
    for (const char* folder : {"Orvelle Free/Temp", "out"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
}

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_base;                  // the installation every trial starts from
    QMap<QString, QByteArray> m_old; // its files
    QString m_listPassword;
    QList<Kind> m_kinds;
    QMap<QString, QMap<QString, QByteArray>> m_new; // kind -> files after an uninterrupted run
    QMap<QString, qint64> m_duration;               // kind -> microseconds of an uninterrupted run
    QStringList m_carrierText;
    QMap<QString, Tally> m_tally;
    bool m_root = geteuid() == 0;

    QString bin() const { return QStringLiteral(ORVELLE_BIN_DIR "/orvelle"); }
    QString writer() const { return QStringLiteral(ORVELLE_BIN_DIR "/crash-writer"); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    QStringList expand(const Kind& kind, const QString& root) const
    {
        QStringList args = kind.args;
        for (QString& a : args)
            a.replace("%C", root + "/Orvelle Free")
                .replace("%R", root + "/Orvelle Reader")
                .replace("%O", root + "/out");
        return args;
    }

    test::ChildResult start(const Kind& kind, const QString& root, test::ChildOptions options = {})
    {
        options.input = kind.input;
        return test::runChild(kind.crashWriter ? writer() : bin(), expand(kind, root), options);
    }

    test::ChildResult tool(const QStringList& args, const QByteArray& input = {})
    {
        test::ChildOptions options;
        options.input = input;
        return test::runChild(bin(), args, options);
    }

    QStringList listLines(const QByteArray& bytes)
    {
        listfile::ListFile list(m_listPassword);
        return list.decipher(bytes);
    }

    // Empty when the file at path is its old or its new content; otherwise what is wrong. *isNew
    // tells which.
    QString judge(const Kind& kind, const Watched& w, const QString& root, bool* isNew)
    {
        const QString path = root + QLatin1Char('/') + w.path;
        const bool exists = QFileInfo::exists(path);
        const QByteArray bytes = exists ? test::readAll(path) : QByteArray();
        const bool hadOld = m_old.contains(w.path);
        if ((hadOld && exists && bytes == m_old.value(w.path)) || (!hadOld && !exists)) {
            *isNew = false;
            return {};
        }
        *isNew = true;
        if (!exists)
            return QStringLiteral("%1 has disappeared").arg(w.path);
        const QByteArray reference = m_new.value(kind.name).value(w.path);
        switch (w.form) {
        case NewForm::Bytes:
            if (bytes == reference)
                return {};
            break;
        case NewForm::Lines:
            if (listLines(bytes) == listLines(reference))
                return {};
            break;
        case NewForm::Appended: {
            const QStringList now = listLines(bytes), before = listLines(m_old.value(w.path)),
                              after = listLines(reference);
            // A key is random but of a fixed length; a label says when it was made.
            if (now.size() == after.size() && now.size() == before.size() + 1 && now.mid(0, before.size()) == before &&
                (now.last().size() == after.last().size() || now.last().left(12) == after.last().left(12)))
                return {};
            break;
        }
        case NewForm::Carrier: {
            Result<imaging::RevealedCarrier> r = imaging::decodeFileAndUnpack(path);
            if (r && r->payload.ok() && r->payload.textLines() == m_carrierText)
                return {};
            break;
        }
        }
        return QStringLiteral("%1 is neither its old nor its new content (%2 bytes)").arg(w.path).arg(bytes.size());
    }

    // Files the trial left that were not there before and are none of the watched ones: only the
    // temporary files of an interrupted atomic write may remain, named after the file they were for.
    QString checkLeftovers(const Kind& kind, const QString& root, int* count)
    {
        const QMap<QString, QByteArray> now = snapshot(root);
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const QString& rel = it.key();
            if (m_old.contains(rel) || rel.startsWith(QLatin1String("Orvelle Free/Temp/")))
                continue;
            if (std::any_of(kind.files.cbegin(), kind.files.cend(), [&](const Watched& w) { return w.path == rel; }))
                continue;
            const bool temporary = std::any_of(kind.files.cbegin(), kind.files.cend(), [&](const Watched& w) {
                return rel.startsWith(w.path + QLatin1Char('.'));
            });
            if (!temporary)
                return QStringLiteral("unexpected file %1").arg(rel);
            ++*count;
        }
        return {};
    }

    // The installation still opens in the tool, and its lists show no temporary file as data.
    QString checkOpens(const Kind& kind, const QString& root)
    {
        const QString composer = root + "/Orvelle Free", reader = root + "/Orvelle Reader";
        if (kind.composer) {
            test::ChildResult groups = tool({"group", "list", "--composer-dir", composer});
            if (groups.exitCode != 0)
                return QStringLiteral("group list fails: ") + QString::fromUtf8(groups.err);
            const QStringList names = QString::fromUtf8(groups.out).split('\n', Qt::SkipEmptyParts);
            for (const QString& name : names) {
                if (name != Reserved && name != "Friends" && name != "Mates")
                    return QStringLiteral("group list shows %1").arg(name);
                if (name == Reserved)
                    continue;
                test::ChildResult labels = tool({"key", "labels", "--composer-dir", composer, name});
                if (labels.exitCode != 0)
                    return QStringLiteral("key labels %1 fails: %2").arg(name, QString::fromUtf8(labels.err));
                if (!kind.args.contains(QLatin1String("contact")) && !kind.args.contains(QLatin1String("group")))
                    continue;
                test::ChildResult contacts = tool({"contact", "list", "--composer-dir", composer, name});
                if (contacts.exitCode != 0)
                    return QStringLiteral("contact list %1 fails: %2").arg(name, QString::fromUtf8(contacts.err));
            }
        } else {
            test::ChildResult shown = tool({"reveal", "--reader-dir", reader, file("public.png")});
            if (shown.exitCode != 0)
                return QStringLiteral("the reader's key store does not open: ") + QString::fromUtf8(shown.err);
        }
        return {};
    }

    void runTrial(const Kind& kind, const QString& root, const test::ChildOptions& options)
    {
        restore(root, m_old);
        const test::ChildResult r = start(kind, root, options);
        QVERIFY(r.started);
        Tally& t = m_tally[kind.name];
        ++t.trials;
        if (r.signal == SIGKILL) {
            ++t.killed;
        } else {
            QVERIFY2(r.exitCode == 0, qPrintable(QString::fromUtf8(r.err)));
            ++t.completed;
        }
        for (const Watched& w : kind.files) {
            bool isNew = false;
            const QString problem = judge(kind, w, root, &isNew);
            QVERIFY2(problem.isEmpty(), qPrintable(kind.name + ": " + problem));
            ++(isNew ? t.filesNew : t.filesOld);
            if (r.signal == 0)
                QVERIFY2(isNew, qPrintable(kind.name + ": a finished run left the old " + w.path));
        }
        int leftovers = 0;
        const QString stray = checkLeftovers(kind, root, &leftovers);
        QVERIFY2(stray.isEmpty(), qPrintable(kind.name + ": " + stray));
        t.leftovers += leftovers;
        const QString opens = checkOpens(kind, root);
        QVERIFY2(opens.isEmpty(), qPrintable(kind.name + ": " + opens));
    }

    int trials() const
    {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue("ORVELLE_CRASH_TRIALS", &ok);
        return ok && n > 0 ? n : 30;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(bin()));
        QVERIFY(QFile::exists(writer()));
        m_base = file("base");
        QProcess gen;
        gen.start(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
                  {"--resources", QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"), "--dist", m_base});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        const QString composer = m_base + "/Orvelle Free", reader = m_base + "/Orvelle Reader";
        QVERIFY(QDir().mkpath(m_base + "/out"));
        m_listPassword =
            InstallationConstants::load(composer + QLatin1Char('/') + QLatin1String(Installation::ComposerIni))
                .listFilePassword();

        // The starting state: a group with two keys and a contact, the reader holding the group's
        // first key, an earlier carrier, an earlier exported key file, settings and recent lists.
        const QList<QStringList> setup = {
            {"group", "add", "--composer-dir", composer, "Friends"},
            {"contact", "add", "--composer-dir", composer, "Friends", "Ann"},
            {"key", "add", "--composer-dir", composer, "Friends"},
            {"key", "export", "--composer-dir", composer, "Friends", "0", "--out", file("first.cc")},
            {"key", "import", "--reader-dir", reader, file("first.cc")},
            {"key", "export", "--composer-dir", composer, "Friends", "1", "--out", file("second.cc")},
            {"key", "export", "--composer-dir", composer, "Friends", "0", "--out", m_base + "/out/export.cc"},
            {"hide", "--composer-dir", composer, "--key-sending", "--group", "Friends", "--out", file("sending.png")},
        };
        for (const QStringList& args : setup) {
            test::ChildResult r = tool(args, PartsInput);
            QVERIFY2(r.exitCode == 0, qPrintable(args.join(' ') + ": " + QString::fromUtf8(r.err)));
        }
        QVERIFY(test::writeAll(file("visible.png"), *imaging::encodePng(noisePicture(1400, 1400, 7))));
        QVERIFY(test::writeAll(file("small.png"), *imaging::encodePng(noisePicture(300, 300, 8))));
        QVERIFY(test::writeAll(file("old.txt"), "the earlier text\n"));
        m_carrierText = {QStringLiteral("the text of the new carrier"), QStringLiteral("second line")};
        QVERIFY(test::writeAll(file("new.txt"), m_carrierText.join('\n').toUtf8() + '\n'));
        for (const QStringList& args :
             {QStringList{"hide", "--composer-dir", composer, "--visible", file("small.png"), "--text", file("old.txt"),
                          "--group", Reserved, "--out", m_base + "/out/carrier.png"},
              QStringList{"hide", "--composer-dir", composer, "--visible", file("small.png"), "--group", Reserved,
                          "--out", file("public.png")}}) {
            test::ChildResult r = tool(args);
            QVERIFY2(r.exitCode == 0, qPrintable(QString::fromUtf8(r.err)));
        }
        test::ChildResult ini = test::runChild(
            writer(), {"settings", composer + "/Config/Orvelle Free.ini", "Form1", "Left", "10", "Form1", "Top", "20"});
        QVERIFY2(ini.exitCode == 0, qPrintable(QString::fromUtf8(ini.err)));
        QDir(composer + "/Temp").removeRecursively();
        QDir().mkpath(composer + "/Temp");
        m_old = snapshot(m_base);

        const QString longValue = QString(300, QLatin1Char('v'));
        m_kinds = {
            {"carrier (hide)",
             {"hide", "--composer-dir", "%C", "--visible", file("visible.png"), "--text", file("new.txt"), "--group",
              Reserved, "--out", "%O/carrier.png", "--level", "0"},
             {},
             {{"out/carrier.png", NewForm::Carrier}},
             {},
             true,
             false,
             64 * 1024,
             "out"},
            {"group add",
             {"group", "add", "--composer-dir", "%C", "Mates"},
             {},
             {{"Orvelle Free/Contacts/Mates.cc", NewForm::Lines},
              {"Orvelle Free/Contacts/Mates-key2.cc", NewForm::Appended},
              {"Orvelle Free/Contacts/Mates-key1.cc", NewForm::Appended},
              {"Orvelle Free/Contacts/Groups.cc", NewForm::Lines}},
             {"/Mates.cc", "Mates-key2.cc", "Mates-key1.cc"},
             true,
             false,
             100, // the empty contact file fits, the key file does not: the update is taken back

             "Orvelle Free/Contacts"},
            {"contact add",
             {"contact", "add", "--composer-dir", "%C", "Friends", "Bob"},
             {},
             {{"Orvelle Free/Contacts/Friends.cc", NewForm::Lines}},
             {},
             true,
             false,
             -1,
             "Orvelle Free/Contacts"},
            {"key add",
             {"key", "add", "--composer-dir", "%C", "Friends"},
             {},
             {{"Orvelle Free/Contacts/Friends-key2.cc", NewForm::Appended},
              {"Orvelle Free/Contacts/Friends-key1.cc", NewForm::Appended}},
             {"-key2.cc"},
             true,
             false,
             -1,
             "Orvelle Free/Contacts"},
            {"key export",
             {"key", "export", "--composer-dir", "%C", "Friends", "1", "--out", "%O/export.cc"},
             PartsInput,
             {{"out/export.cc", NewForm::Lines}},
             {},
             true,
             false,
             -1,
             "out"},
            {"key import",
             {"key", "import", "--reader-dir", "%R", file("second.cc")},
             PartsInput,
             {{"Orvelle Reader/Config/IDKey.cc", NewForm::Lines}},
             {},
             false,
             false,
             -1,
             "Orvelle Reader/Config"},
            {"key-sending picture (reveal --add-key)",
             {"reveal", "--reader-dir", "%R", "--add-key", file("sending.png")},
             {},
             {{"Orvelle Reader/Config/IDKey.cc", NewForm::Lines}},
             {},
             false,
             false,
             -1,
             "Orvelle Reader/Config"},
            {"recent list",
             {"mru", "%R/Config/0001.mru", "/home/ann/Pictures/one.png", "/home/ann/Pictures/two.png",
              "/home/ann/Pictures/three.png"},
             {},
             {{"Orvelle Reader/Config/0001.mru", NewForm::Bytes}},
             {},
             false,
             true,
             -1,
             "Orvelle Reader/Config"},
            {"settings",
             {"settings", "%C/Config/Orvelle Free.ini", "Form1", "Left", "110", "Form13", "Folder", longValue},
             {},
             {{"Orvelle Free/Config/Orvelle Free.ini", NewForm::Bytes}},
             {},
             true,
             true,
             -1,
             "Orvelle Free/Config"},
        };

        // What an uninterrupted run leaves, and how long it takes (the range of the random kills).
        for (const Kind& kind : m_kinds) {
            const QString root = file("reference");
            restore(root, m_old);
            QElapsedTimer timer;
            timer.start();
            test::ChildResult r = start(kind, root);
            m_duration[kind.name] = timer.nsecsElapsed() / 1000;
            QVERIFY2(r.exitCode == 0, qPrintable(kind.name + ": " + QString::fromUtf8(r.err)));
            QMap<QString, QByteArray> after;
            for (const Watched& w : kind.files) {
                QVERIFY2(QFileInfo::exists(root + "/" + w.path), qPrintable(w.path));
                after.insert(w.path, test::readAll(root + "/" + w.path));
            }
            m_new.insert(kind.name, after);
        }
    }

    // Random moments over the whole run, and the exact points between the files of an update.
    void killedAtAnyMoment()
    {
        const int total = trials();
        QRandomGenerator rng(quint32(qEnvironmentVariableIntValue("ORVELLE_CRASH_SEED")) ^ 0x5eed);
        const QString root = file("trial");
        for (int i = 0; i < total; ++i) {
            const Kind& kind = m_kinds[i % m_kinds.size()];
            test::ChildOptions options;
            // Every fourth trial of a kind with seams stops at one of them; the rest at a random
            // moment up to a little past the usual end of the run.
            if (!kind.seams.isEmpty() && (i / m_kinds.size()) % 4 == 3) {
                const QString seam = kind.seams[rng.bounded(kind.seams.size())];
                options.environment << QStringLiteral("ORVELLE_KILL_AFTER_WRITE=") + seam;
            } else {
                options.killAfterMicroseconds = qint64(rng.bounded(quint64(m_duration[kind.name] * 13 / 10 + 1)));
            }
            runTrial(kind, root, options);
            if (QTest::currentTestFailed()) {
                qWarning("trial %d (%s) failed", i, qPrintable(kind.name));
                return;
            }
        }
        int killed = 0, completed = 0;
        for (auto it = m_tally.cbegin(); it != m_tally.cend(); ++it) {
            const Tally& t = it.value();
            qInfo("%-40s trials %4d  killed %4d  finished %4d  files old %4d  new %4d  temporary files left %d",
                  qPrintable(it.key()), t.trials, t.killed, t.completed, t.filesOld, t.filesNew, t.leftovers);
            killed += t.killed;
            completed += t.completed;
        }
        qInfo("%d trials: %d killed, %d finished before the kill", total, killed, completed);
        QCOMPARE(killed + completed, total);
    }

    void failedWrites_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("readOnly");
        for (int i = 0; i < m_kinds.size(); ++i) {
            QTest::newRow(qPrintable(m_kinds[i].name + ", full disk")) << i << false;
            QTest::newRow(qPrintable(m_kinds[i].name + ", read-only folder")) << i << true;
        }
    }

    // A write that cannot be made says so clearly and leaves the old file whole, with no
    // temporary file behind.
    void failedWrites()
    {
        QFETCH(int, kind);
        QFETCH(bool, readOnly);
        const Kind& k = m_kinds[kind];
        const QString root = file("failing");
        restore(root, m_old);
        test::ChildOptions options;
        const QString folder = root + "/" + k.readOnlyFolder;
        if (readOnly) {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            // The superuser writes through folder permissions; the child gives that power up.
            options.dropFileOverride = m_root;
        } else {
            options.fileSizeLimit = k.diskLimit;
            if (options.fileSizeLimit < 0) {
                qint64 smallest = std::numeric_limits<qint64>::max();
                for (const QByteArray& bytes : m_new.value(k.name))
                    smallest = std::min<qint64>(smallest, bytes.size());
                options.fileSizeLimit = smallest / 2;
            }
        }
        const test::ChildResult r = start(k, root, options);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QVERIFY(r.started);
        const QString err = QString::fromUtf8(r.err);
        QCOMPARE(r.signal, 0);
        QVERIFY2(r.exitCode == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(err)));
        QVERIFY2(err.contains(QLatin1String("Cannot write")), qPrintable(err));
        for (const Watched& w : k.files) {
            bool isNew = true;
            QVERIFY2(judge(k, w, root, &isNew).isEmpty() && !isNew, qPrintable(w.path + " changed"));
        }
        const QMap<QString, QByteArray> now = snapshot(root);
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            QVERIFY2(m_old.contains(it.key()) || it.key().startsWith(QLatin1String("Orvelle Free/Temp/")),
                     qPrintable("left behind: " + it.key()));
        const QString opens = checkOpens(k, root);
        QVERIFY2(opens.isEmpty(), qPrintable(opens));
    }
};

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
