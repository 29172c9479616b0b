#include "x11_test_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

#include "kest_platform/x11.h"

// Until the windowing layer provides them, the test program answers the three questions the swap chain asks,
// with an HWND that is the X window's id. Weak, so that the windowing layer's definitions win once it is
// linked.
namespace kest::platform {

namespace {
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

__attribute__((weak)) Display* X11Display() {
    static Display* display = [] {
        XInitThreads();
        Display* opened = XOpenDisplay(nullptr);
        if (opened != nullptr) {
            XSetErrorHandler(IgnoreXError); // as the windowing layer does: a failed request is not fatal
        }
        return opened;
    }();
    return display;
}

__attribute__((weak)) unsigned long X11WindowOf(HWND window) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

__attribute__((weak)) bool X11ClientSize(HWND window, UINT& width, UINT& height) {
    Display* display = X11Display();
    XWindowAttributes attributes;
    if (display == nullptr || window == nullptr ||
        XGetWindowAttributes(display, X11WindowOf(window), &attributes) == 0) {
        return false;
    }
    width = static_cast<UINT>(attributes.width);
    height = static_cast<UINT>(attributes.height);
    return true;
}

} // namespace kest::platform

X11TestWindow::X11TestWindow(int x, int y, unsigned width, unsigned height) {
    Display* display = kest::platform::X11Display();
    if (display == nullptr) {
        return;
    }
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, 0);
    XMapWindow(display, window_);
    XSync(display, False);
}

X11TestWindow::~X11TestWindow() {
    Destroy();
}

void X11TestWindow::Destroy() {
    if (window_ != 0) {
        XDestroyWindow(kest::platform::X11Display(), window_);
        XSync(kest::platform::X11Display(), False);
        window_ = 0;
    }
}

HWND X11TestWindow::Handle() const {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window_));
}

bool X11TestWindow::Geometry(int& x, int& y, unsigned& width, unsigned& height) const {
    Display* display = kest::platform::X11Display();
    XWindowAttributes attributes;
    ::Window child = 0;
    if (XGetWindowAttributes(display, window_, &attributes) == 0 ||
        !XTranslateCoordinates(display, window_, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        return false;
    }
    width = static_cast<unsigned>(attributes.width);
    height = static_cast<unsigned>(attributes.height);
    return true;
}

long X11TestWindow::PixelAt(int x, int y) const {
    Display* display = kest::platform::X11Display();
    XImage* image = XGetImage(display, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    const long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}

void X11TestWindow::Raise() {
    Display* display = kest::platform::X11Display();
    XRaiseWindow(display, window_);
    XSync(display, False);
}
