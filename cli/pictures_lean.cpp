#include "cli/commands.h"
#include "cli/pictures.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvelle::cli {

namespace {

// Beside this program's own file (not its name as typed, which may be a link).
std::string completeTool()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    const std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/') + 1) + "orvelle-full";
}

} // namespace

Result<Picture> readPicture(const QString& path)
{
    return imaging::decodeFile(path);
}

Result<imaging::Probe> probePicture(const QString& path)
{
    return imaging::probeFile(path);
}

int handOverToCompleteTool(char* argv[])
{
    const std::string tool = completeTool();
    std::fflush(stdout);
    std::fflush(stderr);
    if (!tool.empty())
        execv(tool.c_str(), argv);
    std::fprintf(stderr, "orvelle: cannot start %s: %s\n", tool.empty() ? "orvelle-full" : tool.c_str(),
                 std::strerror(errno));
    return FileError;
}

// Only orvelle-full makes and reads ThumbLink files (they need TIFF and the resampling filters);
// needsEveryFormat sends the command there, and so does this, should it be called otherwise.
int runThumbLink(const QStringList&)
{
    std::vector<QByteArray> words;
    for (const QString& word : QCoreApplication::arguments())
        words.push_back(word.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return handOverToCompleteTool(argv.data());
}

} // namespace orvelle::cli
