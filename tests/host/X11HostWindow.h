#pragma once

/** A plain X11 window, as a host makes one to hold a plug-in's window; kept away from the tests'
    other headers, which Xlib's macros would break. */
class X11HostWindow
{
public:
    X11HostWindow (int width, int height);
    ~X11HostWindow();

    /** The window as LV2's ui:parent wants it; nullptr when there is no display. */
    void* handle() const noexcept;

private:
    void* display = nullptr;
    unsigned long window = 0;
};
