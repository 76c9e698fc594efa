// `orvelle capacity`: how many bytes a picture can hide.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/pictures.h"

#include "core/carrier.h"
#include "core/stealth.h"
#include "imaging/codecs.h"

namespace orvelle::cli {

namespace {

// The capacity depends on the size alone, which the header tells without decoding a pixel.
// Formats without a size in their header are decoded.
Result<int32_t> capacityOfFile(const QString& path)
{
    int w = 0;
    int h = 0;
    // A header alone gives the size. A size no decoder accepts goes the decoding way, which refuses
    // it with the reason: the tool gives no capacity for a picture it could not use.
    Result<imaging::Probe> probe = probePicture(path);
    if (probe && imaging::DecodeLimits{}.allow(probe->size)) {
        w = probe->size.width();
        h = probe->size.height();
    } else {
        Result<Picture> pic = imaging::decodeFile(path);
        if (!pic)
            return pic.status();
        w = pic->width();
        h = pic->height();
    }
    // The view is only measured, never read: any non-null address will do.
    static uint8_t unread = 0;
    return GetHiddenDataSpace(RasterView{&unread, w, h, std::ptrdiff_t(w) * 3, 3});
}

// A stealth carrier's budget also depends on which pixels are fully transparent: the picture is
// decoded.
Result<int64_t> stealthCapacityOfFile(const QString& path)
{
    Result<Picture> pic = readPicture(path);
    if (!pic)
        return pic.status();
    return stealth::capacity(pic->rasterView(), pic->alpha());
}

} // namespace

int cmdCapacity(const QStringList& words)
{
    Args a = parse(words, {}, {QStringLiteral("stealth")});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.size() != 1)
        return usage(QStringLiteral("capacity takes one IMAGE"));
    if (a.flags.contains(QStringLiteral("stealth"))) {
        Result<int64_t> budget = stealthCapacityOfFile(a.positional[0]);
        if (!budget)
            return fail(FileError, budget.error());
        out() << *budget << Qt::endl;
        return Done;
    }
    Result<int32_t> capacity = capacityOfFile(a.positional[0]);
    if (!capacity)
        return fail(FileError, capacity.error());
    out() << *capacity << Qt::endl;
    return Done;
}

} // namespace orvelle::cli
