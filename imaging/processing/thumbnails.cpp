/*
 * Turns full pictures into premultiplied RGBA thumbnails and hides them, as one ThumbLink set, in
 * a carrier picture. makeThumbLink checks the group and options, passes each entry through
 * shrinkToThumbnail and then toThumbnail, and encodes the set. The encoded set then goes either to
 * the stealth embedder or through thumblink::setToHide to thumblink::hide. thumbnailImage goes the
 * other way, turning a stored page into a QImage.
 */
#include "imaging/processing/thumbnails.h"

#include "core/seal.h"
#include "core/stealth.h"
#include "imaging/processing/processing.h"

#include <algorithm>

namespace orvelle::imaging {

Picture shrinkToThumbnail(const Picture& picture, int maxSide)
{
    if (picture.isNull() || maxSide <= 0)
        return {};
    const int w = picture.width(), h = picture.height();
    if (w <= maxSide && h <= maxSide)
        return picture;
    QSize size;
    // The longer side becomes maxSide and the shorter one is scaled with rounding, in 64 bits so h
    // * maxSide cannot overflow. For example, 1000 x 333 at 128 gives (42624 + 500) / 1000 = 43. A
    // 10000 x 1 picture at 100 would round to 0, so it keeps 1 row.
    if (w >= h)
        size = QSize(maxSide, std::max(1, int((qint64(h) * maxSide + w / 2) / w)));
    else
        size = QSize(std::max(1, int((qint64(w) * maxSide + h / 2) / h)), maxSide);
    return resample(picture, size, ResampleFilter::Lanczos3);
}

thumblink::Thumbnail toThumbnail(const Picture& picture)
{
    thumblink::Thumbnail t;
    if (picture.isNull())
        return t;
    t.width = picture.width();
    t.height = picture.height();
    // The size is computed in qsizetype so width * height * 4 does not overflow int.
    t.rgba.resize(qsizetype(t.width) * t.height * 4);
    auto* out = reinterpret_cast<uint8_t*>(t.rgba.data());
    const uint8_t* alpha = picture.alpha();
    for (int y = 0; y < t.height; ++y) {
        const uint8_t* in = picture.row(y);
        for (int x = 0; x < t.width; ++x, in += 3) {
            // The alpha plane is one unpadded byte per pixel; without one, every pixel counts as
            // opaque.
            const unsigned a = alpha ? alpha[size_t(y) * size_t(t.width) + size_t(x)] : 255u;
            *out++ = uint8_t((in[2] * a + 127) / 255);
            *out++ = uint8_t((in[1] * a + 127) / 255);
            *out++ = uint8_t((in[0] * a + 127) / 255);
            *out++ = uint8_t(a);
        }
    }
    return t;
}

QImage thumbnailImage(const thumblink::Thumbnail& thumbnail)
{
    // A buffer whose length disagrees with width and height would let QImage read past the bytes.
    if (thumbnail.isNull() || thumbnail.rgba.size() != qsizetype(thumbnail.width) * thumbnail.height * 4)
        return {};
    QImage image(reinterpret_cast<const uchar*>(thumbnail.rgba.constData()), thumbnail.width, thumbnail.height,
                 thumbnail.width * 4, QImage::Format_RGBA8888_Premultiplied);
    return image.copy(); // the image must not outlive the thumbnail's bytes
}

Result<thumblink::HideReport> makeThumbLink(Picture& carrier, const GroupData& group, bool seal,
                                            const QList<ThumbLinkEntry>& entries,
                                            const InstallationConstants& constants, int maxSide,
                                            thumblink::HideReport* sizes, bool stealthy)
{
    // All checks come before any thumbnail is made, so a refused call never touches the carrier.
    if (group.keys.isEmpty())
        return Result<thumblink::HideReport>::failure(QStringLiteral("The group %1 has no ID key.").arg(group.name));
    if (stealthy && !seal::groupMaySeal(group.name))
        return Result<thumblink::HideReport>::failure(
            QStringLiteral("ThumbLink files for the group %1 cannot be stealthy: its ID key ships with every "
                           "installation.")
                .arg(group.name));
    if (stealthy && !seal)
        return Result<thumblink::HideReport>::failure(
            QStringLiteral("A stealth ThumbLink file is always sealed for the group's key holders."));
    if (maxSide < 1 || maxSide > thumblink::MaxSide)
        return Result<thumblink::HideReport>::failure(
            QStringLiteral("The thumbnail size must be between 1 and %1 pixels.").arg(thumblink::MaxSide));
    thumblink::ThumbSet set;
    // Readers look the identifier up like the newest key in an ordinary picture of the group.
    set.identifier = group.keys.last();
    for (const ThumbLinkEntry& entry : entries) {
        thumblink::Thumbnail t = toThumbnail(shrinkToThumbnail(entry.picture, maxSide));
        // A single null entry picture fails the whole call before the carrier is written.
        if (t.isNull())
            return Result<thumblink::HideReport>::failure(QStringLiteral("A picture of the ThumbLink file is empty."));
        t.url = entry.url;
        t.note = entry.note;
        set.thumbnails.append(std::move(t));
    }
    Result<QByteArray> encoded = thumblink::encodeSet(set);
    if (!encoded)
        return encoded.status();
    if (stealthy) {
        // The set itself, enciphered and authenticated by the stealth embedding under the key it
        // names; no ThumbLink password layer, nothing an onlooker can find.
        thumblink::HideReport report;
        // hiddenSize equals setSize because no password layer wraps the set. The report reaches
        // sizes before embedding, so the caller has the capacity even when stealth::embed fails.
        report.setSize = encoded->size();
        report.hiddenSize = encoded->size();
        report.capacity = stealth::capacity(carrier.rasterView(), carrier.alpha());
        report.sealed = true;
        report.stealth = true;
        if (sizes)
            *sizes = report;
        Result<stealth::EmbedReport> embedded =
            stealth::embed(carrier.rasterView(), carrier.alpha(), *encoded, set.identifier);
        if (!embedded)
            return embedded.status();
        return report;
    }
    // When sealing is asked for but the group may not seal, the set is hidden unsealed with an
    // empty identifier rather than refused.
    const bool sealed = seal && seal::groupMaySeal(group.name);
    Result<QByteArray> hidden = thumblink::setToHide(*encoded, sealed ? set.identifier : QString());
    if (!hidden)
        return hidden.status();
    return thumblink::hide(carrier.rasterView(), *hidden, constants, sizes);
}

} // namespace orvelle::imaging
