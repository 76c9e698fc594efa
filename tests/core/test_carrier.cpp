/*
 * Tests a carrier that hides a byte stream in the low bits of pixel channels, using only the first
 * three bytes of each pixel. The stream is four zero bytes, then a 32-bit little-endian count,
 * then the data. Each stream bit goes least significant first into the next carrier byte, and the
 * stored value is rounded to the needed parity. The Raster helper builds padded or 4-byte-pixel
 * buffers and addresses carrier bytes directly. refStore, refWrite and refStream encode and decode
 * that format bit by bit. The tests check the carrier functions against those references, byte for
 * byte, including rasters too small for the data, odd headers and writes split by rows.
 */
#include "core/carrier.h"

#include <QRandomGenerator>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace orvelle;

namespace {

// A raster in memory with optional row padding and 3- or 4-byte pixels.
struct Raster
{
    // The stride includes the row padding; padding bytes and the fourth byte of 4-byte pixels are
    // never carrier bytes.
    Raster(int w, int h, int bpp = 3, int padding = 0, uint8_t fill = 0)
        : buf(std::size_t((w * bpp + padding) * h), fill)
    {
        // The view points into buf, so a copied Raster still points at the source buffer until
        // view.data is reset.
        view = RasterView{buf.data(), w, h, w * bpp + padding, bpp};
    }
    // Byte k of the carrier byte sequence.
    uint8_t& at(int64_t k)
    {
        // Carrier byte k is channel k%3 of pixel k/3, with pixels counted row by row. Example:
        // width 5, bpp 4, k = 17 gives pixel 5, which is row 1, column 0, channel 2, i.e.
        // row(1)[2].
        const int64_t px = k / 3;
        return view.row(int(px / view.width))[(px % view.width) * view.bytesPerPixel + k % 3];
    }
    // Widened to 64 bits before multiplying, so large rasters do not wrap here as the library's
    // 32-bit capacity does.
    int64_t carrierBytes() const { return int64_t(3) * view.width * view.height; }
    void randomize(quint32 seed)
    {
        // Seeded so each run produces the same bytes; padding bytes are filled too.
        QRandomGenerator rng(seed);
        for (auto& b : buf)
            b = uint8_t(rng.bounded(256));
    }

    std::vector<uint8_t> buf;
    RasterView view;
};

// The embedding written the plain way, one carrier byte per bit, straight from the format's rules.
uint8_t refStore(uint8_t v, int bit)
{
    // A 1 rounds an even value up to odd and a 0 rounds an odd value up to even, except 255, which
    // can only go down to 254. Examples: 0 with 1 gives 1, 1 with 0 gives 2, 255 with 0 gives 254.
    // Values already of the right parity stay as they are.
    if (bit == 1)
        return v % 2 == 0 ? uint8_t(v + 1) : v;
    if (v % 2 == 1)
        return v == 255 ? 254 : uint8_t(v + 1);
    return v;
}

void refWrite(Raster& r, const QByteArray& data, int32_t count)
{
    // Stream layout: four zero bytes, four count bytes, then the data.
    QByteArray stream(4, '\0');
    for (int i = 0; i < 4; ++i)
        stream.append(char(uint32_t(count) >> (8 * i)));
    // A zero or negative count appends no data bytes.
    if (count > 0)
        stream.append(data.left(count));
    // Stops at the carrier's end even in the middle of a stream byte. With 300 carrier bytes,
    // stream bytes 0 to 36 go in whole, plus the four low bits of byte 37.
    for (int64_t k = 0; k < int64_t(stream.size()) * 8 && k < r.carrierBytes(); ++k)
        r.at(k) = refStore(r.at(k), (uint8_t(stream.at(qsizetype(k / 8))) >> (k % 8)) & 1);
}

QByteArray refStream(Raster& r)
{
    QByteArray out;
    // Decodes only whole groups of eight carrier bytes and drops any shorter tail. The result
    // includes the 8-byte header, so data starts at index 8.
    for (int64_t k = 0; k + 8 <= r.carrierBytes(); k += 8) {
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i)
            b |= uint8_t((r.at(k + i) & 1) << i);
        out.append(char(b));
    }
    return out;
}

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    // Left uninitialized because the loop overwrites every byte.
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

