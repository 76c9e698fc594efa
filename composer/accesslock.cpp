#include "composer/accesslock.h"

#include "core/carrier.h"
#include "core/listfile.h"
#include "imaging/codecs.h"

#include <QFileInfo>

namespace orvelle {

AccessLock readAccessLock(const Installation& installation, const InstallationConstants& constants)
{
    AccessLock lock;
    const QString path = installation.path(QStringLiteral("Contacts/Contact.dll"));
    if (!QFileInfo(path).isFile())
        return lock;
    lock.recordFound = true;
    // A wrong password or a damaged file deciphers to bytes that are not a PNG; both end up as a
    // record without text, which the start-up check treats as a broken installation.
    Result<QByteArray> plain = listfile::readEncipheredBytes(path, constants.accessLockPassword());
    if (!plain)
        return lock;
    Result<Picture> picture = imaging::decode(*plain);
    if (!picture)
        return lock;
    lock.hiddenText = ReadHiddenText(picture->rasterView());
    lock.aboutPicture = std::move(*picture);
    return lock;
}

} // namespace orvelle
