// A job run as a user runs it, from the shell: its exit status and everything it printed.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct JobRun
{
    int exitStatus = -1;
    std::string output;
};

inline JobRun run(const std::string& command)
{
    JobRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        r.output.append(chunk, n);
    const int status = pclose(pipe);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
