#pragma once

#include "core/result.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"

#include <QString>
#include <QStringList>

// How the commands read pictures, in the tool's two builds. orvelle-full reads every format the
// programs import. The lean orvelle, the program users start, reads PNG and JPEG alone, so that it
// starts without loading the other formats' libraries; it hands any job that needs another format
// (see needsEveryFormat) to orvelle-full before the job begins.
namespace orvelle::cli {

// The picture a file holds; errors name the file.
Result<Picture> readPicture(const QString& path);
// Its size from its header alone; a format without a size there is an error.
Result<imaging::Probe> probePicture(const QString& path);

// Lean build: replaces this process with orvelle-full, installed beside this program, on the same
// arguments (argv[0] included); returns only when that cannot be done, with the exit code.
int handOverToCompleteTool(char* argv[]);

} // namespace orvelle::cli
