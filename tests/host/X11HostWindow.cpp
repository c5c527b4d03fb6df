#include "X11HostWindow.h"

#include <X11/Xlib.h>

namespace
{
// A plug-in's windows leave X errors to the host's handler, as its toolkit installs one. Without a
// window manager (Xvfb) some window-manager properties the plug-in's windows look up do not exist,
// and the default handler would end the process on the first such lookup.
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
XErrorHandler previousHandler = nullptr;
} // namespace

X11HostWindow::X11HostWindow (int width, int height)
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;

    display = d;
    previousHandler = XSetErrorHandler (ignoreError);
    window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, static_cast<unsigned int> (width), static_cast<unsigned int> (height), 0, 0, 0);
    XMapWindow (d, window);
    XSync (d, False);
}

X11HostWindow::~X11HostWindow()
{
    if (display == nullptr)
        return;

    auto* d = static_cast<Display*> (display);
    XDestroyWindow (d, window);
    XCloseDisplay (d);
    XSetErrorHandler (previousHandler);
}

void* X11HostWindow::handle() const noexcept
{
    return display != nullptr ? reinterpret_cast<void*> (window) : nullptr;
}
