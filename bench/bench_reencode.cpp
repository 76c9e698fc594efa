// The image-processing window's work on a 24 MP photo-like picture, against a plain libjpeg-turbo
// encode of the same pixels with the same settings, interleaved in one run (ratio of medians):
//   Apply (JPEG quality 85, the window's other defaults): encode and write the result file; the
//     read-back for the view is timed on its own;
//   "Fit to free space" into the room of a 12 MP carrier: the whole search against one encode at the
//     settings it chooses.
#include "bench/benchsupport.h"
#include "core/carrier.h"
#include "core/contacts.h"
#include "core/payload.h"
#include "imaging/codecs.h"
#include "imaging/processing/reencode.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace orvelle;

namespace {

constexpr int kRuns = 5;
constexpr int kFitRuns = 3;

double seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The reference: libjpeg-turbo alone, rows straight from the picture, the same encoder settings.
size_t plainEncode(const Picture& picture, const imaging::JpegOptions& o)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(picture.width());
    cinfo.image_height = JDIMENSION(picture.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    cinfo.dct_method = o.dct == imaging::DctMethod::Float  ? JDCT_FLOAT
                       : o.dct == imaging::DctMethod::Fast ? JDCT_IFAST
                                                           : JDCT_ISLOW;
    cinfo.smoothing_factor = o.smoothing;
    cinfo.optimize_coding = o.optimizeHuffman ? TRUE : FALSE;
    const int h = o.sampling == imaging::ChromaSampling::S444 ? 1 : 2;
    const int v = o.sampling == imaging::ChromaSampling::S420 ? 2 : 1;
    cinfo.comp_info[0].h_samp_factor = h;
    cinfo.comp_info[0].v_samp_factor = v;
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(picture.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return size;
}

} // namespace

int main()
{
    const Picture source = bench::photoLikePicture(6000, 4000);
    QTemporaryDir dir;
    const QString resultFile = QDir(dir.path()).filePath(QStringLiteral("photo.jpg-opt.jpg"));

    // Apply at quality 85 with the window's defaults.
    imaging::JpegPage page;
    page.encoder.quality = 85;
    std::vector<double> plain, apply, readBack;
    qint64 applyBytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        plain.push_back(seconds([&] { plainEncode(source, page.encoder); }));
        QByteArray bytes;
        apply.push_back(seconds([&] {
            bytes = imaging::encodeJpegPage(source, page).value();
            if (!imaging::writeFile(resultFile, bytes))
                std::exit(1);
        }));
        applyBytes = bytes.size();
        readBack.push_back(seconds([&] {
            if (!imaging::decode(bytes))
                std::exit(1);
        }));
    }
    std::printf("Apply, 6000 x 4000 as JPEG q85 (%lld bytes): plain encode %.3f s, Apply %.3f s, ratio %.3f "
                "(goal <= 1.15); read-back for the view %.3f s\n",
                (long long)applyBytes, median(plain), median(apply), median(apply) / median(plain), median(readBack));

    // Fit into the room of a 12 MP carrier, with a short text typed.
    payload::SaveBudget budget;
    Picture carrier(4243, 2828);
    budget.capacity = GetHiddenDataSpace(carrier.rasterView());
    budget.imageName = QStringLiteral("photo.jpg-opt.jpg-hide");
    budget.textEntry = payload::textEntry(
        payload::headerLines(payload::AccessMode::Ordinary, payload::FormatJpeg, generateKey(200), generateKey(200)) +
        QStringList{QStringLiteral("A few words to go with it.")});
    budget.textLength = 26;
    budget.reserve = 64;
    const imaging::RoomLeft room = [&budget](const QByteArray& f) { return payload::roomLeft(budget, f); };
    std::vector<double> fit, one;
    imaging::FitOutcome outcome;
    for (int i = 0; i < kFitRuns; ++i) {
        fit.push_back(seconds([&] { outcome = imaging::fitJpeg(source, imaging::JpegPage{}, room); }));
        if (outcome.kind != imaging::FitOutcome::Kind::Found) {
            std::fprintf(stderr, "the fit found nothing\n");
            return 1;
        }
        one.push_back(seconds([&] { (void)imaging::encodeJpegPage(source, outcome.jpeg); }));
    }
    std::printf("Fit, 6000 x 4000 into a 4243 x 2828 carrier (%lld bytes of room): quality %d, %d x %d, %lld bytes, "
                "%d full encodes; search %.3f s, one encode at that setting %.3f s, ratio %.2f (goal <= 3)\n",
                (long long)outcome.room, outcome.jpeg.encoder.quality, outcome.size.width(), outcome.size.height(),
                (long long)outcome.bytes.size(), outcome.encodes, median(fit), median(one), median(fit) / median(one));
    return 0;
}
