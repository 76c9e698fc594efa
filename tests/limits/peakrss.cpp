// peak-rss OUTFILE PROGRAM [ARGS...]: runs PROGRAM and writes its peak resident set size in KiB to
// OUTFILE; exits with PROGRAM's exit code (128 + the signal when a signal ended it).
//
// The peak that wait4 reports covers a child's whole life, the moments after fork included, when it
// still shares every page of its parent. A test process that holds its generated files in memory
// would be counted in; started from this small program instead, the tool is measured alone.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak-rss OUTFILE PROGRAM [ARGS...]\n");
        return 125;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 126;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
