#include "X11WindowClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace quorvel::test
{
namespace
{
    // The window's title as a window manager reads it: _NET_WM_NAME (UTF-8), else WM_NAME.
    std::string titleOf (Display* display, Window window)
    {
        const Atom netName = XInternAtom (display, "_NET_WM_NAME", False), utf8 = XInternAtom (display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty (display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data != nullptr)
            title.assign (reinterpret_cast<const char*> (data), count);
        if (data != nullptr)
            XFree (data);
        if (title.empty())
        {
            XTextProperty text;
            if (XGetWMName (display, window, &text) != 0 && text.value != nullptr)
            {
                title.assign (reinterpret_cast<const char*> (text.value), text.nitems);
                XFree (text.value);
            }
        }
        return title;
    }

    Window findTitled (Display* display, Window window, const std::string& title)
    {
        if (titleOf (display, window) == title)
            return window;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = findTitled (display, children[i], title);
            if (children != nullptr)
                XFree (children);
        }
        return found;
    }
} // namespace

bool defineWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

bool closeWindowLikeAWindowManager (const std::string& title)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const Window window = findTitled (display, DefaultRootWindow (display), title);
    if (window != 0)
    {
        XEvent event;
        std::memset (&event, 0, sizeof (event));
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", True);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", True);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }
    XCloseDisplay (display);
    return window != 0;
}
} // namespace quorvel::test
