#pragma once

#include <QSize>

// Shared by the adjustment dialog's sources; not part of its interface.
namespace orvelle::imaging {

// The previews run the whole chain on a copy no larger than this, so that every slider move
// answers at once even on a 24 MP picture.
inline constexpr QSize kPreviewBox(310, 232);

inline QSize fitInto(QSize size, QSize box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace orvelle::imaging