const uint8_t* u8(const QByteArray& a)
{
    // The pointer stays valid only as long as the array it views.
    return reinterpret_cast<const uint8_t*>(a.constData());
}

} // namespace

// Each _data slot adds table rows, and the slot of the same name runs once per row and reads that
// row through QFETCH.
class TestCarrier : public QObject
{
    Q_OBJECT

private slots:
    void capacity_data();
    void capacity();
    void nullView();
    void bitRules_data();
    void bitRules();
    void bitOrder();
    void headerLayout();
    void countZero();
    void invalidHeaders_data();
    void invalidHeaders();
    void negativeLength();
    void shortReads();
    void writePastTheEnd();
    void extractionIsCappedByTheCapacity_data();
    void extractionIsCappedByTheCapacity();
    void lengthQueryTouchesOnlyTheFirstPixels();
    void clearHiddenText_data();
    void clearHiddenText();
    void hiddenText();
    void matchesReference_data();
    void matchesReference();
    void rowsMatchClearThenWrite_data();
    void rowsMatchClearThenWrite();
};

void TestCarrier::capacity_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expected");
    // Expected values follow trunc(3*W*H / 8) - 8, with 3*W*H a signed 32-bit product. Examples:
    // 30000/8 = 3750 gives 3742; 63/8 = 7 gives -1; the wrapped -1594967296/8 truncates to
    // -199370912, giving -199370920.
    QTest::newRow("100x100") << 100 << 100 << 3742;
    QTest::newRow("22 px") << 22 << 1 << 0;
    QTest::newRow("11x2") << 11 << 2 << 0;
    QTest::newRow("21 px") << 21 << 1 << -1;
    QTest::newRow("1 px") << 1 << 1 << -8; // trunc(3/8) - 8
    QTest::newRow("6000x4000") << 6000 << 4000 << 8999992;
    // 3*W*H wraps as a signed 32-bit product: 2 700 000 000 reads as -1 594 967 296.
    QTest::newRow("30000x30000 wraps") << 30000 << 30000 << -199370920;
}

void TestCarrier::capacity()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, expected);
    // The capacity never looks at the pixels, so a huge raster needs no memory here.
    uint8_t dummy = 0;
    // Stride exactly one row of 3-byte pixels, with no padding.
    const RasterView view{&dummy, width, height, std::ptrdiff_t(width) * 3, 3};
    QCOMPARE(GetHiddenDataSpace(view), expected);
    // The same rows with 4-byte pixels and 8 bytes of padding must give the same result, so the
    // capacity depends only on width and height.
    RasterView wide = view;
    wide.bytesPerPixel = 4;
    wide.stride = std::ptrdiff_t(width) * 4 + 8;
    QCOMPARE(GetHiddenDataSpace(wide), expected);
}

void TestCarrier::nullView()
{
    const RasterView none;
    const uint8_t data[4] = {1, 2, 3, 4};
    uint8_t buffer[4] = {9, 9, 9, 9};
    // With the default view, every query and write returns 0 or empty, and ClearHiddenText must
    // simply return.
    QCOMPARE(GetHiddenDataSpace(none), 0);
    QCOMPARE(WriteHiddenData(none, data, 4), 0);
    QCOMPARE(ReadHiddenData(none, buffer, 4), 0);
    QCOMPARE(WriteHiddenText(none, "abc"), 0);
    QVERIFY(ReadHiddenText(none).isEmpty());
    ClearHiddenText(none);

    // A stride shorter than a row of pixels cannot be walked safely.
    Raster r(10, 10, 3, 0, 7);
    RasterView bad = r.view;
    // 29 is one byte short of the 30 bytes that 10 pixels of 3 bytes need.
    bad.stride = 29;
    QCOMPARE(WriteHiddenData(bad, data, 4), 0);
    QCOMPARE(GetHiddenDataSpace(bad), 0);
    // Every byte must still hold the fill value 7.
    QVERIFY(std::all_of(r.buf.begin(), r.buf.end(), [](uint8_t b) { return b == 7; }));
    // Neither is there anything to write from a null pointer.
    QCOMPARE(WriteHiddenData(r.view, nullptr, 4), 0);
    QVERIFY(std::all_of(r.buf.begin(), r.buf.end(), [](uint8_t b) { return b == 7; }));
}

