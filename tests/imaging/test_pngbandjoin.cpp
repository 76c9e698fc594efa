#include "imaging/pngbandjoin.h"

#include <QtTest>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace orvelle::imaging::detail;

namespace {

enum class Data { Photo, Noise, Flat, Mixed };

// Rows like a photograph's (gradients with a little noise), bytes that do not compress (libdeflate
// falls back to stored blocks), one value (a few long matches), or the three in turn.
std::vector<uint8_t> makeData(Data kind, size_t size, uint32_t seed)
{
    std::vector<uint8_t> data(size);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; ++i) {
        const Data here = kind == Data::Mixed ? Data(i / 40000 % 3) : kind;
        switch (here) {
        case Data::Photo:
            data[i] = uint8_t(i % 3 * 40 + i / 3 % 1800 / 9 + rng() % 5);
            break;
        case Data::Noise:
            data[i] = uint8_t(rng());
            break;
        case Data::Flat:
        case Data::Mixed:
            data[i] = 0x5a;
            break;
        }
    }
    return data;
}

// The joined stream followed by an empty final fixed-code block, as the next band's stream would
// follow it: zlib's inflate must give back exactly the data and stop at that block's end.
bool inflatesToData(std::vector<uint8_t> stream, const std::vector<uint8_t>& data)
{
    stream.push_back(0x03); // final, fixed codes, end of block
    stream.push_back(0x00);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    std::vector<uint8_t> out(data.size() + 16);
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int ret = inflate(&z, Z_FINISH);
    const bool ok =
        ret == Z_STREAM_END && z.total_out == data.size() && std::equal(data.begin(), data.end(), out.begin());
    inflateEnd(&z);
    return ok;
}

} // namespace

class TestPngBandJoin : public QObject
{
    Q_OBJECT

private slots:
    void roadsGiveTheSameStream_data();
    void roadsGiveTheSameStream();
    void refusesWhatIsNotOneWholeStream_data();
    void refusesWhatIsNotOneWholeStream();
};

void TestPngBandJoin::roadsGiveTheSameStream_data()
{
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("isal"); // the ISA-L road must find the block itself, without the walk
    const int band = 4 * 1024 * 1024;
    for (int level : {1, 2, 3, 6, 9, 12})
        QTest::newRow(("photo-like band, libdeflate " + QByteArray::number(level)).constData())
            << int(Data::Photo) << band << level << true;
    QTest::newRow("stored blocks only") << int(Data::Noise) << 1500000 << 3 << true;
    QTest::newRow("photo, noise and flat runs") << int(Data::Mixed) << 2000000 << 6 << true;
    QTest::newRow("photo-like, odd size") << int(Data::Photo) << 1234567 << 3 << true;
    // Too short for the ISA-L road, or a final block whose header is a few bits: the walk.
    QTest::newRow("short stream") << int(Data::Photo) << 60000 << 3 << false;
    QTest::newRow("one value") << int(Data::Flat) << 3000000 << 3 << false;
    QTest::newRow("one byte") << int(Data::Photo) << 1 << 3 << false;
}

void TestPngBandJoin::roadsGiveTheSameStream()
{
    // The two ways of finding the last block must leave the very same bytes, so that carriers stay
    // what they were; the stream left open must go on into what follows it.
    QFETCH(int, data);
    QFETCH(int, size);
    QFETCH(int, level);
    QFETCH(bool, isal);
    const std::vector<uint8_t> raw = makeData(Data(data), size_t(size), uint32_t(level));
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    QVERIFY(compressor);
    std::vector<uint8_t> walked(libdeflate_deflate_compress_bound(compressor, raw.size()) + 8);
    const size_t length = libdeflate_deflate_compress(compressor, raw.data(), raw.size(), walked.data(), walked.size());
    libdeflate_free_compressor(compressor);
    QVERIFY(length > 0);
    std::vector<uint8_t> found = walked;

    StreamJoiner joiner;
    StreamJoiner::Road taken = StreamJoiner::Road::Walk;
    const size_t byIsal =
        joiner.leaveOpen(found.data(), length, found.size(), raw.size(), StreamJoiner::Road::Isal, &taken);
    // The band writer lends the buffer of the rows just compressed for ISA-L to inflate into.
    std::vector<uint8_t> lentTo = walked;
    std::vector<uint8_t> space(raw.size() + StreamJoiner::spareRoom());
    StreamJoiner::Road lentTaken = StreamJoiner::Road::Walk;
    const size_t byLent = joiner.leaveOpen(lentTo.data(), length, lentTo.size(), raw.size(), StreamJoiner::Road::Isal,
                                           &lentTaken, space.data(), space.size());
    QCOMPARE(lentTaken, taken);
    QCOMPARE(byLent, byIsal);
    QVERIFY(std::equal(found.begin(), found.begin() + qsizetype(byIsal), lentTo.begin()));
    const size_t byWalk = joiner.leaveOpen(walked.data(), length, walked.size(), raw.size(), StreamJoiner::Road::Walk);
    QVERIFY(byWalk > length);
    QCOMPARE(taken == StreamJoiner::Road::Isal, isal);
    QCOMPARE(byIsal, byWalk);
    found.resize(byIsal);
    walked.resize(byWalk);
    QVERIFY(found == walked);
    QVERIFY(inflatesToData(found, raw));
}

void TestPngBandJoin::refusesWhatIsNotOneWholeStream_data()
{
    QTest::addColumn<int>("cut");       // bytes taken off the end
    QTest::addColumn<int>("extra");     // bytes added after the stream
    QTest::addColumn<int>("rawChange"); // the length the stream is said to give, against the real one
    QTest::addColumn<int>("flipAt");    // a byte flipped, from the end (-1: none)
    QTest::newRow("cut short") << 3 << 0 << 0 << -1;
    QTest::newRow("bytes after the end") << 0 << 2 << 0 << -1;
    QTest::newRow("gives more than said") << 0 << 0 << -1 << -1;
    QTest::newRow("gives less than said") << 0 << 0 << 1 << -1;
    QTest::newRow("damaged near the end") << 0 << 0 << 0 << 40;
}

void TestPngBandJoin::refusesWhatIsNotOneWholeStream()
{
    // Either road must refuse a band that is not exactly one whole stream of its rows: joined, it
    // would give a picture that is not the one written.
    QFETCH(int, cut);
    QFETCH(int, extra);
    QFETCH(int, rawChange);
    QFETCH(int, flipAt);
    const std::vector<uint8_t> raw = makeData(Data::Photo, 2000000, 5);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(3);
    std::vector<uint8_t> stream(libdeflate_deflate_compress_bound(compressor, raw.size()) + 16);
    size_t length = libdeflate_deflate_compress(compressor, raw.data(), raw.size(), stream.data(), stream.size() - 8);
    libdeflate_free_compressor(compressor);
    QVERIFY(length > 300000);
    length = length - size_t(cut) + size_t(extra);
    if (flipAt >= 0)
        stream[length - 1 - size_t(flipAt)] ^= 0x5a;
    for (const StreamJoiner::Road road : {StreamJoiner::Road::Isal, StreamJoiner::Road::Walk}) {
        std::vector<uint8_t> copy = stream;
        StreamJoiner joiner;
        QCOMPARE(joiner.leaveOpen(copy.data(), length, copy.size(), raw.size() + size_t(rawChange), road), size_t(0));
    }
}

QTEST_GUILESS_MAIN(TestPngBandJoin)
#include "test_pngbandjoin.moc"
