#pragma once

// Shared by the reader's test programs: fresh installations, carriers made by the orvelle tool, and
// carriers crafted with the core for the cases the tool never makes.

#include "common/testdialogs.h"
#include "core/codec.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "imaging/codecs.h"
#include "imaging/widgets/formatoptionsdialog.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace orvelle::test {

inline Picture noisePicture(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t((x * 5 + y * 3) / 7 + (rng.generate() & 31));
    return p;
}

inline bool writePng(const QString& path, const Picture& picture)
{
    Result<QByteArray> png = imaging::encodePng(picture);
    return png.ok() && writeAll(path, *png);
}

struct ToolRun
{
    int code = -1;
    QString out;
    QString err;
};

inline ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    ToolRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline ToolRun orvelleTool(const QStringList& args, const QByteArray& input = {})
{
    return runTool(QStringLiteral(ORVELLE_BIN_DIR "/orvelle"), args, input);
}

// Answers the format-options dialog that the next picture save opens: edit runs on it first, then OK
// (or Cancel). The flag turns true once a dialog was answered, so a test can tell that one appeared.
inline std::shared_ptr<bool> answerFormatOptions(bool ok = true,
                                                 std::function<void(imaging::FormatOptionsDialog&)> edit = {})
{
    auto answered = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [answered, ok, edit] {
        auto* dialog = qobject_cast<imaging::FormatOptionsDialog*>(QApplication::activeModalWidget());
        QVERIFY2(dialog, "no format-options dialog is open");
        if (edit)
            edit(*dialog);
        ok ? dialog->accept() : dialog->reject();
        *answered = true;
    });
    return answered;
}

// A fresh pair of installations under root ("root/Orvelle Free", "root/Orvelle Reader").
inline bool makeInstallation(const QString& root)
{
    const ToolRun r = runTool(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
                              {"--resources", QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"), "--dist", root});
    return r.code == 0;
}

inline QString reservedKey()
{
    return QString::fromUtf8(readAll(QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation/reserved-key.txt")))
        .trimmed();
}

// A carrier whose payload holds exactly these text lines and image bytes, sealed under sealKey when
// one is given.
inline bool craftCarrier(const QString& path, const QStringList& lines, const QByteArray& imageBytes,
                         const QString& imageName = QStringLiteral("hidden.png"), int w = 900, int h = 700,
                         const QString& sealKey = QString())
{
    Picture carrier = noisePicture(w, h, 99);
    payload::PackInput in;
    in.imageName = imageName;
    in.imageBytes = imageBytes;
    in.imageTime = QDateTime::currentDateTime();
    in.textEntry = payload::textEntry(lines);
    in.sealKey = sealKey;
    Result<payload::PackReport> packed = payload::pack(carrier.rasterView(), in);
    if (!packed)
        qWarning("%s", qPrintable(packed.error()));
    return packed.ok() && writePng(path, carrier);
}

// The carrier with one bit of its hidden bytes flipped (index from the start of the hidden data, the
// cipher's nonce included), saved as a new file.
inline bool flipHiddenBit(const QString& from, const QString& to, int index)
{
    Result<Picture> pic = imaging::decodeFile(from);
    if (!pic)
        return false;
    const RasterView view = pic->rasterView();
    const int32_t n = ReadHiddenData(view, nullptr, 0);
    if (n <= index)
        return false;
    QByteArray hidden(n, '\0');
    ReadHiddenData(view, reinterpret_cast<uint8_t*>(hidden.data()), n);
    hidden[index] = char(hidden[index] ^ 0x10);
    WriteHiddenData(view, reinterpret_cast<const uint8_t*>(hidden.constData()), n);
    return writePng(to, *pic);
}

// Hidden data enciphered under the right password that is not a ZIP archive.
inline bool craftNotAnArchive(const QString& path, int w = 320, int h = 240)
{
    Picture carrier = noisePicture(w, h, 7);
    TCodec codec;
    codec.setPassword(payload::payloadPassword(w, h));
    QByteArray plain(600, 'x');
    QBuffer in(&plain), out;
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    if (!codec.encryptStream(in, out))
        return false;
    const QByteArray hidden = out.data();
    WriteHiddenData(carrier.rasterView(), reinterpret_cast<const uint8_t*>(hidden.constData()), int32_t(hidden.size()));
    return writePng(path, carrier);
}

// A smooth picture: its PNG is small enough to hide in a small carrier.
inline QByteArray pngBytes(int w, int h, quint32 seed = 3)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.row(y)[3 * x] = uint8_t((x / 16) * 16 + seed);
            p.row(y)[3 * x + 1] = uint8_t((y / 16) * 16);
            p.row(y)[3 * x + 2] = 90;
        }
    Result<QByteArray> png = imaging::encodePng(p);
    return png.ok() ? *png : QByteArray();
}

inline Picture placeholderPicture(const QString& readerRoot, const QString& relative)
{
    const InstallationConstants c;
    Result<QByteArray> bytes = listfile::readEncipheredBytes(Installation(readerRoot).path(relative), c.assetPassword);
    if (!bytes)
        return {};
    Result<Picture> p = imaging::decode(*bytes);
    return p ? *p : Picture();
}

inline QStringList keyStoreEntries(const QString& readerRoot)
{
    KeyStore store(Installation(readerRoot).path(QStringLiteral("Config/IDKey.cc")),
                   InstallationConstants().listFilePassword());
    Result<QStringList> e = store.entries();
    return e ? *e : QStringList{QStringLiteral("<unreadable>")};
}

} // namespace orvelle::test