void TestCarrier::bitRules_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("padding");
    // Each triple is {before, bit, after}. The rows at 254 and 255 cover the top of the range,
    // where rounding up is impossible.
    const int cases[][3] = {{0, 1, 1}, {254, 1, 255}, {255, 1, 255}, {1, 1, 1},     {128, 1, 129},
                            {1, 0, 2}, {253, 0, 254}, {255, 0, 254}, {127, 0, 128}, {0, 0, 0},
                            {2, 0, 2}, {254, 0, 254}, {128, 0, 128}};
    // Each case on the packed fast path, on padded rows whose stream bytes straddle row ends, and
    // on 4-byte pixels.
    const struct
    {
        const char* name;
        int width, bpp, padding;
    } layouts[] = {{"packed", 40, 3, 0}, {"padded", 5, 3, 1}, {"4-byte", 7, 4, 0}};
    for (const auto& l : layouts) {
        for (const auto& c : cases)
            QTest::addRow("%s %d<-%d", l.name, c[0], c[1]) << c[0] << c[1] << c[2] << l.width << l.bpp << l.padding;
    }
}

void TestCarrier::bitRules()
{
    QFETCH(int, before);
    QFETCH(int, bit);
    QFETCH(int, after);
    QFETCH(int, width);
    QFETCH(int, bpp);
    QFETCH(int, padding);
    Raster r(width, 20, bpp, padding, uint8_t(before));
    // The third byte lies past count 2 and must never be written; the check from carrier byte 80
    // on covers that.
    const uint8_t data[3] = {uint8_t(bit ? 0xFF : 0x00), uint8_t(bit ? 0xFF : 0x00), 0x5A};
    QCOMPARE(WriteHiddenData(r.view, data, 2), 2);
    // Header bytes 0-3 store zeros; data bytes 0 and 1 store the bit under test.
    for (int k = 0; k < 32; ++k)
        QCOMPARE(int(r.at(k)), int(refStore(uint8_t(before), 0)));
    // Carrier bytes 32 to 63 hold the count 2 and are not checked here; 64 to 79 are the two data
    // bytes.
    for (int k = 64; k < 80; ++k)
        QCOMPARE(int(r.at(k)), after);
    for (int64_t k = 80; k < r.carrierBytes(); ++k)
        QCOMPARE(int(r.at(k)), before);
}

void TestCarrier::bitOrder()
{
    for (const uint8_t byte : {uint8_t(0x01), uint8_t(0x80)}) {
        // In an all-zero raster each carrier byte ends up equal to the bit stored, since
        // refStore(0, b) is b.
        Raster r(30, 4);
        QCOMPARE(WriteHiddenData(r.view, &byte, 1), 1);
        for (int i = 0; i < 8; ++i) {
            // Least significant bit first: 0x01 sets carrier byte 64 and 0x80 sets carrier byte
            // 71.
            const int expected = (byte == 0x01 ? i == 0 : i == 7) ? 1 : 0;
            QCOMPARE(int(r.at(64 + i)), expected);
        }
    }
}

void TestCarrier::headerLayout()
{
    Raster r(50, 10);
    r.randomize(5);
    const QByteArray data("hello");
    QCOMPARE(WriteHiddenData(r.view, u8(data), 5), 5);
    // refStream decodes the 8 header bytes, then the five data bytes, compared as hex.
    QCOMPARE(refStream(r).left(13).toHex(), QByteArray("0000000005000000") + data.toHex());
    // Writing a header with a large count writes its bytes little-endian; there is no capacity check.
    Raster big(50, 10);
    // 258 bytes, against a capacity of 1500/8 - 8 = 179 for this raster.
    QByteArray many(0x0102, 'x');
    QCOMPARE(WriteHiddenData(big.view, u8(many), 0x0102), 0x0102);
    QCOMPARE(refStream(big).left(8).toHex(), QByteArray("0000000002010000"));
}

