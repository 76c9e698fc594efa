// The option parser every command reads its words with, and how each command reports what it
// refuses: the line that says what is wrong, then its own usage text.
#include "cli/options.h"

#include <QProcess>
#include <QtTest>

using namespace orvelle::cli;

// Each row runs in one of two ways: parse_data and parse call orvelle::cli::parse directly, while
// refusedWords_data and refusedWords start the built tool and judge only its exit code, standard
// output and standard error.
class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the words, the value options and flags the command declares, then the
    // expected positional words, the options as name=value, the flags, and the problem text, which
    // is empty when parsing succeeds.
    void parse_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("valueOptions");
        QTest::addColumn<QStringList>("flagOptions");
        QTest::addColumn<QStringList>("positional");
        QTest::addColumn<QStringList>("options"); // name=value, in name order
        QTest::addColumn<QStringList>("flags");   // in name order
        QTest::addColumn<QString>("problem");

        // These two lists act as the declared sets in every row but the last, which passes empty
        // lists for a command that declares nothing.
        const QStringList values{"out", "group"};
        const QStringList flags{"no-seal", "add-key"};
        QTest::newRow("nothing") << QStringList{} << values << flags << QStringList{} << QStringList{} << QStringList{}
                                 << QString();
        // Positional words keep their order, and "b" after the flag --no-seal stays positional
        // because a flag takes no word after it.
        QTest::newRow("values, flags and positional words in any order")
            << QStringList{"a.png", "--out", "o.png", "--no-seal", "b", "--group", "Friends"} << values << flags
            << QStringList{"a.png", "b"} << QStringList{"group=Friends", "out=o.png"} << QStringList{"no-seal"}
            << QString();
        // A value is the next word whatever it looks like, an empty one included.
        QTest::newRow("value that looks like an option")
            << QStringList{"--out", "--group"} << values << flags << QStringList{} << QStringList{"out=--group"}
            << QStringList{} << QString();
        // A value that is present but empty still counts: the row expects "group=", and parse()
        // then checks that has("group") is true for it.
        QTest::newRow("empty value") << QStringList{"--group", ""} << values << flags << QStringList{}
                                     << QStringList{"group="} << QStringList{} << QString();
        // Repeating a flag is accepted and the flag is reported once, whereas a value option given
        // twice is a problem two rows below.
        QTest::newRow("flag given twice") << QStringList{"--add-key", "x", "--add-key"} << values << flags
                                          << QStringList{"x"} << QStringList{} << QStringList{"add-key"} << QString();
        // Dashes alone and single-dash words are not options.
        QTest::newRow("dashes alone and single dashes")
            << QStringList{"--", "-", "-o", "-out"} << values << flags << QStringList{"--", "-", "-o", "-out"}
            << QStringList{} << QStringList{} << QString();
        // Words read before the problem are still reported: here "x" stays positional, and in the
        // next row the first --out keeps "a".
        QTest::newRow("missing value") << QStringList{"x", "--out"} << values << flags << QStringList{"x"}
                                       << QStringList{} << QStringList{}
                                       << QStringLiteral("option --out needs a value");
        QTest::newRow("value option given twice")
            << QStringList{"--out", "a", "--out", "b"} << values << flags << QStringList{} << QStringList{"out=a"}
            << QStringList{} << QStringLiteral("option --out given twice");
        // Positional is empty here, so the "x" after --bogus is not recorded once the unknown
        // option stops the parse.
        QTest::newRow("unknown option") << QStringList{"--bogus", "x"} << values << flags << QStringList{}
                                        << QStringList{} << QStringList{} << QStringLiteral("unknown option --bogus");
        // There is no --name=value form.
        QTest::newRow("name=value") << QStringList{"--out=o.png"} << values << flags << QStringList{} << QStringList{}
                                    << QStringList{} << QStringLiteral("unknown option --out=o.png");
        // A flag takes no value, and a value option is not a flag: each only as the command declares it.
        QTest::newRow("value option of another command")
            << QStringList{"--reader-dir", "r"} << values << flags << QStringList{} << QStringList{} << QStringList{}
            << QStringLiteral("unknown option --reader-dir");
        // --out is declared here, so out=o is kept, and only the undeclared --key-sending is
        // refused.
        QTest::newRow("flag of another command")
            << QStringList{"--out", "o", "--key-sending"} << values << flags << QStringList{} << QStringList{"out=o"}
            << QStringList{} << QStringLiteral("unknown option --key-sending");
        // With both declared sets empty, every double-dash word is refused, even one another
        // command accepts.
        QTest::newRow("a command with no options")
            << QStringList{"--out", "o"} << QStringList{} << QStringList{} << QStringList{} << QStringList{}
            << QStringList{} << QStringLiteral("unknown option --out");
    }

    void parse()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, valueOptions);
        QFETCH(QStringList, flagOptions);
        QFETCH(QStringList, positional);
        QFETCH(QStringList, options);
        QFETCH(QStringList, flags);
        QFETCH(QString, problem);

        // parse takes the declared names as QSets, so the order and any duplicates in the
        // QStringList columns do not matter.
        const Args a = orvelle::cli::parse(words, QSet<QString>(valueOptions.begin(), valueOptions.end()),
                                           QSet<QString>(flagOptions.begin(), flagOptions.end()));
        QCOMPARE(a.problem, problem);
        QCOMPARE(a.positional, positional);
        QStringList gotOptions;
        // The expected column is in name order and is compared unsorted, so iterating a.options
        // must yield keys in ascending order.
        for (auto it = a.options.cbegin(); it != a.options.cend(); ++it)
            gotOptions << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(gotOptions, options);
        // Flags are sorted before the comparison, so the order their container keeps is not
        // tested.
        QStringList gotFlags(a.flags.cbegin(), a.flags.cend());
        gotFlags.sort();
        QCOMPARE(gotFlags, flags);
        // has() must answer true for every option that took a value, the empty value included.
        for (const QString& name : options)
            QVERIFY(a.has(name.section(QLatin1Char('='), 0, 0)));
        // no-seal is a flag, given in one row, yet has() stays false for it in every row: has()
        // looks at value options only.
        QVERIFY(!a.has(QStringLiteral("no-seal")));
    }

    // Every command says what is wrong on one line, then prints its usage: the tool's, or for
    // ThumbLink files their own.
    void refusedWords_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("usageStart");

        // Both strings are prefixes of the usage text: the tool's begins with its capacity
        // command, ThumbLink's with make and --composer-dir.
        const QString tool = QStringLiteral("usage:\norvelle capacity [--stealth] IMAGE\n");
        const QString thumbLink = QStringLiteral("usage:\norvelle thumblink make --composer-dir DIR");
        // An empty firstLine means standard error begins with the usage itself, with no error line
        // before it.
        QTest::newRow("no command") << QStringList{} << QString() << tool;
        QTest::newRow("unknown command") << QStringList{"frob"} << "orvelle: unknown command frob" << tool;
        QTest::newRow("capacity, unknown option")
            << QStringList{"capacity", "--bogus", "x"} << "orvelle: unknown option --bogus" << tool;
        QTest::newRow("hide, missing value")
            << QStringList{"hide", "--group"} << "orvelle: option --group needs a value" << tool;
        QTest::newRow("reveal, given twice") << QStringList{"reveal", "--reader-dir", "a", "--reader-dir", "b", "c"}
                                             << "orvelle: option --reader-dir given twice" << tool;
        QTest::newRow("group, name=value")
            << QStringList{"group", "list", "--composer-dir=x"} << "orvelle: unknown option --composer-dir=x" << tool;
        // contact list parses without trouble but lacks its GROUP word, so the refusal comes from
        // the command and not from the parser.
        QTest::newRow("contact, missing words")
            << QStringList{"contact", "list"} << "orvelle: contact needs add, delete or list and a GROUP" << tool;
        // --no-seal is a flag of thumblink make, not of key add, so here it is unknown like any
        // other word.
        QTest::newRow("key, unknown option")
            << QStringList{"key", "add", "--no-seal"} << "orvelle: unknown option --no-seal" << tool;
        // From here on the refusals come from thumblink, so the usage printed after them is
        // ThumbLink's own.
        QTest::newRow("thumblink, no verb")
            << QStringList{"thumblink"} << "orvelle: thumblink needs make or show" << thumbLink;
        QTest::newRow("thumblink make, unknown option")
            << QStringList{"thumblink", "make", "--bogus"} << "orvelle: unknown option --bogus" << thumbLink;
        QTest::newRow("thumblink make, missing value") << QStringList{"thumblink", "make", "--composer-dir"}
                                                       << "orvelle: option --composer-dir needs a value" << thumbLink;
        QTest::newRow("thumblink show, given twice")
            << QStringList{"thumblink", "show", "--reader-dir", "a", "--reader-dir", "b", "c"}
            << "orvelle: option --reader-dir given twice" << thumbLink;
    }

    void refusedWords()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, firstLine);
        QFETCH(QString, usageStart);

        QProcess p;
        p.start(QStringLiteral(ORVELLE_BIN_DIR "/orvelle"), args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Every refusal in the table, the empty command line included, exits with code 1 and
        // writes nothing to standard output.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // section(..., 1) keeps everything after the first line: "orvelle: unknown command
        // frob\nusage:\n..." leaves "usage:\n...".
        const QString usage = firstLine.isEmpty() ? err : err.section(QLatin1Char('\n'), 1);
        if (!firstLine.isEmpty())
            QCOMPARE(err.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY2(usage.startsWith(usageStart), qPrintable(err));
        // The usage text ends the message: nothing is said after it.
        QVERIFY2(usage.endsWith(QLatin1String(".../Orvelle Reader.\n")) ||
                     usage.endsWith(QLatin1String("\\t, \\n or \\\\)\n")),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
