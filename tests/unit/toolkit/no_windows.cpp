// These tests make textures only and open no window. Until the windowing layer joins the build, the graphics
// layer's questions about windows are answered with "no such window" here; weak, so that the windowing layer's
// own answers win once it is linked.
#include "kest_platform/x11.h"

namespace kest::platform {

__attribute__((weak)) Display* X11Display() {
    return nullptr;
}

__attribute__((weak)) unsigned long X11WindowOf(HWND) {
    return 0;
}

__attribute__((weak)) bool X11ClientSize(HWND, UINT&, UINT&) {
    return false;
}

} // namespace kest::platform