void TestCarrier::countZero()
{
    // 0x37 is odd, so every stored 0 bit visibly rounds it up to 0x38.
    Raster r(40, 4, 3, 0, 0x37);
    const uint8_t unused = 0xFF;
    QCOMPARE(WriteHiddenData(r.view, &unused, 0), 0);
    // The first 64 carrier bytes are the 8 header bytes, all zero because the count is 0.
    for (int k = 0; k < 64; ++k)
        QCOMPARE(int(r.at(k)), 0x38);
    for (int64_t k = 64; k < r.carrierBytes(); ++k)
        QCOMPARE(int(r.at(k)), 0x37);
    uint8_t buffer[4] = {9, 9, 9, 9};
    // A count of 0 returns 0 and leaves the buffer untouched.
    QCOMPARE(ReadHiddenData(r.view, buffer, 4), 0);
    QCOMPARE(buffer[0], uint8_t(9));
}

void TestCarrier::invalidHeaders_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("expected");
    // 20x10 pixels: 600 carrier bytes.
    QTest::newRow("byte 0 set") << QByteArray::fromHex("0100000004000000") << 0;
    QTest::newRow("byte 1 set") << QByteArray::fromHex("0001000004000000") << 0;
    QTest::newRow("byte 2 set") << QByteArray::fromHex("0000800004000000") << 0;
    QTest::newRow("byte 3 set") << QByteArray::fromHex("0000000104000000") << 0;
    // 0x258 is 600 = 3*20*10, which is rejected. 0x257 = 599 is still accepted, although the
    // capacity is only 600/8 - 8 = 67.
    QTest::newRow("N = 3WH") << QByteArray::fromHex("0000000058020000") << 0;
    QTest::newRow("N = 3WH + 1") << QByteArray::fromHex("0000000059020000") << 0;
    QTest::newRow("N = 3WH - 1 is valid") << QByteArray::fromHex("0000000057020000") << 599;
    QTest::newRow("N = 4 is valid") << QByteArray::fromHex("0000000004000000") << 4;
}

void TestCarrier::invalidHeaders()
{
    QFETCH(QByteArray, header);
    QFETCH(int, expected);
    Raster r(20, 10);
    r.randomize(11);
    // Write the raw stream with the reference so the header can be anything.
    QByteArray stream = header + QByteArray("DATA");
    // Only 12 stream bytes, 96 carrier bytes, are written; the rest stays random.
    for (int64_t k = 0; k < int64_t(stream.size()) * 8; ++k)
        r.at(k) = refStore(r.at(k), (uint8_t(stream.at(qsizetype(k / 8))) >> (k % 8)) & 1);

    uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    // An invalid header returns 0 and copies nothing. A valid one returns N but copies only the 4
    // bytes of room, so "DATA".
    QCOMPARE(ReadHiddenData(r.view, buffer, 4), expected);
    if (expected == 0)
        QVERIFY(std::all_of(buffer, buffer + 8, [](uint8_t b) { return b == 0xAA; }));
    else
        QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), 4), QByteArray("DATA"));
    // A null buffer with no room reads only the header and returns the same value.
    QCOMPARE(ReadHiddenData(r.view, nullptr, 0), expected);

    // Below 64 carrier bytes a header cannot even be assembled.
    Raster tiny(21, 1);
    // 21 pixels give 63 carrier bytes, one short of a 64-bit header.
    QCOMPARE(WriteHiddenData(tiny.view, buffer, 0), 0);
    QCOMPARE(ReadHiddenData(tiny.view, nullptr, 0), 0);
}

