// An X window made directly with Xlib for swap-chain tests, and its HWND.
#pragma once

#include <windef.h>

class X11TestWindow {
public:
    X11TestWindow(int x, int y, unsigned width, unsigned height);
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;
    bool Valid() const { return window_ != 0; }
    void Destroy();
    HWND Handle() const;
    // The window's client area in root coordinates.
    bool Geometry(int& x, int& y, unsigned& width, unsigned& height) const;
    // Puts the window above every other one.
    void Raise();
    // The colour the X server shows at a point of the window (0xRRGGBB), or -1.
    long PixelAt(int x, int y) const;

private:
    unsigned long window_ = 0;
};
