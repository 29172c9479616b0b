/*
 * Keeps every window of the process in one table, keyed both by handle and by X window, and makes
 * each window an X11 top-level window. CreateWindowExW builds the X window, registers the Window
 * record under UserMutex(), then sends WM_NCCREATE and WM_CREATE, checking after each that the
 * procedure did not destroy the window. DestroyWindow and failed creation both end in
 * RetireWindow, which removes the table entries, the X window and any posted messages. Fields are
 * changed under UserMutex(), while X calls and window procedures run after it is released. Mouse
 * capture is kept per thread.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <unordered_map>

#include "errhandlingapi.h"
#include "kest_platform/x11.h"
#include "user_state.h"

namespace kest::platform::win32 {

namespace {

// Both maps hold the same Window objects. CreateWindowExW adds to both and RetireWindow removes
// from both. next only ever grows.
struct WindowTable {
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> byHandle;
    std::unordered_map<unsigned long, std::shared_ptr<Window>> byXWindow;
    uintptr_t next = 1;
};

WindowTable& Windows() {
    static WindowTable* table = new WindowTable; // outlives static destructors of other objects
    return *table;
}

// Window handles never repeat within a process and do not look like kernel-object handles.
HWND NewWindowHandle(WindowTable& table) {
    // next = 1 gives 0x10010 and next = 2 gives 0x10020, so the low four bits of a handle are
    // always zero.
    return reinterpret_cast<HWND>(0x10000 + (table.next++ << 4));
}

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kMaxExtent = 32767; // X11 window sizes are 16-bit

// Zero or negative sizes become 1, and 40000 becomes 32767, so the unsigned casts before
// XCreateWindow and XResizeWindow never receive a negative value.
int ClampExtent(int value) {
    return std::clamp(value, 1, kMaxExtent);
}

// WM_NAME is typed STRING only when every byte is below 0x80, and UTF8_STRING otherwise.
// _NET_WM_NAME always gets the UTF-8 bytes.
void SetTitle(Display* display, unsigned long xwindow, const std::string& title) {
    const X11Atoms& atoms = Atoms(display);
    const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return (c & 0x80) == 0; });
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    XChangeProperty(display, xwindow, XA_WM_NAME, ascii ? XA_STRING : atoms.utf8String, 8, PropModeReplace,
                    bytes, length);
    XChangeProperty(display, xwindow, atoms.netWmName, atoms.utf8String, 8, PropModeReplace, bytes, length);
}

// The name is copied because XClassHint holds non-const char pointers. Both res_name and res_class
// get the window class name.
void SetClass(Display* display, unsigned long xwindow, const std::string& className) {
    std::string name = className;
    XClassHint hint;
    hint.res_name = name.data();
    hint.res_class = name.data();
    XSetClassHint(display, xwindow, &hint);
}

void SetPlacementHints(Display* display, unsigned long xwindow, int x, int y, int width, int height,
                       bool explicitPosition) {
    XSizeHints hints{};
    // PSize is always set. USPosition is set only when the caller chose a position, so the window
    // manager places windows created with CW_USEDEFAULT.
    hints.flags = PSize | (explicitPosition ? USPosition : 0);
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, xwindow, &hints);
}

// Capture is per thread, and SetCapture accepts only windows that the calling thread owns.
thread_local HWND captureWindow = nullptr;

} // namespace

std::mutex& UserMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<Window> FindWindowOf(HWND handle) {
    std::lock_guard lock(UserMutex());
    auto& table = Windows();
    auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.byHandle.end() ? nullptr : it->second;
}

std::shared_ptr<Window> FindWindowOfX(unsigned long xwindow) {
    std::lock_guard lock(UserMutex());
    auto& table = Windows();
    auto it = table.byXWindow.find(xwindow);
    return it == table.byXWindow.end() ? nullptr : it->second;
}

// The shared pointers are copied under the lock so the caller can walk them after it is released;
// any of them may be retired meanwhile.
std::vector<std::shared_ptr<Window>> WindowsOfQueue(const MessageQueue* queue) {
    std::lock_guard lock(UserMutex());
    std::vector<std::shared_ptr<Window>> owned;
    for (auto& [handle, window] : Windows().byHandle) {
        if (queue == nullptr || window->queue.get() == queue) {
            owned.push_back(window);
        }
    }
    return owned;
}

// A linear scan over every window, comparing class pointers.
bool ClassHasWindows(const WindowClass* windowClass) {
    const auto& windows = Windows().byHandle;
    return std::any_of(windows.begin(), windows.end(), [windowClass](const auto& entry) {
        return entry.second->windowClass.get() == windowClass;
    });
}

// The procedure is copied under the lock and called after the lock is released, so it can call
// functions that take UserMutex() again. A procedure replaced through GWLP_WNDPROC takes effect on
// the next call, and a null one falls back to DefWindowProcW.
LRESULT CallWindowProcOf(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(UserMutex());
        auto& table = Windows();
        auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.byHandle.end()) {
            return 0;
        }
        proc = it->second->proc;
    }
    return proc != nullptr ? proc(handle, message, wParam, lParam)
                           : DefWindowProcW(handle, message, wParam, lParam);
}

// Setting destroying tells holders of the shared pointer that the window is gone. The X window is
// destroyed only while the connection is open. The queue's own mutex is taken only after
// UserMutex() has been released.
void RetireWindow(const std::shared_ptr<Window>& window) {
    {
        std::lock_guard lock(UserMutex());
        auto& table = Windows();
        table.byHandle.erase(reinterpret_cast<uintptr_t>(window->handle));
        table.byXWindow.erase(window->xwindow);
        window->destroying = true;
    }
    if (Display* display = OpenedX11Display(); display != nullptr && window->xwindow != 0) {
        XDestroyWindow(display, window->xwindow);
        XFlush(display);
    }
    std::lock_guard lock(window->queue->mutex);
    auto& posted = window->queue->posted;
    posted.erase(
        std::remove_if(posted.begin(), posted.end(),
                       [&](const QueuedMessage& queued) { return queued.msg.hwnd == window->handle; }),
        posted.end());
}

} // namespace kest::platform::win32

using namespace kest::platform::win32;

// The rectangle is left as it was, so window and client rectangles are the same size here; only a
// null pointer is refused.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD, BOOL) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
    auto windowClass = FindClass(className);
    if (!windowClass) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Display* display = kest::platform::X11Display();
    if (display == nullptr) {
        // No X display to put the window on.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Only x is compared with CW_USEDEFAULT, and y is reset along with it. For example, x =
    // CW_USEDEFAULT with y = 100 gives (0, 0) with no USPosition hint.
    const bool explicitPosition = x != CW_USEDEFAULT;
    if (!explicitPosition) {
        x = 0;
        y = 0;
    }
    // A default width gives 640 x 480, and the height argument is then ignored.
    if (width == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    width = ClampExtent(width);
    height = ClampExtent(height);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    const ::Window xwindow =
        XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &attributes);
    if (xwindow == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetTitle(display, xwindow, Utf16ToUtf8(windowName));
    SetClass(display, xwindow,
             windowClass->name.empty() ? std::string() : Utf16ToUtf8(windowClass->name.c_str()));
    SetPlacementHints(display, xwindow, x, y, width, height, explicitPosition);
    // Taking part in WM_DELETE_WINDOW means a close from the window manager arrives as a client
    // message instead of ending the connection.
    Atom deleteWindow = Atoms(display).wmDeleteWindow;
    XSetWMProtocols(display, xwindow, &deleteWindow, 1);
    XFlush(display);

    auto window = std::make_shared<kest::platform::win32::Window>();
    window->xwindow = xwindow;
    window->queue = CurrentQueue();
    window->owner = std::this_thread::get_id();
    window->windowClass = windowClass;
    window->proc = windowClass->desc.lpfnWndProc;
    window->instance = instance;
    window->id = reinterpret_cast<LONG_PTR>(menu);
    window->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    window->exStyle = exStyle;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    {
        // The handle is issued and both map entries are added under one lock, so a lookup never
        // sees a window in only one map.
        std::lock_guard lock(UserMutex());
        auto& table = Windows();
        window->handle = NewWindowHandle(table);
        table.byHandle.emplace(reinterpret_cast<uintptr_t>(window->handle), window);
        table.byXWindow.emplace(xwindow, window);
    }
    const HWND handle = window->handle;

    // Position and size are passed after defaulting and clamping, while style is passed as given,
    // with WS_VISIBLE still in it.
    CREATESTRUCTW create{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    // A zero from WM_NCCREATE refuses creation. The procedure may already have destroyed the
    // window, so IsWindow decides whether WM_NCDESTROY and RetireWindow are still needed.
    if (!CallWindowProcOf(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        if (IsWindow(handle)) {
            CallWindowProcOf(handle, WM_NCDESTROY, 0, 0);
            RetireWindow(window);
        }
        return nullptr;
    }
    // The procedure may have called DestroyWindow while handling the message; creation then
    // reports null.
    if (!IsWindow(handle)) {
        return nullptr;
    }
    // -1 refuses creation, and DestroyWindow then delivers WM_DESTROY and WM_NCDESTROY.
    if (CallWindowProcOf(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle)) {
        return nullptr;
    }
    // The window is shown only after both creation messages, based on the style the caller passed.
    if (style & WS_VISIBLE) {
        ShowWindow(handle, SW_SHOW);
    }
    return handle;
}

BOOL WINAPI DestroyWindow(HWND handle) {
    auto window = FindWindowOf(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the owning thread may destroy a window.
    if (window->owner != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard lock(UserMutex());
        if (window->destroying) {
            return TRUE; // already on its way out (a window procedure destroying its window again)
        }
        window->destroying = true;
    }
    // Capture is released first so that WM_CAPTURECHANGED reaches the window while it still
    // exists.
    if (captureWindow == handle) {
        ReleaseCapture();
    }
    // Both messages are sent while the window is still in the table, because CallWindowProcOf
    // returns 0 for handles it cannot find.
    CallWindowProcOf(handle, WM_DESTROY, 0, 0);
    CallWindowProcOf(handle, WM_NCDESTROY, 0, 0);
    RetireWindow(window);
    return TRUE;
}

// TRUE while the window is in the table, which includes the time during WM_DESTROY and
// WM_NCDESTROY.
BOOL WINAPI IsWindow(HWND handle) {
    return FindWindowOf(handle) ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND handle, int command) {
    auto window = FindWindowOf(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Every command except SW_HIDE shows the window, including SW_SHOWNA.
    const bool show = command != SW_HIDE;
    bool wasVisible = false;
    {
        std::lock_guard lock(UserMutex());
        wasVisible = window->visible;
        window->visible = show;
    }
    // If visibility does not change, no message is sent and no X call is made. The result is
    // always the previous visibility.
    if (show == wasVisible) {
        return wasVisible ? TRUE : FALSE;
    }
    // WM_SHOWWINDOW is sent before the X window is mapped or unmapped.
    SendMessageW(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    Display* display = OpenedX11Display();
    if (!show) {
        XUnmapWindow(display, window->xwindow);
        XFlush(display);
        return TRUE;
    }
    XMapRaised(display, window->xwindow);
    // Once the server has mapped the window it can be drawn on and read back. The keyboard focus is left to
    // the window manager (or, without one, to the pointer), as X11 programs do.
    XSync(display, False);
    return FALSE;
}

// Only the handle is checked; no message is sent.
BOOL WINAPI UpdateWindow(HWND handle) {
    if (!IsWindow(handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
    auto window = FindWindowOf(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The result is the previous value. For an unknown index it is 0 with ERROR_INVALID_INDEX, and
    // it is also 0 whenever the previous value was 0.
    std::lock_guard lock(UserMutex());
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        break;
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(window->instance);
        window->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_ID:
        previous = window->id;
        window->id = value;
        break;
    case GWL_STYLE:
        // The WS_VISIBLE bit of the new value is dropped, so it neither shows nor hides the
        // window. Cast through LONG, a style with the top bit set comes back negative.
        previous = static_cast<LONG>(window->style | (window->visible ? WS_VISIBLE : 0));
        window->style = static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE);
        break;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(window->exStyle);
        window->exStyle = static_cast<DWORD>(value);
        break;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return previous;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND handle, int index) {
    auto window = FindWindowOf(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard lock(UserMutex());
    // Gives the same values and casts as SetWindowLongPtrW reports as previous.
    switch (index) {
    case GWLP_USERDATA:
        return window->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_ID:
        return window->id;
    case GWL_STYLE:
        return static_cast<LONG>(window->style | (window->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// The insert-after window is ignored. Fields are updated under the lock, and the X calls happen
// after it.
BOOL WINAPI SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT flags) {
    auto window = FindWindowOf(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool resized = false;
    int newWidth = 0;
    int newHeight = 0;
    {
        std::lock_guard lock(UserMutex());
        if (!(flags & SWP_NOMOVE)) {
            window->x = x;
            window->y = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            width = ClampExtent(width);
            height = ClampExtent(height);
            // Clamping comes before the comparison, so setting the current size again sends no
            // WM_SIZE. A width of 0 becomes 1 first.
            resized = width != window->width || height != window->height;
            window->width = width;
            window->height = height;
        }
        newWidth = window->width;
        newHeight = window->height;
    }
    Display* display = OpenedX11Display();
    if (!(flags & SWP_NOMOVE)) {
        // USPosition is set so that the window manager keeps the position that was asked for.
        SetPlacementHints(display, window->xwindow, x, y, newWidth, newHeight, true);
        XMoveWindow(display, window->xwindow, x, y);
    }
    if (!(flags & SWP_NOSIZE)) {
        XResizeWindow(display, window->xwindow, static_cast<unsigned>(newWidth),
                      static_cast<unsigned>(newHeight));
    }
    XFlush(display);
    if (resized) {
        // The low word of lParam is the width and the high word is the height.
        SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(newWidth, newHeight));
    }
    // When both flags are set, SWP_SHOWWINDOW wins.
    if (flags & SWP_SHOWWINDOW) {
        ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    } else if (flags & SWP_HIDEWINDOW) {
        ShowWindow(handle, SW_HIDE);
    }
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND handle, int x, int y, int width, int height, BOOL) {
    // The repaint flag is ignored; the window is moved and resized without a z-order change.
    return SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
    UINT width = 0;
    UINT height = 0;
    // The size comes from the stored width and height, not from the X server, and left and top are
    // always 0.
    if (rect == nullptr || !kest::platform::X11ClientSize(handle, width, height)) {
        SetLastError(rect == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return TRUE;
}

HWND WINAPI SetCapture(HWND handle) {
    auto window = FindWindowOf(handle);
    if (!window || window->owner != std::this_thread::get_id()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const HWND previous = captureWindow;
    captureWindow = handle;
    // Setting the same window again sends nothing. A changed capture tells the previous window,
    // with the new handle in lParam.
    if (previous != nullptr && previous != handle) {
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle));
    }
    return previous;
}

BOOL WINAPI ReleaseCapture() {
    // Returns TRUE even when there was no capture, and sends WM_CAPTURECHANGED only if there was
    // one.
    const HWND previous = captureWindow;
    captureWindow = nullptr;
    if (previous != nullptr) {
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND WINAPI GetCapture() {
    // Returns only the calling thread's capture.
    return captureWindow;
}

namespace kest::platform {

unsigned long X11WindowOf(HWND handle) {
    auto window = win32::FindWindowOf(handle);
    // Gives 0 for a handle that is not in the table.
    return window ? window->xwindow : 0;
}

bool X11ClientSize(HWND handle, UINT& width, UINT& height) {
    auto window = win32::FindWindowOf(handle);
    if (!window) {
        return false;
    }
    // The window is looked up first and then read under a second lock, so a window retired in
    // between still reports its last size.
    std::lock_guard lock(win32::UserMutex());
    width = static_cast<UINT>(window->width);
    height = static_cast<UINT>(window->height);
    return true;
}

} // namespace kest::platform
