#pragma once

#include "imaging/codecs.h"

#include <QIODevice>
#include <QSaveFile>

#include <cstddef>
#include <cstdint>

// Pieces shared by the codec sources; not part of the library's interface.
namespace orvelle::imaging::detail {

Result<Picture> decodePng(const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows);
// The same PNG read from a device at its start, a block at a time: the file is never held whole.
Result<Picture> decodePngDevice(QIODevice& device, const DecodeLimits& limits, const RowsReady& onRows);
// decodeFile without the file's name put before the decoder's own errors: decoderFailed tells
// an error of the decoder from one of the file (which already names it).
Result<Picture> decodeFileParts(const QString& path, const DecodeLimits& limits, const RowsReady& onRows,
                                bool* decoderFailed);
Result<Picture> decodeJpeg(const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows);

// The common refusal of a size over the caller's limits, so that both decoders word it alike.
Status checkLimits(const char* format, qint64 width, qint64 height, const DecodeLimits& limits);

// Ends an atomic write whose content is all handed to file: flushes first, since commit() does not
// report a failure to write out what is still buffered (a small file on a full disk), then commits.
// Returns the reason on failure, the temporary file then being dropped and the old file left whole.
QString commitSaveFile(QSaveFile& file);

// How many rows the decoders finish between two RowsReady calls.
constexpr int kRowsPerReport = 64;

} // namespace orvelle::imaging::detail
