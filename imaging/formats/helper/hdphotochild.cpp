// orvelle-hdphoto: the HD Photo decoding child (jxr_child.cpp starts it, jxr_childprocess.cpp serves). It is started
// with its socket as descriptor 3 and /dev/null as its standard streams; it closes whatever else it was given, so
// that it holds none of the program's files, and leaves no core dump of a file someone crafted.
#include <sys/resource.h>
#include <unistd.h>

// Last, as it brings libjxr's glue header and its macros.
#include "imaging/formats/jxr_internal.h"

int main()
{
    using namespace orvelle::imaging::formats::hdphoto;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::close_range(kChildChannel + 1, ~0U, 0);
    serveDecodingChild(kChildChannel);
}
