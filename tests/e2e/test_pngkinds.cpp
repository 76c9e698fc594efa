// Every kind of PNG a user may pick as the visible image, written by libpng itself (grey of every
// depth, palettes, alpha channels, transparent colour keys, gamma, interlacing, each row filter),
// taken through the whole road: `orvelle hide` makes the carrier, `orvelle reveal` with the
// reader's installation opens it. The hidden picture and text come back whole, the carrier looks
// like the picture (no sample moved by more than the format's rounding) and keeps its transparency.
#include "imaging/codecs.h"
#include "imaging/picture.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <png.h>

#include <cstdlib>
#include <vector>

using namespace orvelle;

namespace {

constexpr int Side = 320;

struct Kind
{
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    int filter = PNG_ALL_FILTERS;
    bool colourKey = false; // a tRNS chunk: one transparent colour (or palette alphas)
    bool gamma = false;
};
} // namespace

Q_DECLARE_METATYPE(Kind)

namespace {

// A sample of channel c at (x, y), of the given depth: smooth gradients with some noise, so that
// every filter has work to do. The 20 x 20 square at the top left is the colour key's colour.
unsigned sampleAt(int x, int y, int c, int depth)
{
    const unsigned max = (1u << depth) - 1;
    if (x < 20 && y < 20)
        return max / 3;
    const unsigned v = unsigned(x * 5 + y * 3 + c * 71 + ((x * 7919 + y * 104729 + c) % 13)) % 256;
    return depth == 16 ? v * 257 + unsigned(x) : (depth == 8 ? v : v * max / 255);
}

// Alpha of an alpha channel: clear in the top-left square, a ramp over the next rows, opaque below.
unsigned alphaAt(int x, int y, int depth)
{
    const unsigned max = (1u << depth) - 1;
    if (x < 20 && y < 20)
        return 0;
    if (y < 60)
        return unsigned(x) * max / (Side - 1);
    return max;
}

QByteArray writeKind(const Kind& k)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<png_byte>> rows(Side);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        nullptr);
    png_set_IHDR(png, info, Side, Side, k.depth, k.colorType,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, k.filter);
    const bool palette = k.colorType == PNG_COLOR_TYPE_PALETTE;
    const int entries = palette ? std::min(256, 1 << k.depth) : 0;
    std::vector<png_color> colours(size_t(std::max(entries, 1)));
    std::vector<png_byte> paletteAlpha(size_t(std::max(entries, 1)));
    if (palette) {
        for (int i = 0; i < entries; ++i) {
            colours[size_t(i)] = {png_byte(i * 255 / (entries - 1)), png_byte(255 - i * 97 % 256), png_byte(i * 53)};
            paletteAlpha[size_t(i)] = png_byte(i == 0 ? 0 : (i == 1 ? 128 : 255));
        }
        png_set_PLTE(png, info, colours.data(), entries);
        if (k.colourKey)
            png_set_tRNS(png, info, paletteAlpha.data(), entries, nullptr);
    } else if (k.colourKey) {
        png_color_16 key{};
        key.gray = key.red = key.green = key.blue = png_uint_16(sampleAt(0, 0, 0, k.depth));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (k.gamma)
        png_set_gAMA(png, info, 1.0 / 2.2);
    png_write_info(png, info);

    const int channels = png_get_channels(png, info);
    const bool alpha = (k.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    for (int y = 0; y < Side; ++y) {
        std::vector<unsigned> samples;
        for (int x = 0; x < Side; ++x) {
            for (int c = 0; c < channels; ++c) {
                if (palette)
                    samples.push_back((x < 20 && y < 20) ? 0u : unsigned(x / 4 + y) % unsigned(entries));
                else if (alpha && c == channels - 1)
                    samples.push_back(alphaAt(x, y, k.depth));
                else
                    samples.push_back(sampleAt(x, y, (k.colorType & PNG_COLOR_MASK_COLOR) ? c : 0, k.depth));
            }
        }
        std::vector<png_byte>& row = rows[size_t(y)];
        row.assign(png_get_rowbytes(png, info), 0);
        if (k.depth == 16) {
            for (size_t i = 0; i < samples.size(); ++i) {
                row[2 * i] = png_byte(samples[i] >> 8);
                row[2 * i + 1] = png_byte(samples[i]);
            }
        } else {
            // Packed most significant bits first, as the format stores them.
            for (size_t i = 0; i < samples.size(); ++i) {
                const size_t bit = i * size_t(k.depth);
                row[bit / 8] |= png_byte(samples[i] << (8 - k.depth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Run
{
    int code = -1;
    QString err;
};

Run runTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(ORVELLE_BIN_DIR "/orvelle"), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestPngKinds : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free, m_reader, m_hidden, m_text;

    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QProcess gen;
        gen.start(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
                  {"--resources", QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"), "--dist", file("inst")});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        m_free = file("inst/Orvelle Free");
        m_reader = file("inst/Orvelle Reader");
        // A hidden picture (the smallest the tool takes) and a text, together well within a 320 x 320
        // carrier's 38 392 bytes.
        Picture secret(200, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 600; ++x)
                secret.row(y)[x] = uint8_t(x / 3 + y);
        m_hidden = file("secret.png");
        QVERIFY(test::writeAll(m_hidden, *imaging::encodePng(secret)));
        m_text = file("note.txt");
        QVERIFY(test::writeAll(m_text, QString::fromUtf8("Carte postale — été\nligne 2\n").toUtf8()));
    }

    void everyKindHidesRevealsAndKeepsItsTransparency_data()
    {
        QTest::addColumn<Kind>("kind");
        const struct
        {
            const char* name;
            Kind kind;
        } rows[] = {
            {"grey 1-bit", {PNG_COLOR_TYPE_GRAY, 1}},
            {"grey 2-bit", {PNG_COLOR_TYPE_GRAY, 2}},
            {"grey 4-bit", {PNG_COLOR_TYPE_GRAY, 4}},
            {"grey 8-bit", {PNG_COLOR_TYPE_GRAY, 8}},
            {"grey 16-bit", {PNG_COLOR_TYPE_GRAY, 16}},
            {"grey 4-bit, transparent colour", {PNG_COLOR_TYPE_GRAY, 4, false, PNG_ALL_FILTERS, true}},
            {"grey 16-bit, transparent colour", {PNG_COLOR_TYPE_GRAY, 16, false, PNG_ALL_FILTERS, true}},
            {"grey and alpha 8-bit", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}},
            {"grey and alpha 16-bit", {PNG_COLOR_TYPE_GRAY_ALPHA, 16}},
            {"palette 1-bit", {PNG_COLOR_TYPE_PALETTE, 1}},
            {"palette 4-bit", {PNG_COLOR_TYPE_PALETTE, 4}},
            {"palette 8-bit", {PNG_COLOR_TYPE_PALETTE, 8}},
            {"palette 8-bit with alphas", {PNG_COLOR_TYPE_PALETTE, 8, false, PNG_ALL_FILTERS, true}},
            {"colour 8-bit", {PNG_COLOR_TYPE_RGB, 8}},
            {"colour 16-bit", {PNG_COLOR_TYPE_RGB, 16}},
            {"colour 8-bit, transparent colour", {PNG_COLOR_TYPE_RGB, 8, false, PNG_ALL_FILTERS, true}},
            {"colour 16-bit, transparent colour", {PNG_COLOR_TYPE_RGB, 16, false, PNG_ALL_FILTERS, true}},
            {"colour and alpha 8-bit", {PNG_COLOR_TYPE_RGB_ALPHA, 8}},
            {"colour and alpha 16-bit", {PNG_COLOR_TYPE_RGB_ALPHA, 16}},
            {"colour 8-bit with gamma", {PNG_COLOR_TYPE_RGB, 8, false, PNG_ALL_FILTERS, false, true}},
            {"colour 8-bit interlaced", {PNG_COLOR_TYPE_RGB, 8, true}},
            {"grey 2-bit interlaced", {PNG_COLOR_TYPE_GRAY, 2, true}},
            {"colour and alpha 16-bit interlaced", {PNG_COLOR_TYPE_RGB_ALPHA, 16, true}},
            {"colour 8-bit, filter none", {PNG_COLOR_TYPE_RGB, 8, false, PNG_FILTER_NONE}},
            {"colour 8-bit, filter sub", {PNG_COLOR_TYPE_RGB, 8, false, PNG_FILTER_SUB}},
            {"colour 8-bit, filter up", {PNG_COLOR_TYPE_RGB, 8, false, PNG_FILTER_UP}},
            {"colour 8-bit, filter average", {PNG_COLOR_TYPE_RGB, 8, false, PNG_FILTER_AVG}},
            {"colour 8-bit, filter Paeth", {PNG_COLOR_TYPE_RGB, 8, false, PNG_FILTER_PAETH}},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << r.kind;
    }

    void everyKindHidesRevealsAndKeepsItsTransparency()
    {
        QFETCH(Kind, kind);
        const QByteArray bytes = writeKind(kind);
        QVERIFY(!bytes.isEmpty());
        const QString visible = file("visible.png"), carrier = file("carrier.png");
        QVERIFY(test::writeAll(visible, bytes));
        QFile::remove(carrier);

        const Run hide = runTool({"hide", "--composer-dir", m_free, "--visible", visible, "--image", m_hidden,
                                  "--text", m_text, "--group", "VISIBLE BY ALL READER", "--out", carrier});
        QVERIFY2(hide.code == 0, qPrintable(hide.err));
        const QString imageOut = file("revealed.png"), textOut = file("revealed.txt");
        QFile::remove(imageOut);
        QFile::remove(textOut);
        const Run reveal =
            runTool({"reveal", "--reader-dir", m_reader, "--image-out", imageOut, "--text-out", textOut, carrier});
        QVERIFY2(reveal.code == 0, qPrintable(reveal.err));
        QCOMPARE(test::readAll(imageOut), test::readAll(m_hidden));
        QCOMPARE(test::readAll(textOut), test::readAll(m_text));

        // The carrier is the picture as the programs decode it, each colour sample moved by at most 2
        // (the whole carrier is cleared first, an odd sample rounded up to even, then the hidden bit
        // set; the 64 samples of the length header are written three times, so up to 3 there), and
        // its transparency is the picture's own.
        const Result<Picture> source = imaging::decode(bytes);
        const Result<Picture> written = imaging::decode(test::readAll(carrier));
        QVERIFY(source && written);
        QCOMPARE(written->width(), Side);
        QCOMPARE(written->height(), Side);
        QCOMPARE(written->hasAlpha(), source->hasAlpha());
        if (source->hasAlpha()) {
            QVERIFY(std::equal(source->alpha(), source->alpha() + Side * Side, written->alpha()));
            QCOMPARE(source->alpha()[0], uint8_t(0)); // the test square really is transparent
        }
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side * 3; ++x)
                if (std::abs(int(written->row(y)[x]) - int(source->row(y)[x])) > (y == 0 && x < 64 ? 3 : 2))
                    QFAIL(qPrintable(QStringLiteral("sample %1 of row %2: %3 became %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(source->row(y)[x])
                                         .arg(written->row(y)[x])));
    }
};

QTEST_GUILESS_MAIN(TestPngKinds)
#include "test_pngkinds.moc"
