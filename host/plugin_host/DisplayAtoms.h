#pragma once

/** Interns the window-manager atoms that the framework sets on its windows without checking that
    they exist. A desktop's window manager has always interned them; a bare X server (Xvfb with
    no window manager) has not, and the framework's first window would end the process with an
    X error. Connects to $DISPLAY for the call; false when there is no display. */
bool internWindowManagerAtoms();
