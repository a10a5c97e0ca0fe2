// A job run as a user runs it, from the shell: its exit status and everything it printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>

struct JobRun
{
    int exitStatus = -1;
    std::string output;
};

// Hands each line of the output to onLine as it arrives, for tests that act in mid-run.
inline JobRun run(const std::string& command, const std::function<void(const std::string&)>& onLine = {})
{
    JobRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t n = 0;
    while ((n = getline(&line, &capacity, pipe)) > 0)
    {
        r.output.append(line, size_t(n));
        if (onLine)
            onLine(std::string(line, size_t(n)));
    }
    std::free(line);
    const int status = pclose(pipe);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