void TestCarrier::negativeLength()
{
    Raster r(40, 10);
    const QByteArray data("xxxxxxxxxx");
    // The count comes back as given, and the header holds fb ff ff ff. No data is written, so
    // stream byte 8 stays 00 in the zero raster.
    QCOMPARE(WriteHiddenData(r.view, u8(data), -5), -5);
    QCOMPARE(refStream(r).left(9).toHex(), QByteArray("00000000fbffffff00"));
    uint8_t buffer[10];
    std::memset(buffer, 0xAA, sizeof buffer);
    // The read reports -5 but copies no bytes.
    QCOMPARE(ReadHiddenData(r.view, buffer, 10), -5);
    QVERIFY(std::all_of(buffer, buffer + 10, [](uint8_t b) { return b == 0xAA; }));
    QCOMPARE(ReadHiddenData(r.view, nullptr, 0), -5);
    QVERIFY(ReadHiddenText(r.view).isEmpty());
}

void TestCarrier::shortReads()
{
    Raster r(41, 9, 3, 2); // padded, odd width: stream bytes straddle row ends
    r.randomize(3);
    const QByteArray data = randomBytes(100, 4);
    // 3*41*9 = 1107 carrier bytes give a capacity of 138 - 8 = 130, so all 100 bytes fit.
    QCOMPARE(WriteHiddenData(r.view, u8(data), 100), 100);

    QByteArray buffer(20, char(0xAA));
    // The read reports N = 100 whatever the room, and copies only 10 bytes.
    QCOMPARE(ReadHiddenData(r.view, reinterpret_cast<uint8_t*>(buffer.data()), 10), 100);
    QCOMPARE(buffer.left(10), data.left(10));
    QCOMPARE(buffer.mid(10), QByteArray(10, char(0xAA)));

    // A negative room stores nothing and reports N.
    QCOMPARE(ReadHiddenData(r.view, reinterpret_cast<uint8_t*>(buffer.data()), -3), 100);
    QCOMPARE(ReadHiddenText(r.view), data);
}

void TestCarrier::extractionIsCappedByTheCapacity_data()
{
    QTest::addColumn<int32_t>("claim");
    QTest::addColumn<int32_t>("expected");
    // 60 x 40: 7200 carrier bytes, a capacity of 892 data bytes; a header may claim up to 7199.
    QTest::newRow("what the carrier holds") << int32_t(500) << int32_t(500);
    QTest::newRow("exactly the capacity") << int32_t(892) << int32_t(892);
    QTest::newRow("one more than the capacity") << int32_t(893) << int32_t(892);
    QTest::newRow("the largest valid claim") << int32_t(3 * 60 * 40 - 1) << int32_t(892);
    QTest::newRow("an invalid claim") << int32_t(3 * 60 * 40) << int32_t(0);
    QTest::newRow("nothing") << int32_t(0) << int32_t(0);
    QTest::newRow("negative") << int32_t(-7) << int32_t(0);
}

void TestCarrier::extractionIsCappedByTheCapacity()
{
    QFETCH(int32_t, claim);
    QFETCH(int32_t, expected);
    Raster r(60, 40, 3, 5); // padded rows: the general walk
    r.randomize(11);
    // More than the carrier holds: the writer stops at its end, the header keeps the claim.
    const QByteArray data = randomBytes(892 + 64, 12);
    // The return value is ignored here. For claims above 892 the write stops at the carrier's end.
    WriteHiddenData(r.view, u8(data), claim);
    // ReadHiddenData reports the header's claim as stored, unless the claim reaches 3*W*H = 7200.
    QCOMPARE(ReadHiddenData(r.view, nullptr, 0), claim >= 3 * 60 * 40 ? 0 : claim);
    // ExtractHiddenData returns min(claim, capacity) bytes, and none for an invalid, zero or
    // negative claim.
    const QByteArray got = ExtractHiddenData(r.view);
    QCOMPARE(got.size(), qsizetype(expected));
    QCOMPARE(got, data.left(expected));
}

