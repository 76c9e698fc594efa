// The long-lived decoding child of the HD Photo decoder: the process itself, the protocol we speak with it, and
// the pool that keeps children between files.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Last, as it brings libjxr's glue header and its macros.
#include "imaging/formats/jxr_internal.h"

extern char** environ;

namespace orvelle::imaging::formats::hdphoto {

namespace {

// The decoding process.
//
// libjxr checks parts of the container with assert(), which would end the whole program on a damaged file (a single
// wrong field type in the header is enough), and its decoder writes out of bounds on damaged compressed data (a few
// flipped bits are enough); the files come from anyone. So libjxr never reads a file in this process: a child
// process does, and tells us what the header says; the pixels come back through memory shared for that one picture.
// A crash there costs the child, not the program; a child that loops is stopped by its alarm.
//
// The child is a program of its own, orvelle-hdphoto (jxr_childprocess.cpp), started with posix_spawn: nothing of
// this program runs in it, so no lock another of our threads held when it started can stop it (a fork copied those
// locks, the allocator's among them, and a child could wait on one forever). Starting one for every file would cost
// more than decoding a small picture, so a child serves one file after another and is replaced when it ends (a
// crash, its alarm), after a thousand files, or after a while without work.

// How long we keep a child that has been idle: shorter than it waits for work itself, so that we never hand a file to
// a child that is just leaving (it would look like a crash).
constexpr int kKeepIdleSeconds = 30;
static_assert(kKeepIdleSeconds < kChildIdleSeconds);
// A child is also replaced after this many files, so that whatever damaged files left behind in it without ending it
// (memory libjxr's error paths lose, a wrong write that hit nothing yet) cannot build up.
constexpr int kFilesPerChild = 1000;

// The child's program: beside the running one (the build's bin/ folder, the installation folders, a portable copy),
// else in the helpers' folder next to the programs' folder wherever the package was installed (a package built for
// /usr but configured for /usr/local must still find it), else where this build would install it.
const std::string& helperPath()
{
    static const std::string path = [] {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            const std::string selfPath(self, size_t(n));
            const std::string folder = selfPath.substr(0, selfPath.rfind('/') + 1);
            for (const std::string& candidate :
                 {folder + "orvelle-hdphoto", folder + ORVELLE_HELPER_FROM_PROGRAMS "/orvelle-hdphoto"}) {
                if (::access(candidate.c_str(), X_OK) == 0)
                    return candidate;
            }
        }
        return std::string(ORVELLE_HELPER_DIR "/orvelle-hdphoto");
    }();
    return path;
}

// Starts a child; pid -1 (errno set) when the system will not.
Child startChild()
{
    Child child;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return child;
    // The child's socket becomes its descriptor 3 (dup2 clears close-on-exec there, even onto itself); libjxr prints a
    // line for every tag it does not know, hundreds for a damaged file, so its output goes to /dev/null: the caller
    // gives one message of its own. The program closes every other descriptor it was given and turns core dumps off.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kChildChannel);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A crash or its alarm must end it, whatever this program does with those signals; none is blocked.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGPIPE})
        sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string program = helperPath();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    // Our environment: where the libraries are (a copy of the program with its own), the sanitizers' options.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        errno = error;
        return child;
    }
    child.pid = pid;
    child.channel = ends[0];
    return child;
}

// Ends a child that has waited long enough or served its share of files, and reaps it.
void endChild(Child& child)
{
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (child.channel >= 0)
        ::close(child.channel);
    child = Child();
}

// The children waiting for work. Each decode takes one for itself, so that decodes on several threads run side by
// side as they did with a child each.
class ChildPool
{
public:
    static ChildPool& instance()
    {
        // Never destroyed: at exit the system closes our ends of the sockets and every child leaves.
        static ChildPool* pool = new ChildPool;
        return *pool;
    }

    // A waiting child, or a new one. Every waiting child that has ended meanwhile is reaped here, and one that has
    // waited long enough is ended, so that no process is left behind for long.
    Child take()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_idle.begin(); it != m_idle.end();) {
                if (::waitpid(it->pid, nullptr, WNOHANG) != 0) {
                    it->pid = -1; // reaped (or not ours to wait for): never to be signalled again
                    endChild(*it);
                } else if (now - it->idleSince >= std::chrono::seconds(kKeepIdleSeconds)) {
                    endChild(*it);
                } else {
                    ++it;
                    continue;
                }
                it = m_idle.erase(it);
            }
            if (!m_idle.empty()) {
                const Child child = m_idle.back();
                m_idle.pop_back();
                return child;
            }
        }
        return startChild();
    }

    void giveBack(Child child)
    {
        child.idleSince = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.push_back(child);
    }

private:
    std::mutex m_mutex;
    std::vector<Child> m_idle;
};

} // namespace

ChildLease::~ChildLease()
{
    if (m_child.pid <= 0)
        return;
    if (++m_child.served < kFilesPerChild)
        ChildPool::instance().giveBack(m_child);
    else
        endChild(m_child);
}

Answered ChildLease::readHeader(const QByteArray& bytes, bool keepOpen, HeaderMessage& answer)
{
    RequestMessage request{};
    request.kind = keepOpen ? Request::Open : Request::Header;
    request.size = uint64_t(bytes.size());
    for (int attempt = 0;; ++attempt) {
        if (m_child.pid <= 0) {
            // Not the pool the second time: the child that went may not have been the only one.
            m_child = attempt == 0 ? ChildPool::instance().take() : startChild();
            if (m_child.pid <= 0)
                return Answered::NoProcess;
        }
        if (sendAll(m_child.channel, &request, sizeof request) &&
            sendAll(m_child.channel, bytes.constData(), size_t(bytes.size())) &&
            receiveAll(m_child.channel, &answer, sizeof answer))
            return Answered::Yes;
        const Answered how = ended();
        if (how != Answered::Gone || attempt > 0)
            return how == Answered::Gone ? Answered::Crashed : how;
    }
}

Answered ChildLease::decodePixels(const RequestMessage& request, int rowsDescriptor, PixelMessage& answer)
{
    if (!sendWithDescriptor(m_child.channel, &request, sizeof request, rowsDescriptor) ||
        !receiveAll(m_child.channel, &answer, sizeof answer)) {
        const Answered how = ended();
        return how == Answered::Gone ? Answered::Crashed : how;
    }
    return Answered::Yes;
}

Answered ChildLease::ended()
{
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(m_child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    ::close(m_child.channel);
    m_child = Child();
    if (reaped <= 0)
        return Answered::Crashed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return Answered::TooSlow;
    if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return Answered::Gone;
    return Answered::Crashed;
}

} // namespace orvelle::imaging::formats::hdphoto
