#pragma once

#include "core/carrier.h"
#include "core/installation.h"
#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// ThumbLink files: a PNG carrier whose hidden data is a multi-page TIFF of thumbnails, enciphered
// under a password built from the carrier's size and the installation's ThumbLink constants.
// Page 0's DocumentName names the ID key a reader must hold; every page carries its link URL
// (XPTitle) and its note (Exif UserComment). A sealed file encloses the TIFF in a seal (core/seal.h)
// under that same key before the ThumbLink cipher. docs/format.md describes the layout for other
// writers.
namespace orvelle::thumblink {

// The longest side a thumbnail page may have, and how many pages a set may hold. Readers refuse
// sets beyond these, so a hostile file cannot make them decode gigabytes of thumbnails.
inline constexpr int MaxSide = 256;
inline constexpr int MaxThumbnails = 1000;
// All pages together: as many pixels as 256 thumbnails of the largest size (64 MB of RGBA).
inline constexpr qint64 MaxTotalPixels = qint64(MaxSide) * MaxSide * 256;

// piece1 + (W*H + A) + piece2 + (W*B) + piece3 + (W+H + C) + piece4 + (H*D) + piece5, every number in
// wrapping 32-bit signed arithmetic, written in decimal with a minus sign when negative.
QString password(int32_t width, int32_t height, const InstallationConstants& constants);

struct Thumbnail
{
    int width = 0;
    int height = 0;
    // 4 bytes a pixel, R G B A, alpha premultiplied, rows from the top.
    QByteArray rgba;
    QString url;
    QString note;

    bool isNull() const { return width <= 0 || height <= 0; }
};

struct ThumbSet
{
    QString identifier; // the ID key the reader looks up
    QList<Thumbnail> thumbnails;
};

// The multi-page TIFF (Deflate-compressed pages). Fails on an empty set, an empty page, a page over
// MaxSide, more than MaxThumbnails pages or MaxTotalPixels, or pixels that do not match the size. The identifier is
// written in the ANSI code page, as the payload header writes the same key, so both read back alike.
Result<QByteArray> encodeSet(const ThumbSet& set);
// Every page with its link and note. Anything that is not such a TIFF is an error.
Result<ThumbSet> decodeSet(const QByteArray& tiff);

struct HideReport
{
    qint64 setSize = 0;
    qint64 hiddenSize = 0; // the set enciphered: 8 nonce bytes more
    qint64 capacity = 0;
    bool sealed = false;
    bool stealth = false; // a stealth carrier: the sizes are the set's and the stealth budget
};

// What hide takes: the encoded set, sealed under sealKey when it is not empty. Writers seal under
// the key page 0 names, the one every reader that may see the thumbnails holds.
Result<QByteArray> setToHide(const QByteArray& setBytes, const QString& sealKey);

// Enciphers the encoded (and perhaps sealed) set and writes it as the carrier's hidden data. When it does not fit,
// nothing in the raster changes and the error gives both sizes; sizes receives the figures even
// then (hiddenSize > capacity tells the caller it did not fit).
Result<HideReport> hide(const RasterView& carrier, const QByteArray& setBytes, const InstallationConstants& constants,
                        HideReport* sizes = nullptr);

// The carrier's hidden data deciphered under the ThumbLink password, never more than the carrier
// holds; empty without hidden data.
QByteArray readHidden(const RasterView& carrier, const InstallationConstants& constants);
// True when deciphered hidden data is a sealed set: the caller needs the key store's keys to read it.
bool isSealed(const QByteArray& deciphered);
// The set in deciphered hidden data. An ordinary set is decoded as it is; a sealed one is opened
// with the first of storeKeys that verifies and must name that very key as its identifier (else a
// key holder could pass a set off as another group's). A sealed set that no key opens is an error,
// as is anything that is not a set. sealed, when given, says whether the data was sealed;
// noKeyOpens, whether it failed because it was sealed and none of storeKeys opened it.
Result<ThumbSet> openSet(const QByteArray& deciphered, const QStringList& storeKeys, bool* sealed = nullptr,
                         bool* noKeyOpens = nullptr);
// readHidden, then openSet.
Result<ThumbSet> read(const RasterView& carrier, const InstallationConstants& constants,
                      const QStringList& storeKeys = {}, bool* sealed = nullptr);

// The 8-byte character-code prefix and the text of an Exif UserComment, and back. Writers use
// UNICODE (UTF-16, little-endian); readers also take ASCII and the undefined code (both read as
// Windows-1252). bigEndian: the byte order of the file the comment was read from.
QByteArray userCommentBytes(const QString& text);
QString userCommentText(const QByteArray& bytes, bool bigEndian = false);

} // namespace orvelle::thumblink
