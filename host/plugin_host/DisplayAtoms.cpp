/*
 * Opens a connection of its own to the display, interns the window-manager atoms in one batched
 * request, waits for the server to handle it and closes the connection.
 */
#include "plugin_host/DisplayAtoms.h"

#include <X11/Xlib.h>

#include <iterator>

bool internWindowManagerAtoms()
{
    auto* connection = XOpenDisplay (nullptr);
    if (connection == nullptr)
        return false;

    const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                          "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                          "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                          "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
                          "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE" };
    Atom atoms[std::size (names)];
    // With onlyIfExists False the server creates each atom that does not exist yet; the IDs
    // returned in atoms are not used.
    XInternAtoms (connection, const_cast<char**> (names), (int) std::size (names), False, atoms);
    // Waits for the server to handle the request before the connection is closed.
    XSync (connection, False);
    XCloseDisplay (connection);
    return true;
}
