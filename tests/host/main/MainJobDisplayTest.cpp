// The main job and the X display: with --show its windows appear on a plain X server (no window
// manager, reset when its last client leaves); without, it never connects to a display at all;
// and a display that goes away in the middle of a run ends the window, not the run.
#include "JobRun.h"
#include "XDisplay.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace
{

std::string outDir(const char* name)
{
    const auto dir = std::filesystem::temp_directory_path()
                   / ("vantrel-display-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    return dir.string();
}

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

bool written(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return ! error && size > 0;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A display that nobody serves: it listens where an X client of display :N connects (the
// abstract socket that Linux clients try first, then the socket file) on a free number, and
// counts who comes; each is sent away at once, as by a server that has gone.
class DisplayListener
{
public:
    DisplayListener()
    {
        for (int n = 300; n < 400 && number < 0; ++n)
            if (listenAs(n))
                number = n;
        if (number >= 0 && pipe(stopPipe) == 0)
            server = std::thread([this] { serve(); });
    }

    ~DisplayListener()
    {
        if (server.joinable())
        {
            [[maybe_unused]] const auto sent = ::write(stopPipe[1], "x", 1);
            server.join();
            ::close(stopPipe[0]);
            ::close(stopPipe[1]);
        }
        closeSockets();
    }

    bool listening() const { return server.joinable(); }
    std::string name() const { return ":" + std::to_string(number); }
    // Connections accepted so far: a client that connects waits for the server's answer, so it
    // is counted before it can go on.
    int connections() const { return accepted.load(); }

private:
    bool listenAs(int n)
    {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        ::mkdir("/tmp/.X11-unix", 01777);
        if (::access(path.c_str(), F_OK) == 0)
            return false;
        sockets[0] = listenOn('\0' + path);
        sockets[1] = sockets[0] >= 0 ? listenOn(path) : -1;
        if (sockets[1] >= 0)
        {
            socketFile = path;
            return true;
        }
        closeSockets();
        return false;
    }

    static int listenOn(const std::string& address)
    {
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, address.data(), address.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + address.size());
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0 && ::listen(fd, 8) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    void serve()
    {
        pollfd fds[] { { sockets[0], POLLIN, 0 }, { sockets[1], POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };
        while (::poll(fds, 3, -1) > 0 && fds[2].revents == 0)
            for (int i = 0; i < 2; ++i)
                if (fds[i].revents != 0)
                    if (const int client = ::accept(fds[i].fd, nullptr, nullptr); client >= 0)
                    {
                        ++accepted;
                        ::close(client);
                    }
    }

    void closeSockets()
    {
        for (int& fd : sockets)
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
        if (! socketFile.empty())
            ::unlink(socketFile.c_str());
        socketFile.clear();
    }

    int number = -1;
    int sockets[2] { -1, -1 };
    std::string socketFile;
    int stopPipe[2] { -1, -1 };
    std::atomic<int> accepted { 0 };
    std::thread server;
};

} // namespace

// The framework sets window-manager atoms on its windows; a bare server has none, and forgets
// those a client interned once that client leaves.
TEST(MainJobDisplay, ShowsBothWindowsOnAPlainServer)
{
    XDisplay display;
    juce::String whyNot;
    ASSERT_TRUE(display.start(whyNot)) << whyNot;
    const std::string out = outDir("show");
    const JobRun r = run("DISPLAY=" + display.name().toStdString() + " " + quoted(VANTREL_FRONT)
                         + " --fast --duration 1 --show --out " + quoted(out));
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(count(r.output, "  showing the window"), 2u) << r.output;
    EXPECT_NE(r.output.find("Send direction: PASS"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Return direction: PASS"), std::string::npos) << r.output;
    std::filesystem::remove_all(out);
}

// Pictures are drawn off screen: the front and both directions leave DISPLAY alone.
TEST(MainJobDisplay, ARunThatShowsNothingNeverConnectsToADisplay)
{
    DisplayListener listener;
    ASSERT_TRUE(listener.listening());
    const std::string out = outDir("headless");
    const JobRun r = run("DISPLAY=" + listener.name() + " " + quoted(VANTREL_FRONT) + " --fast --duration 1 --out "
                         + quoted(out));
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find("Main job done."), std::string::npos) << r.output;
    EXPECT_EQ(listener.connections(), 0) << r.output;
    std::filesystem::remove_all(out);
}

struct DisplayUse
{
    const char* name;
    const char* options;
    bool shown;
};

void PrintTo(const DisplayUse& d, std::ostream* os)
{
    *os << d.name;
}

class DisplayGoneMidRun : public ::testing::TestWithParam<DisplayUse>
{
};

// In real time, where the message loop watches the display's connection. The server goes once
// the job has opened its window and audio flows, and is gone before the job goes on.
TEST_P(DisplayGoneMidRun, TheRunStillEndsWithItsResultAndFiles)
{
    const DisplayUse& d = GetParam();
    XDisplay display;
    juce::String whyNot;
    ASSERT_TRUE(display.start(whyNot)) << whyNot;
    const std::string out = outDir(d.name);
    bool gone = false;
    const JobRun r = run("DISPLAY=" + display.name().toStdString() + " " + quoted(VANTREL_SEND_JOB)
                             + " --duration 1 " + d.options + " --out " + quoted(out),
                         [&](const std::string& line) {
                             if (! gone && line.find("Recording ") != std::string::npos)
                             {
                                 display.stop();
                                 gone = true;
                             }
                         });
    ASSERT_TRUE(gone) << r.output;
    EXPECT_NE(r.output.find("Result:"), std::string::npos) << r.output;
    for (const char* file : { "send-recorded.wav", "send-plot.png", "send-window-end.png" })
        EXPECT_TRUE(written(out + "/" + file)) << file << "\n" << r.output;
    // The verdict is the run's own: in real time on a busy machine a late thread may fail it.
    const bool passed = r.output.find("\n  PASS") != std::string::npos;
    const bool failed = r.output.find("\n  FAIL") != std::string::npos;
    EXPECT_TRUE((r.exitStatus == 0 && passed) || (r.exitStatus == 1 && failed)) << r.output;
    EXPECT_EQ(r.output.find("X connection"), std::string::npos) << r.output;
    if (d.shown)
    {
        EXPECT_NE(r.output.find("the X display went away"), std::string::npos) << r.output;
    }
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Both, DisplayGoneMidRun,
                         ::testing::Values(DisplayUse { "Headless", "", false },
                                           DisplayUse { "Shown", "--show", true }),
                         [](const auto& p) { return std::string(p.param.name); });