void TestCarrier::writePastTheEnd()
{
    // 10x10: 300 carrier bytes hold 37 whole stream bytes (29 data bytes) and 4 bits of the next.
    Raster r(10, 10);
    r.randomize(21);
    // The vector is copied, but the copied view still points into r.buf, hence the reset.
    Raster expected = r;
    expected.view.data = expected.buf.data();
    const QByteArray data = randomBytes(40, 22);
    QCOMPARE(GetHiddenDataSpace(r.view), 29);
    QCOMPARE(WriteHiddenData(r.view, u8(data), 40), 40);
    // The reference also writes the four low bits of stream byte 37, which is data byte 29.
    refWrite(expected, data, 40);
    QVERIFY(r.buf == expected.buf);

    QByteArray buffer(40, char(0xAA));
    QCOMPARE(ReadHiddenData(r.view, reinterpret_cast<uint8_t*>(buffer.data()), 40), 40);
    // The first 29 bytes fill the room of 40; bytes 29 to 39 stay 0xAA.
    QCOMPARE(buffer.left(29), data.left(29));
    QCOMPARE(buffer.mid(29), QByteArray(11, char(0xAA))); // the cut-off byte is not stored
}

void TestCarrier::lengthQueryTouchesOnlyTheFirstPixels()
{
    // The raster starts 72 bytes before an inaccessible page: reading any further faults.
    const long page = sysconf(_SC_PAGESIZE);
    const int width = 100, height = 100;
    // The mapping is one page before the raster, the raster's 30000 bytes and one page after.
    const std::size_t span = std::size_t(page) + std::size_t(width) * height * 3 + std::size_t(page);
    auto* base = static_cast<uint8_t*>(mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    QVERIFY(base != MAP_FAILED);
    // 72 readable bytes: 64 carrier bytes for the header and 8 for the first data byte.
    uint8_t* start = base + page - 72;
    const RasterView view{start, width, height, width * 3, 3};
    const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    QCOMPARE(WriteHiddenData(view, data, 4), 4);
    // Everything from the page boundary on becomes inaccessible, but only after the write.
    QVERIFY(mprotect(base + page, span - std::size_t(page), PROT_NONE) == 0);

    // The header alone needs only the first 64 carrier bytes.
    QCOMPARE(ReadHiddenData(view, nullptr, 0), 4);
    uint8_t one = 0;
    // One byte of room reads carrier bytes 64 to 71, the last accessible ones.
    QCOMPARE(ReadHiddenData(view, &one, 1), 4);
    QCOMPARE(one, uint8_t(0xDE));
    munmap(base, span);
}

void TestCarrier::clearHiddenText_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("padding");
    QTest::newRow("7x5 packed") << 7 << 5 << 3 << 0;     // 105 bytes: 13 stream bytes, 1 left over
    QTest::newRow("33x17 padded") << 33 << 17 << 3 << 3; // 1683 bytes: 3 left over
    QTest::newRow("9x9 4-byte") << 9 << 9 << 4 << 4;     // 243 bytes: 3 left over
    QTest::newRow("64x64 packed") << 64 << 64 << 3 << 0;
}

void TestCarrier::clearHiddenText()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bpp);
    QFETCH(int, padding);
    Raster r(width, height, bpp, padding);
    // The seed depends on the raster size, so each row sees different but repeatable bytes.
    r.randomize(uint32_t(width * height));
    const std::vector<uint8_t> original = r.buf;
    const int32_t c = GetHiddenDataSpace(r.view);
    const QByteArray secret = randomBytes(c, 1);
    // Filling the whole capacity puts bits in every whole stream byte for the clear to remove.
    WriteHiddenData(r.view, u8(secret), c);
    const std::vector<uint8_t> before = r.buf;

    ClearHiddenText(r.view);
    // Whole stream bytes times eight. For 7x5: c = 105/8 - 8 = 5, and 8*(5 + 8) = 104 = 105/8*8.
    const int64_t cleared = 8 * (int64_t(c) + 8);
    QCOMPARE(cleared, r.carrierBytes() / 8 * 8);
    // previous rebuilds the state just after the write, before the clear.
    Raster previous(width, height, bpp, padding);
    previous.buf = before;
    previous.view.data = previous.buf.data();
    for (int64_t k = 0; k < r.carrierBytes(); ++k) {
        if (k < cleared)
            QCOMPARE(r.at(k) % 2, 0);
        else
            QCOMPARE(r.at(k), previous.at(k)); // the leftover tail is untouched
    }
    // The clear leaves a header with count 0.
    QCOMPARE(ReadHiddenData(r.view, nullptr, 0), 0);
    QVERIFY(ReadHiddenText(r.view).isEmpty());

    // Byte for byte: a block of C zeros, then an empty header, and nothing outside the carrier.
    Raster fresh(width, height, bpp, padding), expected(width, height, bpp, padding);
    fresh.buf = original;
    fresh.view.data = fresh.buf.data();
    expected.buf = original;
    expected.view.data = expected.buf.data();
    ClearHiddenText(fresh.view);
    // Two passes: where C has a 1 bit, a header byte first rounds to odd and then to even. For
    // example 100 goes to 101 and then 102, where one zeroing pass would keep 100. ClearHiddenText
    // must reproduce exactly that.
    refWrite(expected, QByteArray(c, '\0'), c);
    refWrite(expected, QByteArray(), 0);
    QVERIFY(fresh.buf == expected.buf);
}

