#pragma once

#include <string>

namespace quorvel::test
{
/** Asks the top-level window titled `title` on the display in DISPLAY to close, the way a window
    manager's close button does (a WM_DELETE_WINDOW message). False when no such window is there.
    Linux only. */
bool closeWindowLikeAWindowManager (const std::string& title);

/** Defines the window-manager atoms a window manager defines when it starts (WM_PROTOCOLS,
    WM_DELETE_WINDOW) on a display that runs none (Xvfb): a toolkit looks them up when its program
    starts and, without them, cannot recognise a close request. Call before starting the program. */
bool defineWindowManagerAtoms();
} // namespace quorvel::test
