#pragma once

#include "core/contacts.h"
#include "core/installation.h"
#include "core/result.h"
#include "core/thumblink.h"
#include "imaging/picture.h"

#include <QImage>
#include <QList>
#include <QString>

// Making ThumbLink files from pictures, and showing their thumbnails: the glue between the picture
// type and the ThumbLink format. The command-line tool and the composer both make their files here.
namespace orvelle::imaging {

// The longest side of a thumbnail unless the writer asks for another.
inline constexpr int DefaultThumbnailSide = thumblink::MaxSide;

// The picture scaled down with the Lanczos-3 filter so that its longest side is at most maxSide;
// a smaller picture keeps its size (enlarging would only cost room in the carrier). Null when the
// picture is null or maxSide is not positive.
Picture shrinkToThumbnail(const Picture& picture, int maxSide);

// The picture's pixels as a ThumbLink page (premultiplied RGBA); url and note are left empty.
thumblink::Thumbnail toThumbnail(const Picture& picture);
// A page as an image for display.
QImage thumbnailImage(const thumblink::Thumbnail& thumbnail);

struct ThumbLinkEntry
{
    Picture picture; // the full picture: the thumbnail is made from it
    QString url;
    QString note;
};

// Makes the thumbnails (longest side maxSide, 1 to thumblink::MaxSide), builds the set under the
// group's newest ID key and hides it in the carrier, in place. With seal, the set is sealed under that
// key, except for a group whose key ships with every installation (seal::groupMaySeal): sealing
// with it would protect nothing. When the set does not fit, the carrier is unchanged and sizes
// tells by how much. Every writer of ThumbLink files comes here, so that all write alike.
// stealthy: the set goes into a stealth carrier (core/stealth.h) under the same key instead,
// refused for that group and without seal.
Result<thumblink::HideReport> makeThumbLink(Picture& carrier, const GroupData& group, bool seal,
                                            const QList<ThumbLinkEntry>& entries,
                                            const InstallationConstants& constants, int maxSide,
                                            thumblink::HideReport* sizes = nullptr, bool stealthy = false);

} // namespace orvelle::imaging