void TestCarrier::hiddenText()
{
    Raster r(24, 24);
    // Bytes above 0x7F show that the text is carried as raw bytes.
    const QByteArray text("No lock\x80\xE9");
    QCOMPARE(WriteHiddenText(r.view, text), text.size());
    QCOMPARE(ReadHiddenText(r.view), text);
    // Empty text returns 0 and stores a count of 0, so the read is empty.
    QCOMPARE(WriteHiddenText(r.view, QByteArray()), 0);
    QVERIFY(ReadHiddenText(r.view).isEmpty());
}

void TestCarrier::matchesReference_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("padding");
    QTest::newRow("1 px wide") << 1 << 300 << 3 << 0;
    QTest::newRow("1 px wide padded") << 1 << 300 << 3 << 1;
    QTest::newRow("7x13 packed") << 7 << 13 << 3 << 0;
    QTest::newRow("7x13 padded") << 7 << 13 << 3 << 5;
    QTest::newRow("333x61 padded") << 333 << 61 << 3 << 1;
    QTest::newRow("64x64 packed") << 64 << 64 << 3 << 0;
    QTest::newRow("13x7 4-byte") << 13 << 7 << 4 << 0;
    QTest::newRow("13x7 4-byte padded") << 13 << 7 << 4 << 3;
}

void TestCarrier::matchesReference()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bpp);
    QFETCH(int, padding);
    Raster probe(width, height, bpp, padding);
    const int32_t cap = GetHiddenDataSpace(probe.view);
    // Seeded from the layout, so each row's data is repeatable.
    QRandomGenerator rng(uint32_t(width * 7919 + height * 31 + bpp + padding));
    // Lengths cover empty, small, capacity edges and beyond the capacity.
    const int lengths[] = {0, 1, 2, 7, cap / 3, cap - 1, cap, cap + 1, cap + 5};
    for (const int count : lengths) {
        Raster fast(width, height, bpp, padding), ref(width, height, bpp, padding);
        fast.randomize(rng.generate());
        ref.buf = fast.buf;
        ref.view.data = ref.buf.data();
        const QByteArray data = randomBytes(count, rng.generate());

        // The write returns the count even when it exceeds the capacity.
        QCOMPARE(WriteHiddenData(fast.view, u8(data), count), count);
        refWrite(ref, data, count);
        QVERIFY2(fast.buf == ref.buf, qPrintable(QString("write, count %1").arg(count)));

        // Only the first min(count, cap) data bytes can sit in the carrier.
        const int stored = std::min(count, cap);
        QByteArray back(count + 4, char(0x55));
        // The room is count + 4; the header's count comes back, and bytes past the stored ones
        // keep 0x55.
        QCOMPARE(ReadHiddenData(fast.view, reinterpret_cast<uint8_t*>(back.data()), count + 4), count);
        QVERIFY2(back.left(stored) == data.left(stored), qPrintable(QString("read, count %1").arg(count)));
        QVERIFY(back.mid(stored) == QByteArray(count + 4 - stored, char(0x55)));
        // The data starts right after the 8 header bytes of the decoded stream.
        QVERIFY(refStream(fast).mid(8, stored) == data.left(stored));
    }
}

