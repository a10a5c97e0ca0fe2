#pragma once

//==============================================================================
/**
    Whether the framework's windows reach an X display, decided once per process, on the
    message thread, before anything asks for the desktop (drawing any component does).

    The framework opens the display that DISPLAY names (":0" when it is unset) the first time
    it is asked for the desktop, and only then. Pictures drawn off screen need no display, so a
    host that shows nothing keeps the framework off every X server: nothing it does then
    depends on a server that may go away.

    To show windows, the framework's connection is opened here. A bare X server (no window
    manager) lacks atoms the framework sets on its windows without checking that they exist, and
    forgets whatever was interned when its last client leaves; so they are interned on a
    connection of this host's own that stays open until the framework's is up. If the server
    goes away later, Xlib would end the process: instead the windows are taken off the display
    and the process carries on.
*/
struct WindowDisplay
{
    /** With `show`, connects the framework to the display for showing windows; without, or when
        no display can be opened, keeps it off every display. True when connected. Creates the
        message manager on the calling thread if there is none yet. */
    static bool setUp (bool show);

    /** True while the framework is connected to a display that has not gone away. */
    static bool isConnected();
};
