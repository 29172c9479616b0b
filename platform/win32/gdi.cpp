/*
 * Device contexts are bare ids in a process-wide table that maps each one to its window, or to
 * null for the screen. GetDC issues an id, ReleaseDC drops it, and GetPixel reads one pixel
 * through X from the window's drawable or the root window. The pixel becomes RGB through the
 * visual's masks, or through the colormap.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unordered_map>

#include "errhandlingapi.h"
#include "kest_platform/x11.h"
#include "user_state.h"
#include "wingdi.h"

namespace kest::platform::win32 {

namespace {

// Ids are drawn from next, which only counts up, so a released id is not handed out again by later
// GetDC calls.
struct DcTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, HWND> windows; // null: the screen
    uintptr_t next = 1;
};

DcTable& Dcs() {
    // The table is allocated and never freed, so it stays usable during static destruction.
    static DcTable* table = new DcTable;
    return *table;
}

// A channel of a pixel value scaled to 8 bits, from the visual's mask for it.
BYTE Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask would keep the shift loop below from ever ending.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    const unsigned long maximum = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    // Rounds to nearest: mask 0xF800 gives shift 11 and maximum 31, so a channel value of 16
    // becomes (16*255+15)/31 = 132.
    return static_cast<BYTE>((value * 255 + maximum / 2) / maximum);
}

} // namespace

} // namespace kest::platform::win32

using namespace kest::platform::win32;

HDC WINAPI GetDC(HWND window) {
    // A null window asks for the screen, which needs an X display.
    if (window == nullptr ? kest::platform::X11Display() == nullptr : !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    DcTable& table = Dcs();
    std::lock_guard lock(table.mutex);
    // The first id is 0x30000 + (1 << 4) = 0x30010, and the next is 0x30020.
    const uintptr_t id = 0x30000 + (table.next++ << 4);
    table.windows.emplace(id, window);
    return reinterpret_cast<HDC>(id);
}

int WINAPI ReleaseDC(HWND, HDC dc) {
    DcTable& table = Dcs();
    std::lock_guard lock(table.mutex);
    return table.windows.erase(reinterpret_cast<uintptr_t>(dc)) != 0 ? 1 : 0;
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
    HWND window = nullptr;
    {
        DcTable& table = Dcs();
        std::lock_guard lock(table.mutex);
        auto it = table.windows.find(reinterpret_cast<uintptr_t>(dc));
        if (it == table.windows.end()) {
            return CLR_INVALID;
        }
        window = it->second;
    }
    Display* display = OpenedX11Display();
    if (display == nullptr) {
        return CLR_INVALID;
    }
    ::Window drawable = DefaultRootWindow(display);
    int width = DisplayWidth(display, DefaultScreen(display));
    int height = DisplayHeight(display, DefaultScreen(display));
    // A window is bounded by its client size, and the screen by the root window's size.
    if (window != nullptr) {
        UINT clientWidth = 0;
        UINT clientHeight = 0;
        drawable = kest::platform::X11WindowOf(window);
        if (drawable == 0 || !kest::platform::X11ClientSize(window, clientWidth, clientHeight)) {
            return CLR_INVALID;
        }
        width = static_cast<int>(clientWidth);
        height = static_cast<int>(clientHeight);
    }
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return CLR_INVALID;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, drawable, &attributes) == 0) {
        return CLR_INVALID;
    }
    // Fails (null) for a window that is not shown.
    XImage* image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return CLR_INVALID;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const Visual* visual = attributes.visual;
    // Without all three masks, the pixel is a colormap index, and the colormap's 16-bit channels
    // are cut to 8 bits.
    if (visual->red_mask != 0 && visual->green_mask != 0 && visual->blue_mask != 0) {
        return RGB(Channel(pixel, visual->red_mask), Channel(pixel, visual->green_mask),
                   Channel(pixel, visual->blue_mask));
    }
    XColor color{};
    color.pixel = pixel;
    XQueryColor(display, attributes.colormap, &color);
    return RGB(color.red >> 8, color.green >> 8, color.blue >> 8);
}