void TestCarrier::rowsMatchClearThenWrite_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("rowsAtATime"); // 0: one call for every row
    QTest::newRow("7x40 packed, row by row") << 7 << 40 << 3 << 0 << 1;    // 21-byte rows cut stream bytes
    QTest::newRow("7x40 packed, 3 rows") << 7 << 40 << 3 << 0 << 3;
    QTest::newRow("200x30 packed, 7 rows") << 200 << 30 << 3 << 0 << 7;    // 600-byte rows: whole stream bytes
    QTest::newRow("201x30 packed, 4 rows") << 201 << 30 << 3 << 0 << 4;
    QTest::newRow("1 px wide, row by row") << 1 << 300 << 3 << 0 << 1;     // the header spans 22 rows
    QTest::newRow("33x17 padded, 5 rows") << 33 << 17 << 3 << 3 << 5;
    QTest::newRow("13x9 4-byte, 2 rows") << 13 << 9 << 4 << 0 << 2;
    QTest::newRow("64x64 packed, at once") << 64 << 64 << 3 << 0 << 0;
}

// WriteHiddenRows over any split of the rows, taken bottom band first, leaves the carrier exactly
// as ClearHiddenText then WriteHiddenData do, for lengths from nothing to past the capacity, and
// with the samples at 254 and 255 that the rounding treats apart.
void TestCarrier::rowsMatchClearThenWrite()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bpp);
    QFETCH(int, padding);
    QFETCH(int, rowsAtATime);
    Raster probe(width, height, bpp, padding);
    const int32_t cap = GetHiddenDataSpace(probe.view);
    QRandomGenerator rng(uint32_t(width * 131 + height * 7 + bpp + padding + rowsAtATime));
    // Also includes a negative count, whose header is written without data.
    const int lengths[] = {0, 1, 5, cap / 2, cap - 1, cap, cap + 3, -4};
    for (const int count : lengths) {
        Raster rows(width, height, bpp, padding), ref(width, height, bpp, padding);
        rows.randomize(rng.generate());
        // Every fifth buffer byte, padding included, alternates 254 and 255: index 0 gets 254 and
        // index 5 gets 255.
        for (size_t i = 0; i < rows.buf.size(); i += 5)
            rows.buf[i] = uint8_t(254 + (i / 5) % 2);
        ref.buf = rows.buf;
        ref.view.data = ref.buf.data();
        // A negative count gets empty data.
        const QByteArray data = randomBytes(std::max(count, 0), rng.generate());

        // The reference is a full clear followed by a plain write.
        ClearHiddenText(ref.view);
        WriteHiddenData(ref.view, u8(data), count);
        // A step of 0 means a single call covering all rows.
        const int step = rowsAtATime > 0 ? rowsAtATime : height;
        // Bands are taken from the bottom up. Height 40 in steps of 3 gives [37,40), [34,37) and
        // so on down to [0,1).
        for (int end = height; end > 0; end -= step)
            WriteHiddenRows(rows.view, u8(data), count, std::max(0, end - step), end);
        QVERIFY2(rows.buf == ref.buf, qPrintable(QString("count %1").arg(count)));
    }

    // Without its bytes WriteHiddenData writes nothing, and neither do the rows: only the clearing.
    Raster rows(width, height, bpp, padding), ref(width, height, bpp, padding);
    rows.randomize(9);
    ref.buf = rows.buf;
    ref.view.data = ref.buf.data();
    ClearHiddenText(ref.view);
    // With a null data pointer, the rows must match the clear alone.
    WriteHiddenRows(rows.view, nullptr, 10, 0, height);
    QVERIFY(rows.buf == ref.buf);
}

// Runs the tests with a non-GUI application; the .moc include provides the meta-object code for
// the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestCarrier)
#include "test_carrier.moc"
