// A window of the windowing layer for swap-chain tests, with what the X server shows of it.
#pragma once

#include <windef.h>

class X11TestWindow {
public:
    // A window whose client area is `width` x `height` at (x, y), shown.
    X11TestWindow(int x, int y, unsigned width, unsigned height);
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;
    bool Valid() const { return window_ != nullptr; }
    void Destroy();
    HWND Handle() const { return window_; }
    // The window's client area in root coordinates, as the X server has it.
    bool Geometry(int& x, int& y, unsigned& width, unsigned& height) const;
    // Puts the window above every other one.
    void Raise();
    // The colour the X server shows at a point of the window (0xRRGGBB), or -1.
    long PixelAt(int x, int y) const;

private:
    HWND window_ = nullptr;
    unsigned long xwindow_ = 0;
};
