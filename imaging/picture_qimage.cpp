#include "imaging/picture.h"

#include <QImage>

// The conversions to and from QImage, in their own file: a program that never shows or converts a
// picture through Qt (the command-line tool) then does not load Qt's GUI library for them.
namespace orvelle {

QImage Picture::toQImage() const
{
    if (isNull())
        return {};
    QImage image(m_width, m_height, hasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* src = row(y);
        const uint8_t* a = hasAlpha() ? m_alpha.data() + size_t(y) * size_t(m_width) : nullptr;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < m_width; ++x, src += 3)
            dst[x] = qRgba(src[2], src[1], src[0], a ? a[x] : 255);
    }
    return image;
}

Picture Picture::fromQImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    const QImage source = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (source.isNull())
        return {};
    Result<Picture> made = createUninitialised(source.width(), source.height(), alpha);
    if (!made)
        return {};
    Picture& picture = made.value();
    for (int y = 0; y < picture.m_height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uint8_t* dst = picture.row(y);
        uint8_t* a = alpha ? picture.m_alpha.data() + size_t(y) * size_t(picture.m_width) : nullptr;
        for (int x = 0; x < picture.m_width; ++x, dst += 3) {
            const QRgb p = src[x];
            dst[0] = uint8_t(qBlue(p));
            dst[1] = uint8_t(qGreen(p));
            dst[2] = uint8_t(qRed(p));
            if (a)
                a[x] = uint8_t(qAlpha(p));
        }
    }
    return std::move(picture);
}

} // namespace orvelle
