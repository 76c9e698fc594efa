/*
 * The complete build reads pictures by forwarding both calls to the imaging library's readers for
 * every supported format.
 */
#include "cli/pictures.h"

#include "imaging/formats/formats.h"

namespace orvelle::cli {

Result<Picture> readPicture(const QString& path)
{
    return imaging::readPictureFile(path);
}

Result<imaging::Probe> probePicture(const QString& path)
{
    return imaging::probeAnyFile(path);
}

} // namespace orvelle::cli
