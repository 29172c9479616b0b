// The backend's window: its class, creation on the headset monitor, procedure, message pump and destruction.
#include "Backend_D3D.h"
#include "HmdMonitor.h"

#include "../RuntimeCommon/Log.h"

namespace Kest {
namespace {

// Client size used when discovery found no headset monitor.
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;

// Relies on the mouse messages forming one contiguous range; PumpMessages sends these to
// HandleMouseMessage, so WindowProc never sees them.
bool IsMouseMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSEHWHEEL;
}

} // namespace

int Backend_D3D::CreateWin32Window() {
    // Logged only when the rectangle is non-empty in both directions. An unmatched monitor leaves
    // it all zero.
    if (HmdMonitorRect.left != HmdMonitorRect.right && HmdMonitorRect.top != HmdMonitorRect.bottom) {
        LogMessage(LogLevel::Debug, "Rect: ") << HmdMonitorRect.left << ", " << HmdMonitorRect.top << ", "
                                              << HmdMonitorRect.right << ", " << HmdMonitorRect.bottom;
    }

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW));
    windowClass.lpszClassName = windowClassName.c_str();
    // When the class exists already, the existing one is used.
    RegisterClassExW(&windowClass);

    // A matched monitor gives its own size, for example left 1920 and right 4080 give a width of
    // 2160. Otherwise the size is 1280 by 720.
    width = HmdMonitorFound ? HmdMonitorRect.right - HmdMonitorRect.left : kDefaultWidth;
    height = HmdMonitorFound ? HmdMonitorRect.bottom - HmdMonitorRect.top : kDefaultHeight;

    // AdjustWindowRect grows the rectangle by the frame and title bar, so the client area, not the
    // outer window, is width by height.
    RECT outer{0, 0, width, height};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);

    const int x = HmdMonitorFound ? HmdMonitorRect.left : CW_USEDEFAULT;
    const int y = HmdMonitorFound ? HmdMonitorRect.top : CW_USEDEFAULT;
    // this travels as lpCreateParams; WindowProc stores it at WM_NCCREATE so later messages can
    // reach the backend.
    hwnd =
        CreateWindowExW(0, windowClassName.c_str(), windowTitle.c_str(), WS_OVERLAPPEDWINDOW, x, y,
                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return BACKEND_OK;
}

int Backend_D3D::DestroyWin32Window() {
    // Calling this again is harmless. DestroyWindow sends WM_DESTROY, which posts the quit
    // message.
    if (hwnd) {
        DestroyWindow(hwnd);
        hwnd = nullptr;
    }
    return BACKEND_OK;
}

bool Backend_D3D::PumpMessages() {
    MSG message{};
    // Drains the queue without blocking. WM_QUIT returns false at once and leaves any later
    // messages queued.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        if (IsMouseMessage(message.message)) {
            HandleMouseMessage(this, message);
            continue;
        }
        if (message.message == WM_QUIT) {
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // running is cleared by Escape in WindowProc.
    return running;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Backend_D3D* backend = nullptr;
    // Messages that come before WM_NCCREATE find no pointer stored and go straight to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        backend = static_cast<Backend_D3D*>(create->lpCreateParams);
        // Clearing the error first tells a previous value of zero apart from a failed store.
        // Returning FALSE from WM_NCCREATE makes window creation fail.
        SetLastError(0);
        if (SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend)) == 0 &&
            GetLastError() != 0) {
            return FALSE;
        }
    } else {
        backend = reinterpret_cast<Backend_D3D*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }

    if (backend) {
        switch (message) {
        // Returns without DefWindowProcW. The quit message is what makes PumpMessages return
        // false.
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_SHOWWINDOW:
            // Kept for the life of the window.
            backend->windowDC = GetDC(window);
            break;
        case WM_KEYDOWN:
            // Only stops the loop; the window itself stays until DestroyWin32Window.
            if (wParam == VK_ESCAPE) {
                backend->running = false;
            }
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Kest
