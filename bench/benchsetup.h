#pragma once
// What the whole-process benchmarks share: the carrier's size and the number of pairs from the
// environment, the programs beside the benchmark, and a fresh copy of both installations.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

struct BenchSetup
{
    int width = 6000;
    int height = 4000;
    int pairs = 5;
    QString tool;  // the real command-line tool
    QString plain; // the plain libpng program
    QString composerDir;
    QString readerDir;

    // ORVELLE_BENCH_SIZE=WxH and ORVELLE_BENCH_PAIRS (at least 5) change the defaults;
    // ORVELLE_BENCH_KEEP=1 keeps the work folder (its carrier and installations) for profiling and
    // says where it is. False when the installation folders cannot be copied into work.
    bool prepare(QTemporaryDir& work)
    {
        if (qEnvironmentVariableIntValue("ORVELLE_BENCH_KEEP")) {
            work.setAutoRemove(false);
            std::printf("work folder kept: %s\n", qPrintable(work.path()));
        }
        if (const QByteArray size = qgetenv("ORVELLE_BENCH_SIZE"); !size.isEmpty()) {
            const QList<QByteArray> parts = size.split('x');
            if (parts.size() == 2) {
                width = std::max(200, parts[0].toInt());
                height = std::max(200, parts[1].toInt());
            }
        }
        pairs = std::max(5, qEnvironmentVariableIntValue("ORVELLE_BENCH_PAIRS"));
        const QString bin = QCoreApplication::applicationDirPath();
        tool = bin + QStringLiteral("/orvelle");
        plain = bin + QStringLiteral("/plainpng");
        const QString dist = QDir(bin + QStringLiteral("/../dist")).absolutePath();
        composerDir = work.filePath(QStringLiteral("composer"));
        readerDir = work.filePath(QStringLiteral("reader"));
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), dist + QStringLiteral("/Orvelle Free"), composerDir}) != 0 ||
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), dist + QStringLiteral("/Orvelle Reader"), readerDir}) != 0) {
            std::printf("the installation folders are missing under %s\n", qPrintable(dist));
            return false;
        }
        return true;
    }
};
