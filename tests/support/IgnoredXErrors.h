#pragma once

namespace quorvel::test
{
/** Makes X errors harmless for this process, as a toolkit application's own handler does. A plug-in's
    window (and the framework's windows in a program that is not a framework application) leaves X
    errors to the host; without a window manager (Xvfb) some window-manager properties those windows
    look up do not exist, and Xlib's default handler would end the process on the first one. Linux
    only. */
void ignoreXErrors();
} // namespace quorvel::test
