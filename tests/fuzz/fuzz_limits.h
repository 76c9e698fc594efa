#pragma once

#include "fuzz_support.h"
#include "imaging/codecs.h"

namespace orvelle::fuzz {

// Low enough that a claimed size over them is refused at the header and a picture within them
// decodes in milliseconds; the size checks themselves are what is under test.
inline imaging::DecodeLimits limits()
{
    imaging::DecodeLimits l;
    l.maxWidth = 4096;
    l.maxHeight = 4096;
    l.maxPixels = 1024 * 1024;
    l.maxProgressiveScans = 100;
    return l;
}

} // namespace orvelle::fuzz
