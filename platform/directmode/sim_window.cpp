#include "sim_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kest::sim {

SimWindow::~SimWindow() {
    Close();
}

bool SimWindow::Open(const std::string& title, uint32_t width, uint32_t height) {
    Close();
    std::lock_guard lock(mutex_);
    XInitThreads(); // the windowing layer may use Xlib from other threads at the same time
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        return false;
    }
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, screen);
    attributes.override_redirect = True; // the display's own place, not one a window manager picks
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XStoreName(display_, window_, title.c_str());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XMapRaised(display_, window_);
    XSync(display_, False);
    width_ = width;
    height_ = height;
    return true;
}

void SimWindow::Close() {
    std::lock_guard lock(mutex_);
    if (display_ != nullptr) {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
        display_ = nullptr;
        window_ = 0;
    }
    pixels_.clear();
}

void SimWindow::Show(const std::vector<uint8_t>& rgba) {
    std::lock_guard lock(mutex_);
    if (display_ == nullptr || rgba.size() != size_t(width_) * height_ * 4) {
        return;
    }
    const int screen = DefaultScreen(display_);
    Visual* visual = DefaultVisual(display_, screen);
    if (DefaultDepth(display_, screen) < 24 || visual->c_class != TrueColor) {
        return; // shown only on the true-colour screens the tests and people use
    }
    // 32-bit pixels with each channel where the visual's masks put it.
    pixels_.resize(rgba.size());
    auto* out = reinterpret_cast<uint32_t*>(pixels_.data());
    const auto place = [](uint8_t value, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return uint32_t(value) << shift;
    };
    for (size_t i = 0; i < size_t(width_) * height_; ++i) {
        out[i] = place(rgba[4 * i], visual->red_mask) | place(rgba[4 * i + 1], visual->green_mask) |
                 place(rgba[4 * i + 2], visual->blue_mask);
    }
    XImage* image = XCreateImage(display_, visual, static_cast<unsigned>(DefaultDepth(display_, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(pixels_.data()), width_, height_, 32,
                                 static_cast<int>(width_ * 4));
    if (image == nullptr) {
        return;
    }
    XPutImage(display_, window_, DefaultGC(display_, screen), image, 0, 0, 0, 0, width_, height_);
    XSync(display_, False);
    image->data = nullptr; // the pixels stay ours
    XDestroyImage(image);
}

} // namespace kest::sim
