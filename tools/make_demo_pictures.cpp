// Makes the two pictures of the command-line demonstration: a photo-like carrier and a small JPEG
// to hide. Generated rather than committed, so the demo needs no sample files.
#include "imaging/codecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cmath>

using namespace orvelle;

namespace {

// Fills each pixel with three bytes from sine and cosine waves over the fractional position,
// shifted by phase, plus a jitter n from a linear congruential generator. The generator is seeded
// with 12345 on every call, so a given size and phase always give the same bytes. (noise >> 16) &
// 7 is 0..7, so n is -4..3. At x = 0, y = 0 with phase 0, the bytes before jitter are 120, 200 and
// 128.
Picture gradient(int w, int h, double phase)
{
    Picture p(w, h);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) & 7) - 4;
            const double fx = double(x) / w, fy = double(y) / h;
            row[3 * x + 0] = uint8_t(std::clamp(int(120 + 100 * std::sin(6 * fx + phase)) + n, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(int(110 + 90 * std::cos(5 * fy - phase)) + n, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(int(128 + 110 * std::sin(4 * (fx + fy))) + n, 0, 255));
        }
    }
    return p;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: make-demo-pictures FOLDER" << Qt::endl;
        return 1;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    Result<QByteArray> png = imaging::encodePng(gradient(640, 480, 0.0));
    Result<QByteArray> jpg = imaging::encodeJpeg(gradient(240, 240, 1.3));
    if (!png || !jpg) {
        // If png succeeded then jpg is the one that failed; when both fail only the PNG error is
        // shown.
        err << (png ? jpg.error() : png.error()) << Qt::endl;
        return 2;
    }
    // The pairs hold pointers into the two results. Files are written in order, and the first
    // failed write ends the run with code 2.
    for (auto [name, bytes] : {std::pair{"visible.png", &*png}, std::pair{"secret.jpg", &*jpg}}) {
        Status s = imaging::writeFile(dir.filePath(QLatin1String(name)), *bytes);
        if (!s) {
            err << s.error() << Qt::endl;
            return 2;
        }
    }
    return 0;
}
