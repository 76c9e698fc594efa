#pragma once

// The format-family targets: the first input byte chooses one of the family's readers, the rest is
// the file. Each reader is called directly so that the fuzzer stays within its family instead of
// drifting to whatever the content sniffs as.
#include "fuzz_limits.h"
#include "imaging/formats/formats_internal.h"

namespace orvelle::fuzz {

inline void checkWithinLimits(const Picture& picture)
{
    const imaging::DecodeLimits l = limits();
    if (picture.width() <= 0 || picture.height() <= 0 || picture.width() > l.maxWidth ||
        picture.height() > l.maxHeight || qint64(picture.width()) * picture.height() > l.maxPixels)
        __builtin_trap();
}

inline void checkWithinLimits(const Result<Picture>& picture)
{
    if (picture)
        checkWithinLimits(*picture);
}

} // namespace orvelle::fuzz
