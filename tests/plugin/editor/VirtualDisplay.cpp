#include "VirtualDisplay.h"

#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
pid_t server = 0;
}

bool VirtualDisplay::start (juce::String& whyNot)
{
    int fds[2];
    if (pipe (fds) != 0)
    {
        whyNot = "no pipe";
        return false;
    }

    // -displayfd: the server chooses a free display and writes its number to the pipe once it
    // accepts connections.
    const auto fd = juce::String (fds[1]);
    // -noreset keeps the atoms made below when their client disconnects.
    const char* argv[] = { "Xvfb", "-displayfd", fd.toRawUTF8(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                           "-noreset", nullptr };

    server = fork();
    if (server == 0)
    {
        // The server goes with the test process, however that ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        const int null = open ("/dev/null", O_RDWR);
        dup2 (null, 0);
        dup2 (null, 1);
        dup2 (null, 2);
        close (fds[0]);
        execvp ("Xvfb", const_cast<char**> (argv));
        _exit (127);
    }
    close (fds[1]);

    if (server < 0)
    {
        close (fds[0]);
        server = 0;
        whyNot = "Xvfb could not be started";
        return false;
    }

    char number[32] = {};
    size_t length = 0;
    pollfd readable { fds[0], POLLIN, 0 };
    while (length < sizeof (number) - 1 && poll (&readable, 1, 20000) > 0)
    {
        const auto got = read (fds[0], number + length, 1);
        if (got <= 0 || number[length] == '\n')
            break;
        ++length;
    }
    close (fds[0]);

    if (length == 0)
    {
        stop();
        whyNot = "Xvfb reported no display";
        return false;
    }

    const auto display = ":" + juce::String (number).trim();
    setenv ("DISPLAY", display.toRawUTF8(), 1);

    // The framework asks for a window manager's atoms without creating them, and sets window
    // properties with whatever it gets; on a bare server (no window manager ever ran) that is
    // atom 0 and the request fails. Create them, as a window manager would have.
    auto* connection = XOpenDisplay (display.toRawUTF8());
    if (connection == nullptr)
    {
        stop();
        whyNot = "cannot connect to " + display;
        return false;
    }

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (connection, name, False);
    XSync (connection, False);
    XCloseDisplay (connection);
    return true;
}

void VirtualDisplay::stop()
{
    if (server <= 0)
        return;

    kill (server, SIGTERM);
    waitpid (server, nullptr, 0);
    server = 0;
}

bool VirtualDisplay::input (const juce::String& arguments)
{
    return std::system (("xdotool " + arguments).toRawUTF8()) == 0;
}
