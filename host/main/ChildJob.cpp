/*
 * Starts the program at path with this process's environment and the caller's arguments from
 * argv[1] on, then blocks until the program ends and returns its exit status.
 */
#include "ChildJob.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

int runChildJob(const char* path, int argc, char** argv)
{
    std::vector<char*> args { const_cast<char*>(path) };
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);

    std::fflush(stdout); // keep our lines ahead of the child's
    pid_t child = 0;
    if (const int error = posix_spawn(&child, path, nullptr, nullptr, args.data(), environ); error != 0)
    {
        std::fprintf(stderr, "vantrel: cannot start %s: %s\n", path, std::strerror(error));
        return 127;
    }
    int status = 0;
    // A wait interrupted by a signal is retried; any other wait failure returns 127.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return 127;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}
