/*
 * Creates a Win32 window through the windowing layer, then queries the X11 window behind it with
 * Xlib. Tests can then compare what was asked for with what the X server holds. The constructor
 * records the X window id, and Geometry, Raise and PixelAt all work on that id; XSync after
 * changes makes the server catch up before anything is read.
 */
#include "x11_test_window.h"

#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "kest_platform/x11.h"

namespace {

// The class is registered on the first call under a thread-safe static. A failed registration is
// kept as atom 0, after which nullptr is always returned.
const wchar_t* ClassName() {
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KestD3D11Test_Class";
        return RegisterClassExW(&windowClass);
    }();
    return atom != 0 ? L"KestD3D11Test_Class" : nullptr;
}

} // namespace

X11TestWindow::X11TestWindow(int x, int y, unsigned width, unsigned height) {
    const wchar_t* className = ClassName();
    if (className == nullptr) {
        return;
    }
    RECT outer{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // Grows the rectangle by the frame and caption of WS_OVERLAPPEDWINDOW, so the client area
    // comes out exactly width x height.
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    window_ =
        CreateWindowExW(0, className, L"Kest D3D11 test", WS_OVERLAPPEDWINDOW, x, y, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // On failure window_ stays null, Valid() is false and xwindow_ stays 0.
    if (window_ == nullptr) {
        return;
    }
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    xwindow_ = kest::platform::X11WindowOf(window_);
    XSync(kest::platform::X11Display(), False);
}

X11TestWindow::~X11TestWindow() {
    Destroy();
}

void X11TestWindow::Destroy() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
        window_ = nullptr;
        xwindow_ = 0;
    }
}

bool X11TestWindow::Geometry(int& x, int& y, unsigned& width, unsigned& height) const {
    Display* display = kest::platform::X11Display();
    XWindowAttributes attributes;
    ::Window child = 0;
    // Geometry fails when there is no X window or when either Xlib call returns zero. The origin
    // comes from translating the client's (0, 0) into root coordinates.
    if (xwindow_ == 0 || XGetWindowAttributes(display, xwindow_, &attributes) == 0 ||
        !XTranslateCoordinates(display, xwindow_, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        return false;
    }
    width = static_cast<unsigned>(attributes.width);
    height = static_cast<unsigned>(attributes.height);
    return true;
}

void X11TestWindow::Raise() {
    Display* display = kest::platform::X11Display();
    XRaiseWindow(display, xwindow_);
    XSync(display, False);
}

long X11TestWindow::PixelAt(int x, int y) const {
    XImage* image = XGetImage(kest::platform::X11Display(), xwindow_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    // Only the low 24 bits are kept, so a read pixel is never negative and -1 is left free to
    // signal failure.
    const long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}
