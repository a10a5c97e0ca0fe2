/*
 * Runs an Xvfb server as a child process for a test and drives it with xdotool. start forks; the
 * child sends its output to /dev/null and has Xvfb write its chosen display number to a pipe,
 * which the parent reads before setting DISPLAY. stop terminates and reaps the recorded child.
 */
#include "XDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

void XDisplay::stop()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
    // Resetting pid lets the destructor run after an explicit stop without signalling anything.
    pid = -1;
}

bool XDisplay::start (juce::String& whyNot)
{
    int fds[2];
    if (pipe (fds) != 0)
    {
        whyNot = "no pipe";
        return false;
    }

    pid = fork();
    if (pid == 0)
    {
        close (fds[0]);
        const auto fd = std::to_string (fds[1]);
        const int null = open ("/dev/null", O_WRONLY);
        dup2 (null, STDOUT_FILENO);
        dup2 (null, STDERR_FILENO);
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                (char*) nullptr);
        _exit (127);
    }
    // The parent closes its write end, so read sees end of file if Xvfb exits without writing.
    close (fds[1]);

    if (pid < 0)
    {
        close (fds[0]);
        whyNot = "fork failed";
        return false;
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p { fds[0], POLLIN, 0 };
    // Reads one byte at a time until a newline, end of file, or 20 seconds without data.
    while (poll (&p, 1, 20000) > 0)
    {
        char c = 0;
        if (read (fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close (fds[0]);

    if (number.empty())
    {
        whyNot = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }

    displayName = ":" + juce::String (number);
    setenv ("DISPLAY", displayName.toRawUTF8(), 1);
    return true;
}

bool XDisplay::xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, 0))
        return false;

    // Success needs both an exit within 20 seconds and an exit code of zero.
    return process.waitForProcessToFinish (20000) && process.getExitCode() == 0;
}
