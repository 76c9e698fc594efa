#pragma once

// A fresh installation in a temporary folder, pictures made on the spot, and a main window started
// on them, for the composer's window tests.

#include "common/testdialogs.h"
#include "composer/mainwindow.h"
#include "core/carrier.h"
#include "core/installation.h"
#include "core/listfile.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace orvelle::test {

// The dist folder holds "Orvelle Free" and "Orvelle Reader" side by side, as installed.
struct FreshInstallation
{
    QTemporaryDir dist;
    QString root;

    FreshInstallation()
    {
        QProcess maker;
        maker.start(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
                    {QStringLiteral("--resources"), QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"),
                     QStringLiteral("--dist"), dist.path()});
        maker.waitForFinished(60000);
        if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0)
            qFatal("make-installation failed: %s", maker.readAllStandardError().constData());
        root = dist.path() + QStringLiteral("/Orvelle Free");
    }

    QString path(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    // Replaces the access-lock record with the About picture hiding the given text (empty: none).
    void writeLockRecord(const QByteArray& hiddenText) const
    {
        const InstallationConstants k;
        Result<Picture> about =
            imaging::decodeFile(QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation/about.png"));
        QVERIFY(about.ok());
        about->dropAlpha();
        ClearHiddenText(about->rasterView());
        if (!hiddenText.isEmpty())
            WriteHiddenText(about->rasterView(), hiddenText);
        Result<QByteArray> png = imaging::encodePng(*about);
        QVERIFY(png.ok());
        QVERIFY(
            listfile::writeEncipheredBytes(path(QStringLiteral("Contacts/Contact.dll")), *png, k.accessLockPassword())
                .ok());
    }
};

inline Picture gradient(int width, int height)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.row(y) + 3 * x;
            px[0] = uint8_t(x * 7);
            px[1] = uint8_t(y * 5);
            px[2] = uint8_t(x + y);
        }
    return p;
}

inline QString writePng(const QString& path, int width, int height)
{
    Result<QByteArray> png = imaging::encodePng(gradient(width, height));
    if (!png || !writeAll(path, *png))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QString writeJpeg(const QString& path, int width, int height)
{
    Result<QByteArray> jpeg = imaging::encodeJpeg(gradient(width, height));
    if (!jpeg || !writeAll(path, *jpeg))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A JPEG of exactly `size` bytes: a comment segment after the start marker takes up the difference.
inline QString writeJpegOfSize(const QString& path, int width, int height, int size)
{
    Result<QByteArray> jpeg = imaging::encodeJpeg(gradient(width, height));
    if (!jpeg)
        qFatal("cannot encode");
    const int padding = size - int(jpeg->size()) - 4;
    if (padding < 0 || padding > 65533)
        qFatal("size %d out of reach", size);
    QByteArray segment("\xFF\xFE", 2);
    segment.append(char((padding + 2) >> 8)).append(char((padding + 2) & 0xFF));
    // Noise, so that the archive cannot compress the padding away.
    quint32 seed = 12345;
    for (int i = 0; i < padding; ++i) {
        seed = seed * 1103515245u + 12345u;
        segment.append(char(seed >> 24));
    }
    QByteArray bytes = *jpeg;
    bytes.insert(2, segment);
    if (!writeAll(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QString writeBmp(const QString& path, int width, int height)
{
    if (!gradient(width, height).toQImage().save(path, "BMP"))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

template <typename T> T* child(QObject* parent, const char* name)
{
    T* c = parent->findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// A main window on a fresh installation, started, with the dialogs seam answering from a queue.
struct StartedComposer
{
    FreshInstallation inst;
    std::unique_ptr<ComposerMainWindow> window;
    QTemporaryDir files;

    bool start()
    {
        window = std::make_unique<ComposerMainWindow>(inst.root);
        return window->startUp();
    }
    QString file(const QString& name) const { return files.filePath(name); }
};

} // namespace orvelle::test
