// The framework's own X window system (its connection, its atoms) is reached through the
// declarations it publishes for code that works with X directly.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin_host/WindowDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

namespace
{
// Set and read on the message thread, which makes every call into Xlib here.
std::atomic<bool> connected { false };

// The atoms the framework looks up without creating them; a window manager would have made them.
void internWindowManagerAtoms (::Display* connection)
{
    const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                          "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                          "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                          "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
                          "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE" };
    Atom atoms[std::size (names)];
    XInternAtoms (connection, const_cast<char**> (names), (int) std::size (names), False, atoms);
    XSync (connection, False);
}

// Xlib reports a broken connection to this process-wide handler, then to the connection's own
// exit handler, whose default ends the process. The exit handlers below decide instead.
int reportNothing (::Display*)
{
    return 0;
}

void forgetLostConnection (::Display*, void*) {}

void closeWindowsOnLostDisplay (::Display* display, void*)
{
    if (! connected.exchange (false))
        return;

    // A dead connection's socket always reads as ready: the message loop stops polling it.
    juce::LinuxEventLoop::unregisterFdCallback (XConnectionNumber (display));
    std::printf ("  the X display went away: its windows are closed, the run goes on\n");
    std::fflush (stdout);

    // Later, from the message loop: Xlib is in the middle of one of the framework's calls now.
    // Every call on the dead connection returns at once, so a window that outlives this (no
    // message loop runs) does no harm either.
    juce::MessageManager::callAsync ([]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            desktop.getComponent (i)->removeFromDesktop();
    });
}

// The framework's window system opens its display once, when it starts, and never again: started
// while DISPLAY names a display that no X library can parse (a name without a colon), so that
// nothing is even tried, it has none for the life of the process. DISPLAY is then put back.
void stayHeadless()
{
    const char* current = std::getenv ("DISPLAY");
    const auto saved = current != nullptr ? std::optional<std::string> (current) : std::nullopt;
    setenv ("DISPLAY", "headless", 1);
    juce::XWindowSystem::getInstance();

    if (saved)
        setenv ("DISPLAY", saved->c_str(), 1);
    else
        unsetenv ("DISPLAY");
}

bool connect()
{
    XSetIOErrorHandler (reportNothing);

    // Holds the server, and with it the atoms, until the framework's connection is up.
    auto* holder = XOpenDisplay (nullptr);
    if (holder == nullptr)
    {
        stayHeadless();
        return false;
    }
    XSetIOErrorExitHandler (holder, forgetLostConnection, nullptr);
    internWindowManagerAtoms (holder);

    auto* windowSystem = juce::XWindowSystem::getInstance();
    XCloseDisplay (holder);

    auto* display = windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    XSetIOErrorExitHandler (display, closeWindowsOnLostDisplay, nullptr);
    connected = true;
    return true;
}
} // namespace

bool WindowDisplay::setUp (bool show)
{
    // The display's events are read by the message loop, which registers with the message manager.
    juce::MessageManager::getInstance();

    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        // Decided already (by an earlier call, or by a window drawn before this one).
        jassertquiet (connected || windowSystem->getDisplay() == nullptr);
        return connected;
    }

    if (show)
        return connect();

    stayHeadless();
    return false;
}

bool WindowDisplay::isConnected()
{
    return connected;
}
