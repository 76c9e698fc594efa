#pragma once

#include "core/payload.h"
#include "imaging/picture.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace orvelle {

// The file that travels inside a carrier as the image to hide: its bytes exactly as they will be
// archived (a JPEG or PNG file, or the PNG copy of another format), the name and time its archive
// entry carries, and the format code the header announces.
struct HiddenFile
{
    QString name;
    QByteArray bytes;
    QDateTime time;
    int formatCode = payload::FormatPng;

    bool isNull() const { return name.isEmpty(); }
};

// What a save turns into a carrier: the visible picture, the image to hide, the text and the kind of
// picture. The composer's main window keeps one and shows it; the command-line tool builds one from
// its arguments. Both hand it to hide() (imaging/hide.h), so that a picture saved from either is the
// same picture.
struct Document
{
    Picture visible;
    HiddenFile hidden;
    // The text to hide as typed or read: lines separated by line breaks, any kind.
    QString text;
    // KeySending: the document carries the group's newest key to its members ("Send last key").
    payload::AccessMode access = payload::AccessMode::Ordinary;
};

// A fully transparent picture: the placeholder hidden when there is no image to hide (5 x 5), and the
// two pictures of a key-sending document (2 x 2 hidden, 200 x 200 visible).
inline Picture transparentPicture(int width, int height)
{
    Picture p(width, height);
    p.setAlphaPlane(std::vector<uint8_t>(size_t(width) * size_t(height), 0));
    return p;
}

} // namespace orvelle
